#include "platform/observer.h"

#include "platform/bytes.h"
#include "platform/observerInternal.h"
#include "platform/win32.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <string_view>

namespace platform {
namespace detail {

std::atomic<unsigned> gCallWatchers{0};

} // namespace detail

namespace {

using Clock = std::chrono::steady_clock;
// Taken while the program's globals are set up, before main.
const Clock::time_point gProcessStart = Clock::now();

std::int64_t NanosSinceStart() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - gProcessStart)
        .count();
}

// Readers hold the lock while they deliver, so that a replaced observer is never called after
// SetCallObserver returns. Only watched calls take it.
std::shared_mutex gObserverLock;
ICallObserver* gObserver = nullptr;
std::atomic<std::uint64_t> gSequence{0};

thread_local TCallThread tThreadKind = TCallThread::Other;
thread_local const char* tCommand = nullptr;
thread_local bool tCountOnly = false;

struct TFailHook {
    std::size_t id;
    std::string function;
    std::uint32_t error;
    unsigned remaining; // 0: every call
    bool limited;
    unsigned failed = 0;
};

std::mutex gHookLock;
std::vector<TFailHook> gHooks; // newest last
// How many hooks live, so that a watched call looks for one only when there is one.
std::atomic<std::size_t> gHookCount{0};
std::size_t gNextHookId = 1;

TFailHook* FindHook(std::size_t id) {
    const auto it =
        std::find_if(gHooks.begin(), gHooks.end(), [id](const TFailHook& h) { return h.id == id; });
    return it == gHooks.end() ? nullptr : &*it;
}

} // namespace

void SetCallObserver(ICallObserver* observer) noexcept {
    std::unique_lock guard(gObserverLock);
    if (gObserver == nullptr && observer != nullptr)
        detail::gCallWatchers.fetch_add(1, std::memory_order_relaxed);
    else if (gObserver != nullptr && observer == nullptr)
        detail::gCallWatchers.fetch_sub(1, std::memory_order_relaxed);
    gObserver = observer;
}

TCommandScope::TCommandScope(const char* name) noexcept : fOuter(tCommand) {
    tCommand = name;
}

TCommandScope::~TCommandScope() {
    if (detail::gCallWatchers.load(std::memory_order_relaxed) != 0 && tCommand != nullptr &&
        !tCountOnly) {
        const DWORD lastError = GetLastError();
        {
            std::shared_lock guard(gObserverLock);
            if (gObserver != nullptr)
                gObserver->OnCommandEnded(tCommand);
        }
        SetLastError(lastError);
    }
    tCommand = fOuter;
}

TCallCountScope::TCallCountScope() noexcept : fOuter(tCountOnly) {
    tCountOnly = true;
}

TCallCountScope::~TCallCountScope() {
    tCountOnly = fOuter;
}

void SetCallThreadKind(TCallThread kind) noexcept {
    tThreadKind = kind;
}

std::int64_t CallClockMicros() noexcept {
    return NanosSinceStart() / 1000;
}

