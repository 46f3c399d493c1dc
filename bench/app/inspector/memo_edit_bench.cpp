// One user edit of a Memo1 holding 1 MiB of text, measured to the end of the event loop turn that
// follows it (the digest in Edit1, the calls delivered to the Calls page and the windows painted):
// with the Inspector hidden, and with it open and logging with each of its pages in front (the
// Bytes page dumps and hashes the memo's bytes again), in the same run. Then what recording from
// the start costs an edit while the Inspector is hidden, on the sample text and on 1 MiB: the
// log idle (as it was until the Inspector was first opened) beside the log recording.
#include "app/OrmalinDemoUnit1.h"
#include "app/inspector/Window.h"
#include "app/inspector/calls/CallLog.h"
#include "bench/app/FormBench.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<TCallLog> gCalls;
std::unique_ptr<TForm1> gForm;
std::unique_ptr<TInspectorWindow> gInspector;

// Types a character at the end, or takes the last one back, so the text keeps its size.
void EditOnce(bool& added) {
    QTextCursor cursor(gForm->Memo1->document());
    cursor.movePosition(QTextCursor::End);
    if (added)
        cursor.deletePreviousChar();
    else
        cursor.insertText(QStringLiteral("x"));
    added = !added;
    QCoreApplication::processEvents();
}

constexpr const char* kPages[] = {"pageCalls", "pageKey", "pageEntropy", "pageBytes", "pageSeed"};

void Memo1Edit(benchmark::State& state, bool inspectorOpen, const char* page) {
    if (inspectorOpen != gInspector->isVisible())
        gInspector->Toggle();
    if (page != nullptr)
        gInspector->ShowPage(page);
    QCoreApplication::processEvents();
    bool added = false;
    for (auto _ : state)
        EditOnce(added);
    if (added)
        EditOnce(added);
    state.counters["calls_kept"] = static_cast<double>(gCalls->Size());
}

void BM_Memo1Edit_InspectorHidden(benchmark::State& state) {
    Memo1Edit(state, false, nullptr);
}

QString gSampleText;
QString gMebibyte;

// Hidden Inspector; argument 0 the sample text, 1 the 1 MiB text.
void HiddenEdit(benchmark::State& state, bool recording) {
    {
        const QSignalBlocker quiet(gForm->Memo1);
        gForm->Memo1->setPlainText(state.range(0) == 0 ? gSampleText : gMebibyte);
    }
    gCalls->SetRecording(recording);
    state.SetLabel(state.range(0) == 0 ? "sample text" : "1 MiB");
    Memo1Edit(state, false, nullptr);
    gCalls->SetRecording(true);
    const QSignalBlocker quiet(gForm->Memo1);
    gForm->Memo1->setPlainText(gMebibyte);
}
void BM_Memo1Edit_Hidden_LogIdle(benchmark::State& state) {
    HiddenEdit(state, false);
}
void BM_Memo1Edit_Hidden_LogRecording(benchmark::State& state) {
    HiddenEdit(state, true);
}
// The argument picks the page in front: 0 Calls, 1 Key, 2 Entropy, 3 Bytes, 4 Seed.
void BM_Memo1Edit_InspectorOpenLogging(benchmark::State& state) {
    const char* page = kPages[state.range(0)];
    state.SetLabel(page);
    Memo1Edit(state, true, page);
}

BENCHMARK(BM_Memo1Edit_InspectorHidden)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Memo1Edit_InspectorOpenLogging)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->DenseRange(0, 4);
// The hidden case again after the open ones, so that a drift in the machine's load shows.
BENCHMARK(BM_Memo1Edit_InspectorHidden)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Memo1Edit_Hidden_LogIdle)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->DenseRange(0, 1);
BENCHMARK(BM_Memo1Edit_Hidden_LogRecording)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->DenseRange(0, 1);

} // namespace

int main(int argc, char** argv) {
    return RunFormBenchmarks(
        argc, argv,
        [] {
            gCalls = std::make_unique<TCallLog>();
            gCalls->SetRecording(true);
            gForm = std::make_unique<TForm1>();
            gSampleText = gForm->Memo1->toPlainText();
            gMebibyte = MebibyteOfText();
            gInspector = std::make_unique<TInspectorWindow>(gForm->Inspected(), *gCalls);
            gForm->show();
            gForm->PageControl1->setCurrentWidget(gForm->TabSheet1);
            {
                const QSignalBlocker quiet(gForm->Memo1);
                gForm->Memo1->setPlainText(gMebibyte);
            }
            QCoreApplication::processEvents();
        },
        [] {
            gInspector.reset();
            gForm.reset();
            gCalls.reset();
        });
}
