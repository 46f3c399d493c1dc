// The timing lab's worker as a window drives it: paused, it measures nothing more; resumed, it
// goes on; stopped, it ends with a report of what it measured; destroyed mid-run, it stops and
// is joined. Waits for states, never for the clock (ThreadSanitizer runs it too).
#include "timing/TimingSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// Polls the session until the condition holds (a minute at the most on a slow sanitizer build).
bool WaitFor(const timing::TTimingSession& session,
             const std::function<bool(const timing::TTimingSession::TSnapshot&)>& condition) {
    for (int i = 0; i < 60000; ++i) {
        if (condition(session.Snapshot()))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(TimingSession, PausesResumesAndStopsWithAReportOfWhatItMeasured) {
    timing::TRunSettings settings;
    settings.measurements = 50'000'000; // far more than the test lets it make
    settings.batch = 1000;
    timing::TTimingSession session(timing::TTargetKind::tkAesTable, settings);
    ASSERT_TRUE(WaitFor(session, [](const auto& s) { return s.measured > 0; }));
    session.Pause();
    ASSERT_TRUE(WaitFor(session, [](const auto& s) { return s.paused; }));
    const std::uint64_t held = session.Snapshot().measured;
    std::this_thread::yield();
    EXPECT_EQ(session.Snapshot().measured, held);
    session.Resume();
    ASSERT_TRUE(WaitFor(session, [&](const auto& s) { return s.measured > held; }));
    session.Stop();
    ASSERT_TRUE(WaitFor(session, [](const auto& s) { return s.finished; }));
    const auto s = session.Snapshot();
    EXPECT_TRUE(s.stopped);
    EXPECT_TRUE(s.error.empty());
    ASSERT_NE(s.report, nullptr);
    EXPECT_EQ(s.report->measurements, s.measured);
    EXPECT_EQ(s.report->timings[0].size() + s.report->timings[1].size(), s.measured);
    EXPECT_FALSE(s.history.empty());
}

TEST(TimingSession, AMarvinRunEndsOnItsOwnAndADestroyedOneStops) {
    timing::TRunSettings settings;
    settings.measurements = 7 * 30;
    settings.tupleBatch = 10;
    settings.resamples = 50;
    {
        timing::TTimingSession session(timing::TTargetKind::tkRawRsa, settings);
        ASSERT_TRUE(WaitFor(session, [](const auto& s) { return s.finished; }));
        const auto s = session.Snapshot();
        EXPECT_FALSE(s.stopped);
        EXPECT_EQ(s.measured, 210u);
        ASSERT_NE(s.report, nullptr);
        EXPECT_EQ(s.report->marvin.tuples, 30u);
    }
    settings.measurements = 7'000'000;
    timing::TTimingSession session(timing::TTargetKind::tkRawRsa, settings);
    ASSERT_TRUE(WaitFor(session, [](const auto& s) { return s.measured > 0; }));
    // The destructor stops and joins it.
}

} // namespace
