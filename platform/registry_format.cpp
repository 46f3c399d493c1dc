#include "platform/registry_format.h"

#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/registry_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace {

using registry_text::AppendUtf16Le;
using registry_text::AppendUtf8;
using registry_text::DecodeUtf16Le;
using registry_text::DecodeUtf8;
using registry_text::EncodeUtf16Le;
using registry_text::Fail;
using registry_text::ToUtf8;

constexpr std::string_view kHeaderV5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeaderV4 = "REGEDIT4";

struct TRootName {
    HKEY Key;
    std::string_view Name;
    std::string_view Short;
};
// The predefined keys and the short forms that exported and hand-written files use for them.
constexpr std::array<TRootName, 5> kRoots{{
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"},
    {HKEY_USERS, "HKEY_USERS", "HKU"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG", "HKCC"},
}};

// Windows-1252 code points of the bytes 0x80 to 0x9F (the rest of the code page equals Latin-1);

char32_t FromCp1252(std::uint8_t b) {
    return platform::Cp1252ToUnicode(b);
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

bool EqualsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

bool IsBlank(char32_t c) {
    return c == U' ' || c == U'\t';
}

std::u32string_view TrimLeft(std::u32string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::u32string_view TrimRight(std::u32string_view s) {
    while (!s.empty() && (IsBlank(s.back()) || s.back() == U'\r'))
        s.remove_suffix(1);
    return s;
}

std::u32string_view Trim(std::u32string_view s) {
    return TrimLeft(TrimRight(s));
}

bool StartsWithFolded(std::u32string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char32_t c = s[i];
        if (c >= 0x80 || AsciiLower(static_cast<char>(c)) != AsciiLower(prefix[i]))
            return false;
    }
    return true;
}

int HexDigit(char32_t c) {
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A' + 10);
    return -1;
}

// 1 to maxDigits hex digits, nothing else.
std::optional<std::uint32_t> ParseHexNumber(std::u32string_view s, std::size_t maxDigits) {
    if (s.empty() || s.size() > maxDigits)
        return std::nullopt;
    std::uint32_t v = 0;
    for (char32_t c : s) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return v;
}

// The canonical form of a key path: the root's full name, then the subkeys as written.
std::optional<std::string> CanonicalPath(std::string_view path) {
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    const std::size_t cut = path.find('\\');
    const std::string_view root = path.substr(0, cut);
    for (const TRootName& r : kRoots) {
        if (!EqualsFolded(root, r.Name) && !EqualsFolded(root, r.Short))
            continue;
        std::string out(r.Name);
        if (cut == std::string_view::npos)
            return out;
        const std::string_view rest = path.substr(cut + 1);
        std::size_t start = 0;
        while (start <= rest.size()) {
            const std::size_t end = std::min(rest.find('\\', start), rest.size());
            if (end == start)
                return std::nullopt; // "\\" inside a path names no key
            start = end + 1;
        }
        out += '\\';
        out += rest;
        return out;
    }
    return std::nullopt;
}

// A quoted name or string starting at s[0] == '"'; returns the text and the rest after the
// closing quote. Only \\ and \" are escapes in the export format; any other backslash stands.
std::optional<std::pair<std::u32string, std::u32string_view>> ParseQuoted(std::u32string_view s) {
    std::u32string text;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char32_t c = s[i];
        if (c == U'"')
            return std::make_pair(std::move(text), s.substr(i + 1));
        if (c == U'\\' && i + 1 < s.size() && (s[i + 1] == U'\\' || s[i + 1] == U'"')) {
            text += s[++i];
            continue;
        }
        text += c;
    }
    return std::nullopt;
}

// Walks the text line by line; a line ends at LF, a CR before it is dropped by trimming.
class TLineReader {
public:
    explicit TLineReader(std::u32string_view text) : fText(text) {}

    bool Next(std::u32string_view& line) {
        if (fPos > fText.size())
            return false;
        const std::size_t end = std::min(fText.find(U'\n', fPos), fText.size());
        line = fText.substr(fPos, end - fPos);
        fPos = end + 1;
        ++fLine;
        return true;
    }
    int Line() const { return fLine; }

private:
    std::u32string_view fText;
    std::size_t fPos = 0;
    int fLine = 0;
};

class TParser {
public:
    TParser(THive& hive, TLineReader& lines, bool ansi) : fHive(hive), fLines(lines), fAnsi(ansi) {}

    void Run() {
        std::optional<std::string> key;
        std::u32string_view raw;
        while (fLines.Next(raw)) {
            const std::u32string_view line = Trim(raw);
            if (line.empty() || line.front() == U';')
                continue;
            if (line.front() == U'[') {
                if (line.back() != U']' || line.size() < 2)
                    Fail(fLines.Line(), "unterminated key name");
                std::u32string_view inner = line.substr(1, line.size() - 2);
                const bool remove = !inner.empty() && inner.front() == U'-';
                if (remove)
                    inner.remove_prefix(1);
                auto path = CanonicalPath(ToUtf8(inner));
                if (!path)
                    Fail(fLines.Line(), "bad key name");
                if (remove) {
                    fHive.DeleteKey(*path);
                    key.reset();
                } else {
                    fHive.CreateKey(*path);
                    key = std::move(path);
                }
                continue;
            }
            if (line.front() == U'"' || line.front() == U'@') {
                ParseValue(line, key ? &*key : nullptr);
                continue;
            }
            Fail(fLines.Line(), "unexpected text");
        }
    }

private:
    // Comma-separated bytes, continued over lines that end in "\".
    std::vector<std::uint8_t> ParseHexList(std::u32string_view s) {
        std::vector<std::uint8_t> data;
        const int firstLine = fLines.Line();
        for (;;) {
            s = Trim(s);
            bool continued = false;
            if (!s.empty() && s.back() == U'\\') {
                continued = true;
                s.remove_suffix(1);
            }
            std::size_t start = 0;
            while (start < s.size()) {
                const std::size_t end = std::min(s.find(U',', start), s.size());
                const std::u32string_view item = Trim(s.substr(start, end - start));
                const auto v = ParseHexNumber(item, 2);
                // A comma may close the list, as hand-written files sometimes do.
                if (!v && !(item.empty() && end + 1 >= s.size()))
                    Fail(fLines.Line(), "bad hex byte");
                if (v)
                    data.push_back(static_cast<std::uint8_t>(*v));
                start = end + 1;
            }
            if (!continued)
                break;
            if (!fLines.Next(s))
                Fail(firstLine, "hex value continued past the end");
        }
        return data;
    }

    static std::vector<std::uint8_t> WidenAnsi(const std::vector<std::uint8_t>& bytes) {
        std::vector<std::uint8_t> out;
        out.reserve(bytes.size() * 2);
        for (std::uint8_t b : bytes)
            AppendUtf16Le(out, FromCp1252(b));
        return out;
    }

    void ParseValue(std::u32string_view s, const std::string* keyPath) {
        std::string name;
        if (s.front() == U'@') {
            s.remove_prefix(1);
        } else {
            auto quoted = ParseQuoted(s);
            if (!quoted)
                Fail(fLines.Line(), "unterminated value name");
            name = ToUtf8(quoted->first);
            s = quoted->second;
        }
        s = TrimLeft(s);
        if (s.empty() || s.front() != U'=')
            Fail(fLines.Line(), "expected \"=\" after the value name");
        s = TrimLeft(s.substr(1));
        if (!keyPath)
            Fail(fLines.Line(), "value outside a key");

        std::uint32_t type = REG_NONE;
        std::vector<std::uint8_t> data;
        if (!s.empty() && s.front() == U'"') {
            auto quoted = ParseQuoted(s);
            if (!quoted || !Trim(quoted->second).empty())
                Fail(fLines.Line(), "bad string value");
            type = REG_SZ;
            for (char32_t c : quoted->first)
                AppendUtf16Le(data, c);
            data.push_back(0);
            data.push_back(0);
        } else if (Trim(s) == U"-") {
            fHive.DeleteValue(*keyPath, name);
            return;
        } else if (StartsWithFolded(s, "dword:")) {
            const auto v = ParseHexNumber(Trim(s.substr(6)), 8);
            if (!v)
                Fail(fLines.Line(), "bad dword value");
            type = REG_DWORD;
            data.resize(4);
            platform::Store32LE(data.data(), *v);
        } else if (StartsWithFolded(s, "hex:")) {
            type = REG_BINARY;
            data = ParseHexList(s.substr(4));
        } else if (StartsWithFolded(s, "hex(")) {
            const std::size_t close = s.find(U')');
            const auto t = close == std::u32string_view::npos
                               ? std::nullopt
                               : ParseHexNumber(s.substr(4, close - 4), 8);
            if (!t || close + 1 >= s.size() || s[close + 1] != U':')
                Fail(fLines.Line(), "bad value type");
            type = *t;
            data = ParseHexList(s.substr(close + 2));
            if (fAnsi && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ))
                data = WidenAnsi(data);
        } else {
            Fail(fLines.Line(), "unknown value form");
        }
        fHive.SetValue(*keyPath, name, type, std::move(data));
    }

    THive& fHive;
    TLineReader& fLines;
    bool fAnsi; // REGEDIT4: the string data of hex(1), hex(2) and hex(7) is in the ANSI code page
};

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

