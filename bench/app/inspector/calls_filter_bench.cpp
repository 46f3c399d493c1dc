// One keystroke in the Calls page's filter over a full ring of 10,000 calls: the model marks the
// rows from the text formatted when each call arrived, the proxy drops or restores rows and the
// table repaints. For a pattern that matches no row, some rows and every row, each keystroke
// toggling the pattern's last letter, as typing and taking back a letter does. Times are per
// keystroke with their 99th percentile (goal: under 16 ms, one frame); the heap the full ring and
// its row texts hold is reported beside them.
#include "app/inspector/calls/CallFilter.h"
#include "app/inspector/calls/CallLog.h"
#include "app/inspector/calls/CallModel.h"
#include "platform/gui/Application.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Bytes the program holds on the heap now; 0 where there is no measure.
std::size_t HeapInUse() {
#if defined(__GLIBC__)
    malloc_trim(0);
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

// A hash command's four calls, as the platform records them; one run in ten fails its import.
std::vector<platform::TCallRecord> HashRun(std::uint64_t& sequence, std::uint32_t handle) {
    using platform::THandleKind;
    using platform::THandleRole;
    const auto call = [&](const char* function, std::vector<platform::TCallArgument> arguments,
                          std::vector<platform::THandleUse> handles) {
        platform::TCallRecord record;
        record.sequence = ++sequence;
        record.startMicros = static_cast<std::int64_t>(sequence) * 37;
        record.durationMicros = 12;
        record.thread = platform::TCallThread::UserInterface;
        record.command = "btnHashClick";
        record.function = function;
        record.arguments = std::move(arguments);
        record.succeeded = true;
        record.handles = std::move(handles);
        return record;
    };
    const std::string hash = "0x00A" + std::to_string(10000 + handle % 50000);
    std::vector<platform::TCallRecord> run;
    run.push_back(call("CryptCreateHash",
                       {{"hProv", "0x00A10001"},
                        {"Algid", "CALG_MD5"},
                        {"hKey", "0"},
                        {"dwFlags", "0"},
                        {"phHash", "-> " + hash}},
                       {{THandleKind::Provider, THandleRole::Used, 0x00A10001},
                        {THandleKind::Hash, THandleRole::Made, handle}}));
    run.push_back(
        call("CryptHashData",
             {{"hHash", hash}, {"pbData", "buffer"}, {"dwDataLen", "5000"}, {"dwFlags", "0"}},
             {{THandleKind::Hash, THandleRole::Used, handle}}));
    run.back().dataIn.head.assign(platform::kCallDataHead, 0x41);
    run.back().dataIn.length = 5000;
    run.push_back(call("CryptGetHashParam",
                       {{"hHash", hash},
                        {"dwParam", "HP_HASHVAL"},
                        {"pbData", "buffer"},
                        {"pdwDataLen", "128 -> 16"},
                        {"dwFlags", "0"}},
                       {{THandleKind::Hash, THandleRole::Used, handle}}));
    run.back().lengthIn = 128;
    run.back().lengthOut = 16;
    run.back().dataOut.head.assign(16, 0x5A);
    run.back().dataOut.length = 16;
    if (handle % 10 == 0) {
        run.back().function = "CryptImportKey";
        run.back().succeeded = false;
        run.back().error = 0x80090005; // NTE_BAD_DATA
    }
    run.push_back(call("CryptDestroyHash", {{"hHash", hash}},
                       {{THandleKind::Hash, THandleRole::Destroyed, handle}}));
    return run;
}

struct TRing {
    std::unique_ptr<TCallLog> log;
    std::unique_ptr<TCallModel> model;
    std::unique_ptr<TCallFilter> filter;
    std::unique_ptr<QTableView> view;
    std::size_t logBytes = 0;
    std::size_t modelBytes = 0;
};

// Twice round the ring in the runs of four a hash command makes, delivered one run at a time as
// the event loop would, so that the ring is full and has dropped its oldest calls.
void FillTwiceRound(TCallLog& log) {
    std::uint64_t sequence = 0;
    for (std::uint32_t run = 0; run < 2 * TCallLog::kCapacity / 4; ++run) {
        for (const platform::TCallRecord& record : HashRun(sequence, 0x00A20000 + run))
            log.OnCall(record);
        log.Deliver();
    }
}

std::unique_ptr<TRing> gRing;

TRing& FullRing() {
    if (!gRing) {
        gRing = std::make_unique<TRing>([] {
            TRing made;
            // The log alone, then a log with the model's row texts beside it.
            std::size_t before = HeapInUse();
            {
                TCallLog alone;
                FillTwiceRound(alone);
                made.logBytes = HeapInUse() - before;
            }
            before = HeapInUse();
            made.log = std::make_unique<TCallLog>();
            made.model = std::make_unique<TCallModel>(*made.log);
            FillTwiceRound(*made.log);
            made.modelBytes = HeapInUse() - before - std::min(made.logBytes, HeapInUse() - before);
            made.filter = std::make_unique<TCallFilter>(*made.model, nullptr);
            made.view = std::make_unique<QTableView>();
            made.view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            made.view->verticalHeader()->setDefaultSectionSize(made.view->fontMetrics().height() +
                                                               4);
            made.view->setModel(made.filter.get());
            made.view->resize(1000, 600);
            made.view->show();
            QCoreApplication::processEvents();
            return made;
        }());
    }
    return *gRing;
}

void FilterKeystroke(benchmark::State& state, const QString& pattern) {
    TRing& ring = FullRing();
    const QString typed[2] = {pattern, pattern.left(pattern.size() - 1)};
    ring.filter->SetText(typed[1]);
    QCoreApplication::processEvents();
    std::vector<double> millis;
    std::size_t keystroke = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ring.filter->SetText(typed[keystroke++ % 2]);
        QCoreApplication::processEvents();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        millis.push_back(took.count() * 1e3);
    }
    ring.filter->SetText(pattern);
    state.counters["rows_shown"] = ring.filter->rowCount();
    state.counters["rows"] = ring.model->rowCount();
    std::sort(millis.begin(), millis.end());
    if (!millis.empty()) {
        state.counters["p99_ms"] = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
        state.counters["max_ms"] = millis.back();
    }
    state.counters["ring_log_MiB"] = static_cast<double>(ring.logBytes) / (1 << 20);
    state.counters["ring_rows_MiB"] = static_cast<double>(ring.modelBytes) / (1 << 20);
    ring.filter->SetText(QString());
    QCoreApplication::processEvents();
}

// No row holds it.
void BM_FilterKeystroke_MatchesNone(benchmark::State& state) {
    FilterKeystroke(state, QStringLiteral("CryptDeriveKeyX"));
}
// The failed calls and their runs' headings: one run in ten.
void BM_FilterKeystroke_MatchesSome(benchmark::State& state) {
    FilterKeystroke(state, QStringLiteral("NTE_BAD_DATA"));
}
// Every call names a handle.
void BM_FilterKeystroke_MatchesAll(benchmark::State& state) {
    FilterKeystroke(state, QStringLiteral("0x00A"));
}

BENCHMARK(BM_FilterKeystroke_MatchesNone)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK(BM_FilterKeystroke_MatchesSome)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK(BM_FilterKeystroke_MatchesAll)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    QApplication app(argc, argv);
    Application().Initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The view goes before the application.
    gRing.reset();
    return 0;
}
