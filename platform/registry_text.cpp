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

std::size_t Utf8SequenceLength(std::uint8_t lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

std::optional<char32_t> DecodeUtf8Sequence(const std::uint8_t* p, std::size_t length) {
    static constexpr char32_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    char32_t cp = p[0] & kLeadBits[length];
    for (std::size_t k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (p[k] & 0x3Fu);
    }
    if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    return cp;
}

// Strict decoding: the file is refused rather than guessed at, so that a damaged hive is never
// mistaken for one that lacks a value.
std::u32string DecodeUtf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    int line = 1;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8SequenceLength(p[i]);
        const auto cp = length == 0 || length > bytes.size() - i
                            ? std::nullopt
                            : DecodeUtf8Sequence(p + i, length);
        if (!cp)
            Fail(line, "invalid UTF-8");
        if (*cp == U'\n')
            ++line;
        out += *cp;
        i += length;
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
