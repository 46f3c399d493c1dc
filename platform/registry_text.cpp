#include "platform/registry_text.h"

#include "platform/registry_format.h"

namespace registry_text {

void Fail(int line, const std::string& what) {
    throw ERegistryException("Registry hive line " + std::to_string(line) + ": " + what);
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string ToUtf8(std::u32string_view s) {
    std::string out;
    for (char32_t cp : s)
        AppendUtf8(out, cp);
    return out;
}

void AppendUtf16Le(std::vector<std::uint8_t>& out, char32_t cp) {
    auto unit = [&out](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    if (cp < 0x10000) {
        unit(cp);
    } else {
        cp -= 0x10000;
        unit(0xD800 + (cp >> 10));
        unit(0xDC00 + (cp & 0x3FF));
    }
}

// Strict decoding: the file is refused rather than guessed at, so that a damaged hive is never
// mistaken for one that lacks a value.
std::u32string DecodeUtf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    int line = 1;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<std::uint8_t>(bytes[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            extra = 1, cp = b0 & 0x1Fu, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, cp = b0 & 0x0Fu, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, cp = b0 & 0x07u, min = 0x10000;
        } else {
            Fail(line, "invalid UTF-8");
        }
        if (extra > bytes.size() - i - 1)
            Fail(line, "invalid UTF-8");
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<std::uint8_t>(bytes[i + k]);
            if ((b & 0xC0) != 0x80)
                Fail(line, "invalid UTF-8");
            cp = (cp << 6) | (b & 0x3Fu);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            Fail(line, "invalid UTF-8");
        if (cp == U'\n')
            ++line;
        out += cp;
        i += extra + 1;
    }
    return out;
}

std::u32string DecodeUtf16Le(std::string_view bytes) {
    if (bytes.size() % 2 != 0)
        throw ERegistryException("Registry hive is not whole UTF-16 text (odd length)");
    std::u32string out;
    out.reserve(bytes.size() / 2);
    int line = 1;
    auto unitAt = [&bytes](std::size_t i) {
        return static_cast<char32_t>(static_cast<std::uint8_t>(bytes[i]) |
                                     (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t u = unitAt(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= bytes.size())
                Fail(line, "invalid UTF-16");
            const char32_t low = unitAt(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                Fail(line, "invalid UTF-16");
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            Fail(line, "invalid UTF-16");
        }
        if (u == U'\n')
            ++line;
        out += u;
    }
    return out;
}

std::string EncodeUtf16Le(std::string_view utf8) {
    const std::u32string cps = DecodeUtf8(utf8);
    std::vector<std::uint8_t> units{0xFF, 0xFE};
    for (char32_t c : cps)
        AppendUtf16Le(units, c);
    return std::string(units.begin(), units.end());
}

} // namespace registry_text