namespace detail {

void ReportCursorRead(bool succeeded) noexcept {
    const DWORD lastError = GetLastError();
    {
        std::shared_lock guard(gObserverLock);
        if (gObserver != nullptr)
            gObserver->OnCursorRead(succeeded);
    }
    SetLastError(lastError);
}

bool CallsCounted() noexcept {
    return tCountOnly;
}

void ReportCountedCall(const char* function, bool succeeded) noexcept {
    const DWORD lastError = GetLastError();
    {
        std::shared_lock guard(gObserverLock);
        if (gObserver != nullptr)
            gObserver->OnCountedCall(function, succeeded);
    }
    SetLastError(lastError);
}

TCallReport::TCallReport(const char* function)
    : fFunction(function), fStartNanos(NanosSinceStart()) {
    fRecord.thread = tThreadKind;
    if (tCommand != nullptr)
        fRecord.command = tCommand;
    fRecord.function = function;
}

bool TCallReport::FailedByTest() noexcept {
    if (gHookCount.load(std::memory_order_relaxed) == 0)
        return false;
    std::lock_guard guard(gHookLock);
    for (auto it = gHooks.rbegin(); it != gHooks.rend(); ++it) {
        if (it->function != fRecord.function || (it->limited && it->remaining == 0))
            continue;
        if (it->limited)
            --it->remaining;
        ++it->failed;
        SetLastError(it->error);
        return true;
    }
    return false;
}

void TCallReport::Argument(const char* name, std::string value) {
    fRecord.arguments.push_back({name, std::move(value)});
}

void TCallReport::Handle(THandleKind kind, THandleRole role, std::uint64_t value) {
    fRecord.handles.push_back({kind, role, value});
}

namespace {
void Capture(TCallData& into, const void* data, std::size_t length) {
    into.length = length;
    if (data == nullptr)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    into.head.assign(bytes, bytes + std::min(length, kCallDataHead));
}
} // namespace

void TCallReport::DataIn(const void* data, std::size_t length) {
    Capture(fRecord.dataIn, data, length);
}

void TCallReport::DataOut(const void* data, std::size_t length) {
    Capture(fRecord.dataOut, data, length);
}

void TCallReport::LengthIn(const std::uint32_t* length) {
    if (length != nullptr)
        fRecord.lengthIn = *length;
}

void TCallReport::LengthOut(const std::uint32_t* length) {
    if (length != nullptr)
        fRecord.lengthOut = *length;
}

void TCallReport::Raised(std::string message) {
    fRecord.raised = std::move(message);
}

void TCallReport::Finish(bool succeeded, std::optional<std::uint32_t> error) noexcept {
    if (tCountOnly) {
        ReportCountedCall(fFunction, succeeded);
        return;
    }
    const DWORD lastError = GetLastError();
    const std::int64_t end = NanosSinceStart();
    fRecord.startMicros = fStartNanos / 1000;
    fRecord.durationMicros = (end - fStartNanos) / 1000;
    fRecord.succeeded = succeeded;
    fRecord.error = succeeded ? 0 : error.value_or(lastError);
    {
        std::shared_lock guard(gObserverLock);
        if (gObserver != nullptr) {
            fRecord.sequence = gSequence.fetch_add(1, std::memory_order_relaxed) + 1;
            gObserver->OnCall(fRecord);
        }
    }
    SetLastError(lastError);
}

// ---- Decoding ------------------------------------------------------------------------------

std::string Decimal(std::uint64_t value) {
    return std::to_string(value);
}

std::string BoolName(int value) {
    if (value == 0)
        return "FALSE";
    if (value == 1)
        return "TRUE";
    return std::to_string(value);
}

std::string TextOrNull(const char* text) {
    return text == nullptr ? std::string("NULL") : '"' + std::string(text) + '"';
}

std::string BufferOrNull(const void* data) {
    return data == nullptr ? "NULL" : "buffer";
}

std::string ValueName(std::uint32_t value, std::span<const TValueName> names) {
    for (const TValueName& entry : names)
        if (entry.value == value)
            return entry.name;
    return Hex32(value);
}

std::string FlagNames(std::uint32_t flags, std::span<const TValueName> names) {
    std::string text;
    std::uint32_t left = flags;
    for (const TValueName& entry : names) {
        if (entry.value == 0 || (flags & entry.value) != entry.value || (left & entry.value) == 0)
            continue;
        if (!text.empty())
            text += " | ";
        text += entry.name;
        left &= ~entry.value;
    }
    if (left != 0) {
        if (!text.empty())
            text += " | ";
        text += Hex32(left);
    }
    return text.empty() ? std::string("0") : text;
}

} // namespace detail

// ---- Test hooks ----------------------------------------------------------------------------

namespace test {

TFailCalls::TFailCalls(const char* function, std::uint32_t error, unsigned count) {
    std::lock_guard guard(gHookLock);
    fId = gNextHookId++;
    gHooks.push_back({fId, function, error, count, count != 0});
    gHookCount.fetch_add(1, std::memory_order_relaxed);
    detail::gCallWatchers.fetch_add(1, std::memory_order_relaxed);
}

TFailCalls::~TFailCalls() {
    std::lock_guard guard(gHookLock);
    std::erase_if(gHooks, [this](const TFailHook& h) { return h.id == fId; });
    gHookCount.fetch_sub(1, std::memory_order_relaxed);
    detail::gCallWatchers.fetch_sub(1, std::memory_order_relaxed);
}

unsigned TFailCalls::Failed() const noexcept {
    std::lock_guard guard(gHookLock);
    const TFailHook* hook = FindHook(fId);
    return hook == nullptr ? 0 : hook->failed;
}

} // namespace test
} // namespace platform
