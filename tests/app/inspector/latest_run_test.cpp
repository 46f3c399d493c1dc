// The pages' background-work helper: results come back on the user-interface thread; with Queue
// a run still going delivers and only the newest of the runs asked for meanwhile follows, made
// from the state as it is when it starts; the destructor cancels the run still going and waits
// for it, and nothing is delivered after.
#include "app/inspector/parts/LatestRun.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using inspector::TLatestRun;
using inspector::TOverlap;

// Waits (10 s at most) until the flag is raised, as a run that keeps its worker busy.
bool Hold(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag.load();
}

void Deliver() {
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(LatestRun, QueueLetsTheRunningOneDeliverThenStartsOnlyTheNewestAskedFor) {
    std::vector<int> delivered;
    TLatestRun<int> run(TOverlap::Queue, [&](int& result) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        delivered.push_back(result);
    });
    std::atomic<bool> started{false}, release{false};
    int state = 1;
    std::vector<int> prepared; // the state each run was made from
    const auto ask = [&] {
        run.Start([&]() -> TLatestRun<int>::TWork {
            prepared.push_back(state);
            return [&, made = state](const std::atomic<bool>&) {
                if (made == 1) {
                    started = true;
                    Hold(release);
                }
                return made * 10;
            };
        });
    };
    ask();
    while (!started.load())
        std::this_thread::yield();
    state = 2;
    ask();
    state = 3;
    ask(); // replaces the one asked for before it
    EXPECT_TRUE(run.Running());
    release = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (delivered.size() < 2 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    Deliver();
    EXPECT_EQ(delivered, (std::vector<int>{10, 30}));
    EXPECT_EQ(prepared, (std::vector<int>{1, 3}));
    EXPECT_EQ(run.Dropped(), 1u);
    EXPECT_FALSE(run.Running());
}

TEST(LatestRun, GoingAwayCancelsTheRunningWorkAndWaitsForIt) {
    for (const TOverlap overlap : {TOverlap::Cancel, TOverlap::Queue}) {
        std::atomic<bool> started{false}, cancelled{false}, ended{false};
        int delivered = 0;
        {
            TLatestRun<int> run(overlap, [&](int&) { ++delivered; });
            run.Start([&] {
                return TLatestRun<int>::TWork([&](const std::atomic<bool>& cancel) {
                    started = true;
                    cancelled = Hold(cancel);
                    ended = true;
                    return 0;
                });
            });
            while (!started.load())
                std::this_thread::yield();
        }
        EXPECT_TRUE(ended);
        EXPECT_TRUE(cancelled);
        Deliver();
        EXPECT_EQ(delivered, 0);
    }
}

} // namespace
