/*
 * Builds the text of failed checks and keeps a memory stream as a byte vector plus one position.
 * Reading, writing and seeking share that position, which may lie past the end but never below
 * zero. The range checks here rely on that.
 */
#include "platform/rtl.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
std::string FormatAssertion(const std::string& message, const std::string& file, int line) {
    // "%s (%s, line %d)"
    return message + " (" + file + ", line " + std::to_string(line) + ")";
}
} // namespace

EAssertionFailed::EAssertionFailed(const std::string& message, const std::string& file, int line)
    : Exception(FormatAssertion(message, file, line)) {}

void Assert(bool condition, const std::string& message, const char* file, int line) {
    if (!condition)
        throw EAssertionFailed(message, file, line);
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    // Past the end the difference is negative, and the clamp needs an upper bound of at least 0:
    // with 10 bytes and position 12, -2 becomes 0.
    const std::int64_t available = std::max<std::int64_t>(Size() - fPosition, 0);
    const std::int64_t n = std::clamp<std::int64_t>(count, 0, available);
    if (n > 0)
        std::memcpy(buffer, fBytes.data() + fPosition, static_cast<std::size_t>(n));
    fPosition += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0)
        return 0;
    // Subtracting avoids the overflow that fPosition + count could cause.
    if (count > std::numeric_limits<std::int64_t>::max() - fPosition)
        throw EStreamError("Stream write past the largest size");
    const std::int64_t end = fPosition + count;
    if (end > Size())
        fBytes.resize(static_cast<std::size_t>(end));
    // The data pointer is taken after the resize, which may move the bytes.
    std::memcpy(fBytes.data() + fPosition, buffer, static_cast<std::size_t>(count));
    fPosition = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                              : origin == TSeekOrigin::soCurrent ? fPosition
                                                                 : Size();
    // Each sign has its own test, so no sum overflows: from base 10, offset -10 gives 0 and -11
    // throws.
    if ((offset < 0 && base + offset < 0) ||
        (offset > 0 && offset > std::numeric_limits<std::int64_t>::max() - base))
        throw EStreamError("Stream seek out of range");
    fPosition = base + offset;
    return fPosition;
}

void TMemoryStream::SetSize(std::int64_t size) {
    if (size < 0)
        throw EStreamError("Stream size out of range");
    // Resizing first leaves the position unchanged if allocation throws.
    fBytes.resize(static_cast<std::size_t>(size));
    fPosition = std::min(fPosition, size);
}

void TMemoryStream::Clear() {
    fBytes.clear();
    fPosition = 0;
}