const char* RootKeyName(HKEY root) {
    for (const TRootName& r : kRoots)
        if (r.Key == root)
            return r.Name.data();
    return nullptr;
}

bool ReadableAsBinary(std::uint32_t type) {
    return type != REG_SZ && type != REG_EXPAND_SZ && type != REG_DWORD;
}

// ---- THive ----

THive THive::Parse(std::string_view bytes) {
    THive hive;
    std::u32string text;
    bool ansi = false;
    if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFF &&
        static_cast<std::uint8_t>(bytes[1]) == 0xFE) {
        hive.Encoding = TEncoding::Utf16Le;
        text = DecodeUtf16Le(bytes.substr(2));
    } else if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFE &&
               static_cast<std::uint8_t>(bytes[1]) == 0xFF) {
        throw ERegistryException("Registry hive is big-endian UTF-16, which is not supported");
    } else {
        if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
            bytes.remove_prefix(3);
        const std::size_t eol = bytes.find('\n');
        std::string_view first = bytes.substr(0, eol);
        while (!first.empty() &&
               (first.back() == '\r' || first.back() == ' ' || first.back() == '\t'))
            first.remove_suffix(1);
        if (first == kHeaderV4) {
            ansi = true;
            hive.Encoding = TEncoding::Regedit4;
            text.reserve(bytes.size());
            for (char c : bytes)
                text += FromCp1252(static_cast<std::uint8_t>(c));
        } else {
            text = DecodeUtf8(bytes);
        }
    }

    TLineReader lines(text);
    std::u32string_view first;
    lines.Next(first);
    const std::u32string_view header = Trim(first);
    if (header.empty() && text.size() == first.size())
        return hive; // an empty file is an empty registry
    if (header != U"Windows Registry Editor Version 5.00" && header != U"REGEDIT4")
        throw ERegistryException("Not a registry hive: the first line is neither \"" +
                                 std::string(kHeaderV5) + "\" nor \"" + std::string(kHeaderV4) +
                                 "\"");
    TParser(hive, lines, ansi).Run();
    return hive;
}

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

