// Fake performance counter and cursor for the collector tests, installed for the lifetime of
// the object. Both may be read from the mouse worker while a test changes them.
#pragma once

#include "platform/sampling.h"
#include "platform/thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace testsupport {

// Drains hand-overs on the main thread until done holds; false after a generous deadline.
inline bool DrainUntil(const std::function<bool()>& done, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        CheckSynchronize(2);
    }
    return true;
}

enum class CursorMode {
    Still,  // always (x, y)
    Moving, // moving read k (from 1) gives (k, 3k + 1); after movingReads it stays where it is
    Failing // the read fails with ERROR_ACCESS_DENIED
};

struct SamplingState {
    // Each read returns counter and then adds counterStep.
    std::atomic<std::int64_t> counter{0};
    std::atomic<std::int64_t> counterStep{1};
    std::atomic<int> counterReads{0};

    std::atomic<CursorMode> cursorMode{CursorMode::Still};
    std::atomic<LONG> x{0};
    std::atomic<LONG> y{0};
    std::atomic<int> movingReads{1 << 30};
    std::atomic<int> movingCount{0};
    std::atomic<int> cursorReads{0};
};

class SamplingFakes {
public:
    explicit SamplingFakes(std::int64_t frequency = 10'000'000)
        : fState(std::make_shared<SamplingState>()) {
        // The sources hold the state themselves: a worker still reading keeps it alive.
        std::shared_ptr<SamplingState> state = fState;
        SetPerformanceCounterSource(
            [state] {
                ++state->counterReads;
                return state->counter.fetch_add(state->counterStep);
            },
            frequency);
        SetCursorSource([state](POINT& point) -> DWORD {
            ++state->cursorReads;
            switch (state->cursorMode.load()) {
            case CursorMode::Still:
                point = POINT{state->x, state->y};
                return ERROR_SUCCESS;
            case CursorMode::Moving: {
                const int moved = ++state->movingCount;
                const LONG k = moved < state->movingReads ? moved : state->movingReads.load();
                point = POINT{k, 3 * k + 1};
                return ERROR_SUCCESS;
            }
            case CursorMode::Failing:
                break;
            }
            return ERROR_ACCESS_DENIED;
        });
    }
    ~SamplingFakes() {
        SetCursorSource({});
        SetPerformanceCounterSource({}, 0);
    }
    SamplingFakes(const SamplingFakes&) = delete;
    SamplingFakes& operator=(const SamplingFakes&) = delete;

    SamplingState& operator*() const { return *fState; }
    SamplingState* operator->() const { return fState.get(); }

private:
    std::shared_ptr<SamplingState> fState;
};

} // namespace testsupport
