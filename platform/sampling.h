// The platform's sources of timing and pointer noise: the high-resolution performance counter,
// the short pause between mouse samples and the cursor position. Tests put in their own counter
// and cursor, so that sampling code can be driven step by step on any thread.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <functional>

#ifdef _WIN32
// Windows serves the counter, the wait and the cursor itself. The counter and cursor reads of
// the code that includes this header pass through the platform layer, which asks the system
// unless a test installed a source below; nothing else in the process (the C runtime's own
// clocks, for one) sees a test's counter.
BOOL OrmalinQueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
BOOL OrmalinQueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL OrmalinGetCursorPos(POINT* lpPoint);
#define QueryPerformanceFrequency OrmalinQueryPerformanceFrequency
#define QueryPerformanceCounter OrmalinQueryPerformanceCounter
#define GetCursorPos OrmalinGetCursorPos
#else
// Handles are 32-bit values looked up in a table; none of the waits here takes one.
using HANDLE = std::uint32_t;

inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

// The counter runs on the monotonic clock in nanoseconds: the frequency is 1,000,000,000.
// Both fail (FALSE, ERROR_INVALID_PARAMETER) only for a null pointer.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);

// With no handles this is a pause of dwMilliseconds that returns WAIT_TIMEOUT. No message queue
// is kept, so the wake mask never ends it early. Handles are not served: any nCount other than
// 0 fails with WAIT_FAILED and ERROR_INVALID_HANDLE.
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask);

// The pointer's position on the X server's screen, asked for on the calling thread over that
// thread's own connection. Where there is no display, or the server does not answer within
// 250 ms (connecting included), it fails as the platform's call does when the desktop cannot be
// read: FALSE and ERROR_ACCESS_DENIED. So a frozen server never holds a caller for longer.
BOOL GetCursorPos(POINT* lpPoint);
#endif // _WIN32

// Why the calling thread's last failed GetCursorPos failed. Its error code is the same whatever
// the cause, as on the platform, so a diagnostics view that wants to say more asks here.
enum class TCursorFailure : std::uint8_t {
    cfNone,      // no read has failed on this thread
    cfNoDisplay, // no X display could be reached
    cfNoAnswer,  // the X server did not answer in time
    cfFailed     // any other failure, a test source's included
};
TCursorFailure LastCursorFailure();

// A pause of about the given number of microseconds, for waits finer than the millisecond
// pause: our own call on both systems. On Linux it may overshoot by the system's wake-up latency,
// tens of microseconds on an idle machine (the calling thread's timer slack is lowered to 10
// microseconds for it). On Windows it waits on a high-resolution waitable timer, and returns at
// once where the system has none, so that a caller that polls after it keeps its schedule.
void SleepMicroseconds(DWORD dwMicroseconds);

// Test sources. A counter source returns the counter's value and comes with its frequency; a
// cursor source fills the point and returns ERROR_SUCCESS, or returns the error GetCursorPos
// then fails with. An empty function puts the real source back. Installing is safe while other
// threads read: a read that has begun finishes with the source it started with, so a source must
// stay valid until the threads that may be reading it have stopped.
void SetPerformanceCounterSource(std::function<std::int64_t()> read, std::int64_t frequency);
void SetCursorSource(std::function<DWORD(POINT&)> read);
