// Byte helpers shared by every layer: numbers stored least significant byte first, upper-case hex
// text (of bytes, with or without a separator, and of 32-bit words), and a wipe for secrets that
// the compiler may not drop as a dead store. Every hex text the program shows is made here.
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

// The number in the first bytes.size() bytes (at most 4), bytes[0] its least significant byte.
constexpr std::uint32_t LoadLE(std::span<const std::uint8_t> bytes) noexcept {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
        value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return value;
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

// Two hex digits a byte with separator between bytes ("0A FF", "0a:ff"); with a line break
// every perLine bytes instead of the separator when perLine is not 0.
inline std::string HexBytes(std::span<const std::uint8_t> bytes, char separator,
                            bool lowerCase = false, std::size_t perLine = 0) {
    const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string hex;
    hex.reserve(3 * bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            hex += perLine != 0 && i % perLine == 0 ? '\n' : separator;
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// "0x" and the upper-case hex digits of a number, zero-padded to digits ("0x0000A400", "0x06").
inline std::string Hex32(std::uint32_t value, int digits = 8) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex = "0x";
    for (int d = digits - 1; d >= 0; --d)
        hex += d < 8 ? kDigits[(value >> (4 * d)) & 15] : '0';
    return hex;
}

// A handle's value: "0x" and the upper-case hex digits of the system's handle width, 32 bits for
// the stand-in's table handles, a pointer's for the system's ("0x00A10003", "0x000000000015A2C0").
inline std::string HandleHex(std::uint64_t value) {
#ifdef _WIN32
    constexpr int kDigits = 2 * static_cast<int>(sizeof(void*));
#else
    constexpr int kDigits = 8;
#endif
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex = "0x";
    for (int d = kDigits - 1; d >= 0; --d)
        hex += kHex[(value >> (4 * d)) & 15];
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
