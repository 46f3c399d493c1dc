// What the platform's own modules use to report their calls to the call observer: the one-load
// check, the record a call fills in while it runs, and the decoders of symbolic argument values.
#pragma once

#include "platform/bytes.h"
#include "platform/observer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform::detail {

// Observers and test hooks set; 0 when no call is watched.
extern std::atomic<unsigned> gCallWatchers;

// The whole cost of an unwatched call: build a report only when this is true.
inline bool CallsWatched() noexcept {
    return gCallWatchers.load(std::memory_order_relaxed) != 0;
}

// Hands a cursor read to the observer's count.
void ReportCursorRead(bool succeeded) noexcept;

// Whether the calling thread is inside a TCallCountScope.
bool CallsCounted() noexcept;
// Hands a call of a counted thread to the observer's count.
void ReportCountedCall(const char* function, bool succeeded) noexcept;

// The record of one call in progress. Made before the call (it takes the start time, the
// thread and its command), filled in around it and handed to the observer by Finish.
class TCallReport {
public:
    explicit TCallReport(const char* function);
    TCallReport(const TCallReport&) = delete;
    TCallReport& operator=(const TCallReport&) = delete;

    // True, with the thread's last error set, when a test hook asks this call to fail; the
    // caller then returns failure without doing the call.
    bool FailedByTest() noexcept;

    void Argument(const char* name, std::string value);
    void Handle(THandleKind kind, THandleRole role, std::uint64_t value);
    void DataIn(const void* data, std::size_t length);
    void DataOut(const void* data, std::size_t length);
    void LengthIn(const std::uint32_t* length);
    void LengthOut(const std::uint32_t* length);
#ifdef _WIN32
    // The system's DWORD: an unsigned long of the same 32 bits.
    void LengthIn(const unsigned long* length) {
        const auto value = length != nullptr ? static_cast<std::uint32_t>(*length) : 0u;
        LengthIn(length != nullptr ? &value : nullptr);
    }
    void LengthOut(const unsigned long* length) {
        const auto value = length != nullptr ? static_cast<std::uint32_t>(*length) : 0u;
        LengthOut(length != nullptr ? &value : nullptr);
    }
#endif

    // The call raised an exception with this message (Finish(false) follows).
    void Raised(std::string message);

    // Takes the duration, the result and (on failure) the thread's last error, numbers the record
    // and hands it to the observer. The thread's last error is as the call left it. Calls that
    // do not report through the last error give their failure's code here.
    void Finish(bool succeeded, std::optional<std::uint32_t> error = std::nullopt) noexcept;

private:
    TCallRecord fRecord;
    const char* fFunction; // a string literal, for a counted call
    std::int64_t fStartNanos;
};

// ---- Decoding argument values --------------------------------------------------------------

struct TValueName {
    std::uint32_t value;
    const char* name;
};

// "0x00A10003": the program's one hex writer for words.
using platform::Hex32;
// "148".
std::string Decimal(std::uint64_t value);
// "TRUE", "FALSE", or the value in decimal when it is neither 0 nor 1.
std::string BoolName(int value);
// "NULL" for a null pointer, the text in double quotes otherwise.
std::string TextOrNull(const char* text);
// "NULL" or "buffer".
std::string BufferOrNull(const void* data);
// The value's name from the table, or its hexadecimal form.
std::string ValueName(std::uint32_t value, std::span<const TValueName> names);
// The names of the table's flags that are set, in table order, joined by " | ", with any bits
// left over in hexadecimal; "0" for no flags. A table entry may cover several bits.
std::string FlagNames(std::uint32_t flags, std::span<const TValueName> names);

} // namespace platform::detail
