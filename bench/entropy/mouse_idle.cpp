// The mouse collector's idle cost. After four nibbles have set its interval (10 to 14 ms) the
// cursor stays still, so every check yields nothing and the interval holds; this measures how much
// of a core the worker then uses and how late its checks come against its schedule (a check is
// due at the first counter reading more than the interval past the end of the last one). Beside
// it, in the same run, the peer: the same schedule kept by a 10 ms pause and then polling the
// counter until the interval has passed.
//
//   mouse_idle [seconds per interval, default 3]
//
// Prints, for each interval and for both, the share of a core used and the lateness of checks
// (median and 99th percentile, microseconds), then the totals and the ratio of the CPU shares.
#include "entropy/EntropyWell.h"
#include "platform/sampling.h"
#include "platform/thread.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t kFrequency = 1'000'000'000; // the real counter: nanoseconds
constexpr int kSettleChecks = 8;                   // still checks dropped before measuring

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct TResult {
    double cpuShare = 0;                // of one core, over the still phase
    std::vector<std::int64_t> lateness; // nanoseconds, one a check
};

// The counter and cursor as the collector sees them, the counter real but for its first reading
// (the collector's seed), recording when each still check read the counter and when the check
// before it ended.
struct TProbe {
    std::mutex lock;
    bool first = true;
    std::uint32_t seed = 0;
    std::int64_t last = 0;   // the latest counter reading
    bool checkEnded = false; // whether the next reading ends a check
    std::int64_t lastCheckEnd = 0;
    int cursorReads = 0;
    int stillChecks = 0;
    std::int64_t interval = 0;
    std::vector<std::int64_t> lateness;
    double cpuStart = 0;
    std::int64_t wallStart = 0;
};

// The seed whose fourth output gives the interval wanted (10 to 14 ms), so that after four
// nibbles the interval is known.
std::uint32_t SeedFor(int milliseconds) {
    for (std::uint32_t seed = 1;; ++seed) {
        TShuffledRandom generator;
        ShuffledRandomSeed(generator, seed);
        std::uint32_t r = 0;
        for (int i = 0; i < 4; ++i)
            r = ShuffledRandomNext(generator);
        if (10 + static_cast<int>(r % 10) / 2 == milliseconds)
            return seed;
    }
}

TResult MeasureCollector(int milliseconds, double seconds) {
    auto probe = std::make_shared<TProbe>();
    probe->seed = SeedFor(milliseconds);
    probe->interval = milliseconds * kFrequency / 1000;
    SetPerformanceCounterSource(
        [probe] {
            std::lock_guard<std::mutex> lock(probe->lock);
            if (probe->first) {
                probe->first = false;
                return static_cast<std::int64_t>(probe->seed);
            }
            probe->last = Now();
            if (probe->checkEnded) {
                probe->checkEnded = false;
                probe->lastCheckEnd = probe->last;
            }
            return probe->last;
        },
        kFrequency);
    SetCursorSource([probe](POINT& point) -> DWORD {
        std::lock_guard<std::mutex> lock(probe->lock);
        // Four checks that take a nibble (four reads each), then still.
        const int k = std::min(++probe->cursorReads, 16);
        point = POINT{k, 3 * k + 1};
        // A check that found the cursor moved along one axis reads it twice: counted once.
        if (probe->cursorReads > 16 && !probe->checkEnded) {
            ++probe->stillChecks;
            if (probe->stillChecks == kSettleChecks) {
                probe->cpuStart = CpuSeconds();
                probe->wallStart = Now();
            } else if (probe->stillChecks > kSettleChecks) {
                probe->lateness.push_back(probe->last - probe->lastCheckEnd - probe->interval);
            }
        }
        probe->checkEnded = true;
        return ERROR_SUCCESS;
    });
    auto status = std::make_shared<TMouseCollectorStatus>();
    TThreadHandle collector = TMouseCollector::Spawn([](std::uint32_t) {}, status);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 0.3);
    while (std::chrono::steady_clock::now() < until)
        CheckSynchronize(50);
    TResult result;
    {
        std::lock_guard<std::mutex> lock(probe->lock);
        result.cpuShare = (CpuSeconds() - probe->cpuStart) /
                          (static_cast<double>(Now() - probe->wallStart) / 1e9);
        result.lateness = probe->lateness;
    }
    collector.Terminate();
    collector.WaitFor();
    SetCursorSource({});
    SetPerformanceCounterSource({}, 0);
    return result;
}

// The peer: the schedule as a 10 ms pause followed by polling the counter.
TResult MeasurePeer(int milliseconds, double seconds) {
    TResult result;
    std::atomic<bool> stop{false};
    const std::int64_t interval = milliseconds * kFrequency / 1000;
    double cpuStart = 0;
    std::int64_t wallStart = 0;
    std::thread worker([&] {
        std::int64_t lastTick = Now();
        for (int check = 0; !stop.load(); ++check) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, 0);
            std::int64_t now = Now();
            while (now - lastTick <= interval)
                now = Now();
            if (check == kSettleChecks) {
                cpuStart = CpuSeconds();
                wallStart = Now();
            } else if (check > kSettleChecks) {
                result.lateness.push_back(now - lastTick - interval);
            }
            lastTick = Now();
        }
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 0.1));
    const double cpuEnd = CpuSeconds();
    const std::int64_t wallEnd = Now();
    stop = true;
    worker.join();
    result.cpuShare = (cpuEnd - cpuStart) / (static_cast<double>(wallEnd - wallStart) / 1e9);
    return result;
}

std::int64_t Percentile(std::vector<std::int64_t> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

void Print(const char* what, int milliseconds, const TResult& r) {
    std::printf("%-10s %2d ms  cpu %5.1f%%  checks %5zu  late median %8.2f us  p99 %8.2f us\n",
                what, milliseconds, 100 * r.cpuShare, r.lateness.size(),
                static_cast<double>(Percentile(r.lateness, 0.5)) / 1e3,
                static_cast<double>(Percentile(r.lateness, 0.99)) / 1e3);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    TResult collectorAll, peerAll;
    for (int milliseconds = 10; milliseconds <= 14; ++milliseconds) {
        const TResult collector = MeasureCollector(milliseconds, seconds);
        const TResult peer = MeasurePeer(milliseconds, seconds);
        Print("collector", milliseconds, collector);
        Print("peer", milliseconds, peer);
        collectorAll.cpuShare += collector.cpuShare / 5;
        peerAll.cpuShare += peer.cpuShare / 5;
        collectorAll.lateness.insert(collectorAll.lateness.end(), collector.lateness.begin(),
                                     collector.lateness.end());
        peerAll.lateness.insert(peerAll.lateness.end(), peer.lateness.begin(), peer.lateness.end());
    }
    std::printf("\nall intervals (cpu: mean over the five)\n");
    Print("collector", 0, collectorAll);
    Print("peer", 0, peerAll);
    std::printf("cpu ratio collector / peer: %.3f\n",
                peerAll.cpuShare > 0 ? collectorAll.cpuShare / peerAll.cpuShare : 0.0);
    return 0;
}
