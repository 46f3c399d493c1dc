// The watchdog that ends the program when the toolkit's last waits outlast their grace: armed
// and left alone it ends the process with the status it was given; destroyed in time, it lets
// the process end its own way.
#include "app/ExitWatchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;

// What the caller left in standard output's buffer (no line break: it stays there in every
// buffering mode) is written before the end; standard output goes where the death test reads.
TEST(ExitWatchdogDeathTest, EndsAStuckProcessWithItsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            std::fputs("the caller's buffered output", stdout);
            TExitWatchdog watchdog(50ms);
            watchdog.Arm(3);
            watchdog.Arm(4); // only the first counts
            std::this_thread::sleep_for(10s);
            std::exit(0);
        },
        testing::ExitedWithCode(3), "the caller's buffered output");
}

TEST(ExitWatchdog, LetsATimelyEndBe) {
    const auto start = std::chrono::steady_clock::now();
    { TExitWatchdog unarmed(10ms); }
    {
        TExitWatchdog watchdog(10s);
        watchdog.Arm(3);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}
