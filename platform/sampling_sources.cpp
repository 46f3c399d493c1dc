// The store of the counter and cursor test sources, shared by the Linux and Windows reads.
#include "platform/samplingInternal.h"

#include <atomic>
#include <mutex>

namespace platform_detail {
namespace {

// The sources are swapped under the lock and used outside it, through a shared copy, so a slow
// or blocking source never holds up the thread that installs another. The flags spare the reads
// the lock while no test has installed anything.
std::mutex gSourceLock;
std::shared_ptr<const TCounterSource> gCounter;
std::shared_ptr<const std::function<DWORD(POINT&)>> gCursor;
std::atomic<bool> gCounterHooked{false};
std::atomic<bool> gCursorHooked{false};

} // namespace

std::shared_ptr<const TCounterSource> CounterSource() {
    if (!gCounterHooked.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard<std::mutex> lock(gSourceLock);
    return gCounter;
}

std::shared_ptr<const std::function<DWORD(POINT&)>> CursorSource() {
    if (!gCursorHooked.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard<std::mutex> lock(gSourceLock);
    return gCursor;
}

} // namespace platform_detail

using namespace platform_detail;

void SetPerformanceCounterSource(std::function<std::int64_t()> read, std::int64_t frequency) {
    std::lock_guard<std::mutex> lock(gSourceLock);
    gCounter =
        read ? std::make_shared<const TCounterSource>(TCounterSource{std::move(read), frequency})
             : nullptr;
    gCounterHooked.store(gCounter != nullptr, std::memory_order_release);
}

void SetCursorSource(std::function<DWORD(POINT&)> read) {
    std::lock_guard<std::mutex> lock(gSourceLock);
    gCursor =
        read ? std::make_shared<const std::function<DWORD(POINT&)>>(std::move(read)) : nullptr;
    gCursorHooked.store(gCursor != nullptr, std::memory_order_release);
}
