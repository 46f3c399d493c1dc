/*
 * Names the clock's unit, finds how long a tick lasts and pins a thread to its core, with fixed
 * answers where the platform offers no counter or pinning.
 */
#include "timing/Clock.h"

#include <thread>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace timing {

const char* ClockUnit() noexcept {
    return ORMALIN_TIMING_TSC ? "TSC ticks" : "ns";
}

double NanosecondsPerTick() {
#if ORMALIN_TIMING_TSC
    // The static is initialised once: the first caller sleeps through the measurement, and later
    // ones get the kept value.
    static const double perTick = [] {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        const std::uint64_t first = ClockStart();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::uint64_t last = ClockStop();
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        // 50,000,000 ns over 150,000,000 ticks give 0.333 ns a tick. A counter that did not
        // advance gives 1 instead of a division by zero.
        return last > first ? ns / static_cast<double>(last - first) : 1.0;
    }();
    return perTick;
#else
    return 1.0;
#endif
}

int PinThisThreadToOneCore() noexcept {
#if defined(__linux__)
    const int core = sched_getcpu();
    if (core < 0)
        return -1;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<unsigned>(core), &set);
    // A refused pinning returns -1 and leaves the thread running as before.
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0 ? core : -1;
#else
    return -1;
#endif
}

} // namespace timing
