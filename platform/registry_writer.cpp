#include "platform/registry_format.h"

#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/internal/registry_parts.h"
#include "platform/registry_text.h"

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace registry_format_detail;

namespace {

using registry_text::AppendUtf8;
using registry_text::DecodeUtf8;
using registry_text::EncodeUtf16Le;

void AppendHexList(std::string& out, const std::vector<std::uint8_t>& data, std::size_t column) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < data.size(); ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
        column += 2;
        if (i + 1 == data.size())
            break;
        out += ',';
        ++column;
        // Continue the list on a new line as exports do, keeping lines under 80 characters.
        if (column > 75) {
            out += "\\\r\n  ";
            column = 2;
        }
    }
}

std::string EscapeQuoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// The string a REG_SZ value holds, when it can be written back as a quoted string unchanged:
// whole UTF-16 with one terminating zero and nothing that would break the line.
std::optional<std::string> AsQuotedString(const std::vector<std::uint8_t>& data) {
    if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 ||
        data[data.size() - 2] != 0)
        return std::nullopt;
    std::string out;
    const std::size_t units = data.size() / 2 - 1;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t u = static_cast<char32_t>(data[2 * i] | (data[2 * i + 1] << 8));
        if (u == 0 || u == U'\r' || u == U'\n' || (u >= 0xDC00 && u <= 0xDFFF))
            return std::nullopt;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units)
                return std::nullopt;
            const auto low = static_cast<char32_t>(data[2 * i + 2] | (data[2 * i + 3] << 8));
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        AppendUtf8(out, u);
    }
    return out;
}

std::string SerializeValue(const THive::TValue& v) {
    std::string line = v.Name.empty() ? "@" : EscapeQuoted(v.Name);
    line += '=';
    if (v.Type == REG_SZ) {
        if (auto s = AsQuotedString(v.Data))
            return line + EscapeQuoted(*s);
    }
    if (v.Type == REG_DWORD && v.Data.size() == 4) {
        char buf[16];
        const std::uint32_t d = platform::Load32LE(v.Data.data());
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        return line + buf;
    }
    if (v.Type == REG_BINARY) {
        line += "hex:";
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", v.Type);
        line += buf;
    }
    AppendHexList(line, v.Data, line.size());
    return line;
}

} // namespace

std::string THive::Serialize() const {
    std::string out(kHeaderV5);
    out += "\r\n";
    std::vector<const TValue*> values;
    for (const TKey& key : fKeys) {
        if (key.Removed)
            continue;
        out += "\r\n[" + key.Path + "]\r\n";
        values.clear();
        for (const auto& entry : key.Values)
            values.push_back(&entry.second);
        std::sort(values.begin(), values.end(),
                  [](const TValue* a, const TValue* b) { return a->Order < b->Order; });
        for (const TValue* v : values)
            out += SerializeValue(*v) + "\r\n";
    }
    return Encoding == TEncoding::Utf16Le ? EncodeUtf16Le(out) : out;
}

std::string HiveValueText(const THive::TValue& value, std::string_view lineBreak) {
    const std::string text = SerializeValue(value);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += lineBreak;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string EncodeHiveText(std::string_view utf8, THive::TEncoding encoding) {
    switch (encoding) {
    case THive::TEncoding::Utf16Le:
        return EncodeUtf16Le(utf8).substr(2);
    case THive::TEncoding::Regedit4: {
        std::string out;
        for (char32_t c : DecodeUtf8(utf8)) {
            const int b = platform::UnicodeToCp1252(c);
            out += b < 0 ? '?' : static_cast<char>(b);
        }
        return out;
    }
    case THive::TEncoding::Utf8:
        break;
    }
    return std::string(utf8);
}
