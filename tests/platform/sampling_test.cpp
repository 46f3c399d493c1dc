#include "platform/sampling.h"
#include "tests/support/FakeXServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// A cursor read on a fresh thread, so that no connection made earlier is reused; then, when
// asked, a second read on the same thread.
struct TRead {
    BOOL result = TRUE;
    DWORD error = 0;
    TCursorFailure failure = TCursorFailure::cfNone;
    POINT point{-7, -7};
    std::chrono::steady_clock::duration took{};
};

std::vector<TRead> ReadsOnAFreshThread(int reads = 1) {
    std::vector<TRead> results(static_cast<std::size_t>(reads));
    std::thread([&results] {
        for (TRead& read : results) {
            const auto start = std::chrono::steady_clock::now();
            SetLastError(0);
            read.result = GetCursorPos(&read.point);
            read.error = GetLastError();
            read.failure = LastCursorFailure();
            read.took = std::chrono::steady_clock::now() - start;
        }
    }).join();
    return results;
}

// Without a display the read fails as the platform's does where the desktop cannot be read.
TEST(CursorPosition, FailsWithoutADisplay) {
    for (const char* display : {static_cast<const char*>(nullptr), ":65000", "no display"}) {
        testsupport::ScopedDisplay scoped(display ? std::optional<std::string>(display)
                                                  : std::nullopt);
        const TRead read = ReadsOnAFreshThread().front();
        EXPECT_FALSE(read.result) << (display ? display : "(unset)");
        EXPECT_EQ(read.error, ERROR_ACCESS_DENIED);
        EXPECT_EQ(read.failure, TCursorFailure::cfNoDisplay);
        EXPECT_EQ(read.point.x, -7); // untouched
    }
    SetLastError(0);
    EXPECT_FALSE(GetCursorPos(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CursorPosition, ReadsThePointerFromTheServer) {
    testsupport::FakeXServer server(testsupport::FakeXServer::Mode::Answers, 321, 123);
    testsupport::ScopedDisplay display(server.Display());
    const std::vector<TRead> reads = ReadsOnAFreshThread(2);
    for (const TRead& read : reads) {
        ASSERT_TRUE(read.result);
        EXPECT_EQ(read.point.x, 321);
        EXPECT_EQ(read.point.y, 123);
    }
    EXPECT_EQ(server.Connections(), 1); // the thread keeps its connection
}

// A server that stops answering, before or after the connection setup, holds a read up for
// 250 ms at most; the read then fails as any other. After an unanswered query the next read
// connects afresh, so that a late answer cannot be taken for a later request's; while a
// connection is stuck in its setup, the next read waits its turn and gives up in time too.
class CursorPositionUnanswered : public ::testing::TestWithParam<testsupport::FakeXServer::Mode> {};

TEST_P(CursorPositionUnanswered, FailsWithinTheBound) {
    testsupport::FakeXServer server(GetParam());
    testsupport::ScopedDisplay display(server.Display());
    const std::vector<TRead> reads = ReadsOnAFreshThread(2);
    for (const TRead& read : reads) {
        EXPECT_FALSE(read.result);
        EXPECT_EQ(read.error, ERROR_ACCESS_DENIED);
        EXPECT_EQ(read.failure, TCursorFailure::cfNoAnswer);
        EXPECT_EQ(read.point.x, -7);
        EXPECT_GE(read.took, std::chrono::milliseconds(240));
        EXPECT_LT(read.took, std::chrono::seconds(2));
    }
    EXPECT_EQ(server.Connections(),
              GetParam() == testsupport::FakeXServer::Mode::SetupOnly ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, CursorPositionUnanswered,
                         ::testing::Values(testsupport::FakeXServer::Mode::Silent,
                                           testsupport::FakeXServer::Mode::SetupOnly),
                         [](const auto& p) {
                             return p.param == testsupport::FakeXServer::Mode::Silent
                                        ? "SilentFromTheStart"
                                        : "SilentAfterTheSetup";
                         });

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
