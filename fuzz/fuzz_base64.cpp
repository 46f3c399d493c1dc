// Fuzz target of the Base64 helpers: any text as the public-key box may hold it, decoded into a
// bounded buffer as ImportKey decodes it, and any bytes written and read back.
//
// The first input byte picks the capacity of the bounded buffer (the rest is the text), so both
// the 256 bytes of ImportKey and small buffers at the edge of refusal are tried. The buffer is a
// heap block of exactly that size, so a write past it is caught by AddressSanitizer.
#include "cryptoapi/CryptoWrapper.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint8_t kUntouched = 0xA5;
constexpr std::size_t kImportBuffer = 256;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// The written form: 4 characters a started group of three bytes, CR LF after every 76.
void CheckWrittenForm(const std::string& text, std::size_t count) {
    const std::size_t chars = (count + 2) / 3 * 4;
    Check(text.size() == chars + chars / 76 * 2);
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (column == 76) {
            Check(text.compare(i, 2, "\r\n") == 0);
            ++i;
            column = 0;
            continue;
        }
        Check(text[i] != '\r' && text[i] != '\n');
        ++column;
    }
}

void DecodeBounded(std::string_view text, std::size_t capacity) {
    const std::vector<std::uint8_t> whole = Base64ToBytes(text);
    auto buffer = std::make_unique<std::uint8_t[]>(capacity);
    std::fill_n(buffer.get(), capacity, kUntouched);
    const std::int32_t n = Base64ToBytes(text, std::span<std::uint8_t>(buffer.get(), capacity));
    if (whole.size() > capacity) {
        // Refused whole: nothing written.
        Check(n == -1);
        Check(std::all_of(buffer.get(), buffer.get() + capacity,
                          [](std::uint8_t b) { return b == kUntouched; }));
        return;
    }
    Check(n >= 0 && static_cast<std::size_t>(n) == whole.size());
    Check(std::equal(whole.begin(), whole.end(), buffer.get()));
    Check(std::all_of(buffer.get() + n, buffer.get() + capacity,
                      [](std::uint8_t b) { return b == kUntouched; }));

    // What was read is written back in the one form, and that form reads as the same bytes.
    const std::string again = BytesToBase64(whole.data(), n);
    CheckWrittenForm(again, whole.size());
    Check(Base64ToBytes(again) == whole);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t capacity = data[0] == 0 ? kImportBuffer : data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    DecodeBounded(text, capacity);
    DecodeBounded(text, kImportBuffer);

    // The raw bytes as data: written, then read back unchanged, also when written twice and
    // joined.
    const std::string written = BytesToBase64(data, static_cast<std::int32_t>(size));
    CheckWrittenForm(written, size);
    const std::vector<std::uint8_t> back = Base64ToBytes(written);
    Check(back.size() == size && std::equal(back.begin(), back.end(), data));
    const std::vector<std::uint8_t> twice = Base64ToBytes(written + written);
    Check(twice.size() == 2 * size && std::equal(data, data + size, twice.begin()) &&
          std::equal(data, data + size, twice.begin() + static_cast<std::ptrdiff_t>(size)));
    return 0;
}
