// The timing lab's clock and its thread's core: on x86-64 the processor's time-stamp counter,
// read with fences so that the timed operation can neither start before the first reading nor
// still run at the second; elsewhere the platform's monotonic clock in nanoseconds.
#pragma once

#include <chrono>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#define ORMALIN_TIMING_TSC 1
#else
#define ORMALIN_TIMING_TSC 0
#endif

namespace timing {

// The reading before the timed operation: earlier instructions have finished, later ones wait.
inline std::uint64_t ClockStart() noexcept {
#if ORMALIN_TIMING_TSC
    std::uint32_t low = 0, high = 0;
    asm volatile("lfence\n\trdtsc\n\tlfence" : "=a"(low), "=d"(high) : : "memory");
    return (std::uint64_t{high} << 32) | low;
#else
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
#endif
}

// The reading after it: rdtscp waits for the operation's instructions; the fence keeps what
// follows from starting before the reading.
inline std::uint64_t ClockStop() noexcept {
#if ORMALIN_TIMING_TSC
    std::uint32_t low = 0, high = 0, core = 0;
    asm volatile("rdtscp\n\tlfence" : "=a"(low), "=d"(high), "=c"(core) : : "memory");
    return (std::uint64_t{high} << 32) | low;
#else
    return ClockStart();
#endif
}

// "TSC ticks" or "ns".
const char* ClockUnit() noexcept;
// Nanoseconds a tick lasts: measured once against the monotonic clock over about 50 ms (1 where
// the clock counts nanoseconds itself).
double NanosecondsPerTick();

// Pins the calling thread to the core it runs on, so that its timings come from one core's
// caches and counter. Returns that core, or -1 where the platform does not allow it.
int PinThisThreadToOneCore() noexcept;

} // namespace timing
