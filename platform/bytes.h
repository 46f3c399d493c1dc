// Byte helpers shared by every layer: 32-bit words stored least significant byte first, upper-case
// hex text, and a wipe for secrets that the compiler may not drop as a dead store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

// The word at p[0..3], p[0] its least significant byte.
constexpr std::uint32_t Load32LE(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Writes v to p[0..3], least significant byte first.
constexpr void Store32LE(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Two upper-case hex digits a byte, no separators ("0AFF...").
inline std::string HexUpper(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex(2 * bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return hex;
}

// Zeroes size bytes at p through a volatile pointer, then fences, so that wiping a buffer that is
// about to go out of scope is not removed by the optimiser.
void SecureWipe(void* p, std::size_t size) noexcept;

// Wipes a trivially copyable object or array in place.
template <typename T> void SecureWipeObject(T& object) noexcept {
    SecureWipe(&object, sizeof object);
}

} // namespace platform
