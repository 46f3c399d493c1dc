#include "platform/registry.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kHeaderV5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeaderV4 = "REGEDIT4";
// A hive is a small text file; anything larger is not one of ours and is refused unread.
constexpr std::size_t kMaxHiveSize = 16u << 20;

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
// the five undefined bytes map to themselves, as the platform's conversion does.
constexpr std::array<char16_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t FromCp1252(std::uint8_t b) {
    return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80u] : b;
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

[[noreturn]] void Fail(int line, const std::string& what) {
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
            for (int shift = 0; shift < 32; shift += 8)
                data.push_back(static_cast<std::uint8_t>(*v >> shift));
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
        const std::uint32_t d = v.Data[0] | (v.Data[1] << 8) | (v.Data[2] << 16) |
                                (static_cast<std::uint32_t>(v.Data[3]) << 24);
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

std::string EncodeUtf16Le(std::string_view utf8) {
    const std::u32string cps = DecodeUtf8(utf8);
    std::vector<std::uint8_t> units{0xFF, 0xFE};
    for (char32_t c : cps)
        AppendUtf16Le(units, c);
    return std::string(units.begin(), units.end());
}

std::string ReadHiveFile(const std::string& path) {
    auto failure = [&path](int err) {
        return ERegistryException("Cannot read the registry hive \"" + path +
                                  "\": " + std::strerror(err));
    };
    // Not blocking, so that a named pipe given as the hive is refused below instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return {}; // no hive yet: an empty registry
        throw failure(errno);
    }
    std::string bytes;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = EISDIR;
    } else {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                err = errno;
                break;
            }
            if (n == 0)
                break;
            if (bytes.size() + static_cast<std::size_t>(n) > kMaxHiveSize) {
                err = EFBIG;
                break;
            }
            bytes.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (err != 0)
        throw failure(err);
    return bytes;
}

const char* RootName(HKEY root) {
    for (const TRootName& r : kRoots)
        if (r.Key == root)
            return r.Name.data();
    return nullptr;
}

bool ReadableAsBinary(std::uint32_t type) {
    return type != REG_SZ && type != REG_EXPAND_SZ && type != REG_DWORD;
}

} // namespace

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

// ---- TRegistry ----

TRegistry::TRegistry() : TRegistry(ActiveHivePath()) {}

TRegistry::TRegistry(const std::string& hivePath)
    : fHive(hivePath.empty() ? THive() : THive::Parse(ReadHiveFile(hivePath))) {}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(HKEY root) {
    CloseKey();
    fRootKey = root;
}

std::string TRegistry::Resolve(const std::string& key) const {
    const char* root = RootName(fRootKey);
    if (!root)
        return {};
    std::string path = root;
    if (!key.empty() && key.front() == '\\') {
        path += key;
    } else {
        if (fKeyOpen && !fCurrentPath.empty())
            path += '\\' + fCurrentPath;
        if (!key.empty())
            path += '\\' + key;
    }
    return path;
}

bool TRegistry::KeyExists(const std::string& key) const {
    const std::string path = Resolve(key);
    return !path.empty() && fHive.ExistingKeyPath(path).has_value();
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    const std::string path = Resolve(key);
    const auto found = path.empty() ? std::nullopt : fHive.ExistingKeyPath(path);
    if (!found)
        return false;
    const std::size_t cut = found->find('\\');
    fCurrentPath = cut == std::string::npos ? std::string() : found->substr(cut + 1);
    fKeyOpen = true;
    return true;
}

void TRegistry::CloseKey() {
    fKeyOpen = false;
    fCurrentPath.clear();
}

const THive::TValue* TRegistry::Find(const std::string& name) const {
    return fKeyOpen ? fHive.FindValue(Resolve({}), name) : nullptr;
}

bool TRegistry::ValueExists(const std::string& name) const {
    return Find(name) != nullptr;
}

int TRegistry::GetDataSize(const std::string& name) const {
    const THive::TValue* v = Find(name);
    return v ? static_cast<int>(v->Data.size()) : -1;
}

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int bufSize) const {
    const THive::TValue* v = Find(name);
    if (!v)
        return 0;
    const auto size = static_cast<int>(v->Data.size());
    if (!ReadableAsBinary(v->Type) || size > bufSize || (size > 0 && !buffer))
        throw ERegistryException("Invalid data type for '" + name + "'");
    if (size > 0)
        std::memcpy(buffer, v->Data.data(), v->Data.size());
    return size;
}

// ---- Where the hive lives ----

std::string DefaultHivePath() {
    constexpr std::string_view tail = "/ormalin-demo/registry.reg";
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::string(state) + std::string(tail);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/state" + std::string(tail);
    return {};
}

std::string ActiveHivePath() {
    if (const char* named = std::getenv("ORMALIN_REGISTRY_HIVE"); named && named[0] != '\0')
        return named;
    return DefaultHivePath();
}

// ---- Seed upkeep ----

namespace {

constexpr std::string_view kSeedKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\RNG";
constexpr std::string_view kSeedName = "Seed";
constexpr std::size_t kSeedSize = 80;
// The platform renews its seed from time to time; once a day keeps starts on the same day alike.
constexpr auto kSeedLifetime = std::chrono::hours(24);

bool MakeFolders(const std::string& dir) {
    std::size_t pos = 1;
    for (;;) {
        pos = dir.find('/', pos);
        const std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (pos == std::string::npos)
            break;
        ++pos;
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Temp file beside the hive, then rename over it: readers see the old file or the new one,
// never a part of either.
bool ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    const std::string dir = path.substr(0, slash);
    if (!MakeFolders(dir))
        return false;
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

} // namespace

bool KeepRegistrySeed() noexcept {
    try {
        if (const char* named = std::getenv("ORMALIN_REGISTRY_HIVE"); named && named[0] != '\0')
            return false;
        const std::string path = DefaultHivePath();
        if (path.empty())
            return false;
        THive hive = THive::Parse(ReadHiveFile(path));

        struct stat st {};
        const bool exists = ::stat(path.c_str(), &st) == 0;
        const THive::TValue* seed = hive.FindValue(kSeedKey, kSeedName);
        if (exists && seed && seed->Data.size() == kSeedSize && ReadableAsBinary(seed->Type)) {
            const auto written = std::chrono::system_clock::from_time_t(st.st_mtime);
            const auto age = std::chrono::system_clock::now() - written;
            // A date far ahead (a clock set back) counts as stale too, or it would never renew.
            if (age < kSeedLifetime && age > -kSeedLifetime)
                return false;
        }

        std::vector<std::uint8_t> fresh(kSeedSize);
        if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1)
            return false;
        hive.SetValue(kSeedKey, kSeedName, REG_BINARY, std::move(fresh));
        const mode_t mode = exists ? (st.st_mode & 0777) : 0600;
        return ReplaceFile(path, hive.Serialize(), mode);
    } catch (...) {
        // A damaged or unreadable hive is left for the user to see through the reader's errors.
        return false;
    }
}
