// The Windows-1252 code page, the program's ANSI text: one table for every layer that turns its
// bytes into Unicode or back (the registry's REGEDIT4 files, the text of the widgets).
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// Code points of the bytes 0x80 to 0x9F; the rest of the code page equals Latin-1. The five
// bytes the code page leaves unassigned keep their own value, as the system's own conversion does.
inline constexpr std::array<char16_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The character that byte b stands for.
constexpr char16_t Cp1252ToUnicode(std::uint8_t b) noexcept {
    return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80u] : static_cast<char16_t>(b);
}

// The byte that stands for c, or -1 when the code page has none.
constexpr int UnicodeToCp1252(char32_t c) noexcept {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    for (std::size_t i = 0; i < kCp1252High.size(); ++i)
        if (kCp1252High[i] == c)
            return static_cast<int>(0x80 + i);
    return -1;
}

} // namespace platform
