#include "platform/sampling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace {

// Puts the real sources back however a test ends.
struct TRealSources {
    ~TRealSources() {
        SetPerformanceCounterSource(nullptr, 0);
        SetCursorSource(nullptr);
    }
};

TEST(PerformanceCounter, MonotonicNanoseconds) {
    LARGE_INTEGER frequency{}, first{}, second{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 1'000'000'000);
    ASSERT_TRUE(QueryPerformanceCounter(&first));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(QueryPerformanceCounter(&second));
    EXPECT_GE(second.QuadPart - first.QuadPart, 2'000'000);

    SetLastError(0);
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Pause, WaitsWithoutHandlesAndRefusesHandles) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, 0), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));

    const HANDLE handle = 1;
    SetLastError(0);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &handle, FALSE, 10, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Without a display the read fails as the platform's does where the desktop cannot be read.
TEST(CursorPosition, FailsWithoutADisplay) {
    const char* saved = std::getenv("DISPLAY");
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const char* display : {static_cast<const char*>(nullptr), ":65000", "no display"}) {
        if (display)
            ::setenv("DISPLAY", display, 1);
        else
            ::unsetenv("DISPLAY");
        // A fresh thread, so that no connection made earlier is reused.
        BOOL result = TRUE;
        DWORD error = 0;
        POINT point{-7, -7};
        std::thread([&] {
            SetLastError(0);
            result = GetCursorPos(&point);
            error = GetLastError();
        }).join();
        EXPECT_FALSE(result) << (display ? display : "(unset)");
        EXPECT_EQ(error, ERROR_ACCESS_DENIED);
        EXPECT_EQ(point.x, -7); // untouched
    }
    if (old)
        ::setenv("DISPLAY", old->c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    SetLastError(0);
    EXPECT_FALSE(GetCursorPos(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(TestSources, ReplaceCounterAndCursor) {
    TRealSources restore;
    std::int64_t ticks = 100;
    SetPerformanceCounterSource([&ticks] { return ticks += 5; }, 10'000'000);
    LARGE_INTEGER value{};
    ASSERT_TRUE(QueryPerformanceFrequency(&value));
    EXPECT_EQ(value.QuadPart, 10'000'000);
    ASSERT_TRUE(QueryPerformanceCounter(&value));
    EXPECT_EQ(value.QuadPart, 105);
    ASSERT_TRUE(QueryPerformanceCounter(&value));
    EXPECT_EQ(value.QuadPart, 110);

    DWORD failWith = ERROR_SUCCESS;
    SetCursorSource([&failWith](POINT& p) {
        p = POINT{100, 37};
        return failWith;
    });
    POINT point{};
    ASSERT_TRUE(GetCursorPos(&point));
    EXPECT_EQ(point.x, 100);
    EXPECT_EQ(point.y, 37);
    failWith = ERROR_INVALID_HANDLE;
    point = POINT{};
    SetLastError(0);
    EXPECT_FALSE(GetCursorPos(&point));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(point.x, 0); // a failed read leaves the caller's point alone

    SetPerformanceCounterSource(nullptr, 0);
    ASSERT_TRUE(QueryPerformanceFrequency(&value));
    EXPECT_EQ(value.QuadPart, 1'000'000'000);
}

// A worker reads while the main thread swaps sources, as the mouse collector's tests do.
TEST(TestSources, SwapWhileAnotherThreadReads) {
    TRealSources restore;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            LARGE_INTEGER counter{};
            POINT point{};
            QueryPerformanceCounter(&counter);
            if (GetCursorPos(&point)) {
                EXPECT_EQ(point.x, 1);
            }
            ++reads;
        }
    });
    for (int i = 0; i < 2000 || reads.load() < 100; ++i) {
        SetPerformanceCounterSource([i] { return std::int64_t{i}; }, 1000);
        SetCursorSource([](POINT& p) {
            p = POINT{1, 2};
            return ERROR_SUCCESS;
        });
        SetCursorSource([](POINT&) { return ERROR_ACCESS_DENIED; });
        SetPerformanceCounterSource(nullptr, 0);
    }
    stop = true;
    reader.join();
}

} // namespace
