// The test sources of the counter and the cursor on Windows: the system's own calls answer
// unless a test has put in its source (see platform/sampling.h).
#include "platform/observerInternal.h"
#include "platform/samplingInternal.h"

// The system's functions, not the platform layer's stand-ins for the code above.
#undef QueryPerformanceFrequency
#undef QueryPerformanceCounter
#undef GetCursorPos

using platform_detail::CounterSource;
using platform_detail::CursorSource;

namespace {

thread_local TCursorFailure tLastCursorFailure = TCursorFailure::cfNone;

} // namespace

BOOL OrmalinQueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    const auto source = CounterSource();
    if (!source || !lpFrequency)
        return QueryPerformanceFrequency(lpFrequency);
    lpFrequency->QuadPart = source->Frequency;
    return TRUE;
}

BOOL OrmalinQueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    const auto source = CounterSource();
    if (!source || !lpPerformanceCount)
        return QueryPerformanceCounter(lpPerformanceCount);
    lpPerformanceCount->QuadPart = source->Read();
    return TRUE;
}

namespace {

BOOL ReadCursorPos(POINT* lpPoint) {
    const auto source = CursorSource();
    if (!source || !lpPoint) {
        // The desktop cannot be read (a locked workstation, a service's session): no display.
        const BOOL read = GetCursorPos(lpPoint);
        if (!read && lpPoint)
            tLastCursorFailure = TCursorFailure::cfNoDisplay;
        return read;
    }
    POINT point{};
    if (const DWORD error = (*source)(point); error != ERROR_SUCCESS) {
        tLastCursorFailure = TCursorFailure::cfFailed;
        SetLastError(error);
        return FALSE;
    }
    *lpPoint = point;
    return TRUE;
}

} // namespace

// Each read is counted for the call observer, as the stand-in's are.
BOOL OrmalinGetCursorPos(POINT* lpPoint) {
    const BOOL ok = ReadCursorPos(lpPoint);
    if (platform::detail::CallsWatched())
        platform::detail::ReportCursorRead(ok != FALSE);
    return ok;
}

void SleepMicroseconds(DWORD dwMicroseconds) {
    // One timer a thread, made at the first pause; CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (2) is
    // spelled out for headers that predate it.
    constexpr DWORD kHighResolution = 0x00000002;
    struct TTimer {
        HANDLE handle = CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
        ~TTimer() {
            if (handle)
                CloseHandle(handle);
        }
    };
    thread_local TTimer timer;
    if (!timer.handle || dwMicroseconds == 0)
        return;
    LARGE_INTEGER due;
    due.QuadPart = -10 * static_cast<LONGLONG>(dwMicroseconds); // relative, in 100 ns units
    if (SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE))
        WaitForSingleObject(timer.handle, INFINITE);
}

TCursorFailure LastCursorFailure() {
    return tLastCursorFailure;
}
