#include "platform/sampling.h"

#include "platform/observerInternal.h"
#include "platform/samplingInternal.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <poll.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

using platform_detail::CounterSource;
using platform_detail::CursorSource;

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

thread_local TCursorFailure tLastCursorFailure = TCursorFailure::cfNone;

// How long a cursor read waits for the X server: connecting included. A server that has stopped
// answering must not hold up the mouse worker, and through it whoever waits for that worker.
constexpr auto kAnswerBound = std::chrono::milliseconds(250);

// A connection being made on a helper thread, as xcb_connect cannot be bounded: it blocks until
// the server answers the connection setup. A helper whose caller gave up closes what it got.
// xcb_connect is not safe to run on two threads at once (the authority file's name is built in a
// static buffer of libXau), so connections are made one at a time. A helper stuck on a silent
// server keeps the others waiting, and they give up in their turn within the bound.
std::mutex gConnectLock;

struct TConnectAttempt {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool Abandoned = false;
    xcb_connection_t* Connection = nullptr;
    int Screen = 0;
};

// One connection per thread: xcb connections may be shared, but a thread of its own keeps the
// mouse worker's reads from queueing behind the window's traffic and ends with the thread.
class TXConnection {
public:
    ~TXConnection() { Drop(); }

    // Fills point, or returns why it could not.
    TCursorFailure Query(POINT& point) {
        if (fConnection && xcb_connection_has_error(fConnection))
            Drop();
        if (!fConnection) {
            const TCursorFailure failure = Connect();
            if (failure != TCursorFailure::cfNone)
                return failure;
        }
        const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;
        const xcb_query_pointer_cookie_t cookie = xcb_query_pointer(fConnection, fRoot);
        if (xcb_flush(fConnection) <= 0) {
            Drop();
            return TCursorFailure::cfFailed;
        }
        for (;;) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(fConnection, cookie.sequence, &reply, &error)) {
                std::free(error);
                if (!reply)
                    return TCursorFailure::cfFailed;
                const auto* pointer = static_cast<const xcb_query_pointer_reply_t*>(reply);
                point.x = pointer->root_x;
                point.y = pointer->root_y;
                std::free(reply);
                return TCursorFailure::cfNone;
            }
            if (xcb_connection_has_error(fConnection)) {
                Drop();
                return TCursorFailure::cfFailed;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                // Dropped, so that a late answer cannot be taken for a later request's.
                Drop();
                return TCursorFailure::cfNoAnswer;
            }
            pollfd readable{xcb_get_file_descriptor(fConnection), POLLIN, 0};
            ::poll(&readable, 1, static_cast<int>(left.count()));
        }
    }

private:
    TCursorFailure Connect() {
        // Without a display name xcb fails at once; no need for a helper.
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return TCursorFailure::cfNoDisplay;
        auto attempt = std::make_shared<TConnectAttempt>();
        try {
            std::thread([attempt, name = std::string(display)] {
                int screen = 0;
                xcb_connection_t* connection = nullptr;
                {
                    std::lock_guard<std::mutex> connecting(gConnectLock);
                    connection = xcb_connect(name.c_str(), &screen);
                }
                std::lock_guard<std::mutex> lock(attempt->Lock);
                if (attempt->Abandoned) {
                    xcb_disconnect(connection);
                    return;
                }
                attempt->Connection = connection;
                attempt->Screen = screen;
                attempt->Finished = true;
                attempt->Done.notify_one();
            }).detach();
        } catch (const std::system_error&) {
            return TCursorFailure::cfFailed;
        }
        std::unique_lock<std::mutex> lock(attempt->Lock);
        if (!attempt->Done.wait_for(lock, kAnswerBound, [&attempt] { return attempt->Finished; })) {
            attempt->Abandoned = true;
            return TCursorFailure::cfNoAnswer;
        }
        xcb_connection_t* connection = attempt->Connection;
        const int screen = attempt->Screen;
        lock.unlock();
        // xcb_connect always hands back an object, which must be released even when it failed.
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return TCursorFailure::cfNoDisplay;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screen && it.rem > 0; ++i)
            xcb_screen_next(&it);
        if (it.rem <= 0) {
            xcb_disconnect(connection);
            return TCursorFailure::cfNoDisplay;
        }
        fRoot = it.data->root;
        fConnection = connection;
        return TCursorFailure::cfNone;
    }

    void Drop() {
        if (fConnection)
            xcb_disconnect(fConnection);
        fConnection = nullptr;
    }

    xcb_connection_t* fConnection = nullptr;
    xcb_window_t fRoot = 0;
};

} // namespace

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    if (!lpFrequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto source = CounterSource();
    lpFrequency->QuadPart = source ? source->Frequency : kNanosecondsPerSecond;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    if (!lpPerformanceCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (const auto source = CounterSource()) {
        lpPerformanceCount->QuadPart = source->Read();
    } else {
        lpPerformanceCount->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count();
    }
    return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* /*pHandles*/, BOOL /*fWaitAll*/,
                                DWORD dwMilliseconds, DWORD /*dwWakeMask*/) {
    if (nCount != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (dwMilliseconds == INFINITE) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
    return WAIT_TIMEOUT;
}

void SleepMicroseconds(DWORD dwMicroseconds) {
    // The default slack of 50 microseconds would make short sleeps late by as much.
    thread_local const bool slackLowered = ::prctl(PR_SET_TIMERSLACK, 10'000UL) == 0;
    (void)slackLowered;
    std::this_thread::sleep_for(std::chrono::microseconds(dwMicroseconds));
}

// GetCursorPos itself, unreported.
static BOOL ReadCursorPos(POINT* lpPoint) {
    if (!lpPoint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    POINT point{};
    DWORD error = ERROR_SUCCESS;
    TCursorFailure failure = TCursorFailure::cfNone;
    if (const auto source = CursorSource()) {
        error = (*source)(point);
        if (error != ERROR_SUCCESS)
            failure = TCursorFailure::cfFailed;
    } else {
        thread_local TXConnection connection;
        failure = connection.Query(point);
        if (failure != TCursorFailure::cfNone)
            error = ERROR_ACCESS_DENIED;
    }
    if (error != ERROR_SUCCESS) {
        tLastCursorFailure = failure;
        SetLastError(error);
        return FALSE;
    }
    *lpPoint = point;
    return TRUE;
}

// Cursor reads are only counted by the call observer: the mouse thread makes a hundred a second.
BOOL GetCursorPos(POINT* lpPoint) {
    const BOOL ok = ReadCursorPos(lpPoint);
    if (platform::detail::CallsWatched())
        platform::detail::ReportCursorRead(ok != FALSE);
    return ok;
}

TCursorFailure LastCursorFailure() {
    return tLastCursorFailure;
}