THive::TKey* THive::Find(std::string_view path) {
    const auto canonical = CanonicalPath(path);
    if (!canonical)
        return nullptr;
    const auto it = fIndex.find(Fold(*canonical));
    return it == fIndex.end() ? nullptr : &fKeys[it->second];
}

const THive::TKey* THive::Find(std::string_view path) const {
    return const_cast<THive*>(this)->Find(path);
}

std::optional<std::string> THive::ExistingKeyPath(std::string_view path) const {
    const auto canonical = CanonicalPath(path);
    if (!canonical)
        return std::nullopt;
    const std::string folded = Fold(*canonical);
    if (const auto it = fIndex.find(folded); it != fIndex.end())
        return fKeys[it->second].Path;
    // Named only through a subkey: the folded paths that extend it sort right after it.
    const std::string below = folded + '\\';
    const auto it = fIndex.lower_bound(below);
    if (it != fIndex.end() && it->first.compare(0, below.size(), below) == 0)
        return canonical;
    return std::nullopt;
}

const THive::TValue* THive::FindValue(std::string_view keyPath, std::string_view name) const {
    const TKey* key = Find(keyPath);
    if (!key)
        return nullptr;
    const auto it = key->Values.find(Fold(name));
    return it == key->Values.end() ? nullptr : &it->second;
}

THive::TKey& THive::Add(std::string_view path) {
    const auto canonical = CanonicalPath(path);
    if (!canonical)
        throw ERegistryException("Invalid registry key name \"" + std::string(path) + "\"");
    const std::string folded = Fold(*canonical);
    if (const auto it = fIndex.find(folded); it != fIndex.end())
        return fKeys[it->second];
    fIndex.emplace(folded, fKeys.size());
    fKeys.push_back(TKey{*canonical, {}, false});
    return fKeys.back();
}

void THive::CreateKey(std::string_view path) {
    Add(path);
}

void THive::DeleteKey(std::string_view path) {
    const auto canonical = CanonicalPath(path);
    if (!canonical)
        throw ERegistryException("Invalid registry key name \"" + std::string(path) + "\"");
    const std::string folded = Fold(*canonical);
    // Entries stay in fKeys, marked, so that deleting never shifts the positions in fIndex.
    auto drop = [this](std::map<std::string, std::size_t>::iterator it) {
        TKey& key = fKeys[it->second];
        key.Removed = true;
        key.Values.clear();
        return fIndex.erase(it);
    };
    if (const auto it = fIndex.find(folded); it != fIndex.end())
        drop(it);
    const std::string below = folded + '\\';
    for (auto it = fIndex.lower_bound(below);
         it != fIndex.end() && it->first.compare(0, below.size(), below) == 0;)
        it = drop(it);
}

void THive::SetValue(std::string_view keyPath, std::string_view name, std::uint32_t type,
                     std::vector<std::uint8_t> data) {
    TKey& key = Add(keyPath);
    auto [it, added] = key.Values.try_emplace(Fold(name));
    TValue& value = it->second;
    if (added) {
        value.Name = std::string(name);
        value.Order = fNextOrder++;
    }
    value.Type = type;
    value.Data = std::move(data);
}

void THive::DeleteValue(std::string_view keyPath, std::string_view name) {
    if (TKey* key = Find(keyPath))
        key->Values.erase(Fold(name));
}
