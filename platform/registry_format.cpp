#include "platform/registry_format.h"

#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/registry_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

using registry_text::AppendUtf16Le;
using registry_text::AppendUtf8;
using registry_text::DecodeUtf8;
using registry_text::EncodeUtf16Le;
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

// REGEDIT4 files are in the ANSI code page.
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

// A quoted name or string starting at s[0] == '"'; gives the rest after the closing quote, and
// the text into *text unless that is null. Only \\ and \" are escapes in the export format; any
// other backslash stands.
std::optional<std::u32string_view> ParseQuoted(std::u32string_view s, std::u32string* text) {
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char32_t c = s[i];
        if (c == U'"')
            return s.substr(i + 1);
        if (c == U'\\' && i + 1 < s.size() && (s[i + 1] == U'\\' || s[i + 1] == U'"'))
            ++i;
        if (text)
            *text += s[i];
    }
    return std::nullopt;
}

// How a hive source is named in its errors.
std::string Subject(const THiveSource& source) {
    const std::string name = source.Name();
    return name.empty() ? "Registry hive" : "Registry hive \"" + name + "\"";
}

// Decodes a hive's bytes into lines, a piece of the source at a time: a line ends at LF, and a CR
// before it stays in the line for the parser's trimming. Knows where each line lies in the
// source, so that a line can be replaced in place.
class TLineReader {
public:
    explicit TLineReader(const THiveSource& source)
        : fSource(source), fSize(source.Size()),
          fBuffer(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, fSize)) + 8) {
        Detect();
    }

    const THiveForm& Form() const { return fForm; }
    bool Ansi() const { return fMode == TMode::Ansi; }

    // The next line without its LF; false after the last. The view lasts until the next call.
    bool Next(std::u32string_view& line) {
        if (fDone)
            return false;
        fText.clear();
        ++fLine;
        fLineBegin = fBase + fPos;
        bool ended = false;
        switch (fMode) {
        case TMode::Utf16:
            ended = ReadUtf16();
            break;
        case TMode::Utf8:
            ended = ReadUtf8();
            break;
        case TMode::Ansi:
            ended = ReadAnsi();
            break;
        }
        if (!ended) {
            fDone = true;
            fLineEnd = fBase + fPos;
        }
        fLastEndedByBreak = ended;
        if (fLine == 1)
            fFirstLineCrLf = !ended || (!fText.empty() && fText.back() == U'\r');
        line = fText;
        return true;
    }

    int Line() const { return fLine; }
    std::string Name() const { return fSource.Name(); }
    // Whether the first line ended in CR LF (or with the text): the hive's own line break.
    bool FirstLineCrLf() const { return fFirstLineCrLf; }
    bool LastLineEndedByBreak() const { return fLastEndedByBreak; }
    std::uint64_t LineBegin() const { return fLineBegin; }
    // Just past the line, before its CR LF or LF.
    std::uint64_t LineEndTrimmed() const {
        const bool cr = !fText.empty() && fText.back() == U'\r';
        return fLineEnd - (cr ? (fMode == TMode::Utf16 ? 2 : 1) : 0);
    }

    [[noreturn]] void Fail(int line, const std::string& what) const {
        throw EHiveDamaged(Subject(fSource) + " line " + std::to_string(line) + ": " + what);
    }

private:
    enum class TMode { Utf8, Utf16, Ansi };
    static constexpr std::size_t kPiece = 1u << 20;

    void Detect() {
        char head[3] = {};
        const std::size_t got = fSource.ReadAt(0, head, std::min<std::uint64_t>(3, fSize));
        const auto b = [&head](int i) { return static_cast<std::uint8_t>(head[i]); };
        std::uint64_t start = 0;
        if (got >= 2 && b(0) == 0xFF && b(1) == 0xFE) {
            if ((fSize - 2) % 2 != 0)
                throw EHiveDamaged(Subject(fSource) + " is not whole UTF-16 text (odd length)");
            fMode = TMode::Utf16;
            fForm.Encoding = THive::TEncoding::Utf16Le;
            start = 2;
        } else if (got >= 2 && b(0) == 0xFE && b(1) == 0xFF) {
            throw EHiveDamaged(Subject(fSource) + " is big-endian UTF-16, which is not supported");
        } else {
            if (got == 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
                start = 3;
                fForm.Utf8Bom = true;
            }
            if (FirstLineIsRegedit4(start)) {
                fMode = TMode::Ansi;
                fForm.Encoding = THive::TEncoding::Regedit4;
            }
        }
        fBase = start;
    }

    // Whether the first line, as bytes, is "REGEDIT4" with only blanks or CR after it: such a
    // file's text is in the ANSI code page, not UTF-8.
    bool FirstLineIsRegedit4(std::uint64_t start) const {
        char piece[4096];
        std::size_t matched = 0;
        for (std::uint64_t at = start; at < fSize;) {
            const std::size_t got = fSource.ReadAt(
                at, piece,
                static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, fSize - at)));
            if (got == 0)
                break;
            for (std::size_t i = 0; i < got; ++i) {
                const char c = piece[i];
                if (matched < kHeaderV4.size()) {
                    if (c != kHeaderV4[matched++])
                        return false;
                } else if (c == '\n') {
                    return true;
                } else if (c != '\r' && c != ' ' && c != '\t') {
                    return false;
                }
            }
            at += got;
        }
        return matched == kHeaderV4.size();
    }

    // Keeps the unread bytes and reads more behind them; whether at least need bytes are there.
    bool Fill(std::size_t need) {
        const std::size_t left = fLength - fPos;
        if (left >= need)
            return true;
        std::memmove(fBuffer.data(), fBuffer.data() + fPos, left);
        fBase += fPos;
        fPos = 0;
        fLength = left;
        while (fLength < need && fBase + fLength < fSize) {
            const auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>(fBuffer.size() - fLength, fSize - fBase - fLength));
            const std::size_t got = fSource.ReadAt(fBase + fLength, fBuffer.data() + fLength, want);
            if (got == 0)
                break;
            fLength += got;
        }
        return fLength >= need;
    }

    const std::uint8_t* Bytes() const {
        return reinterpret_cast<const std::uint8_t*>(fBuffer.data());
    }

    // Each reader decodes up to the line's LF and returns true, or to the end and returns false.
    bool ReadUtf16() {
        for (;;) {
            if (!Fill(2)) {
                if (fLength - fPos == 1)
                    throw EHiveDamaged(Subject(fSource) + " is not whole UTF-16 text (odd length)");
                return false;
            }
            const std::uint8_t* b = Bytes();
            while (fPos + 2 <= fLength) {
                // The run of plain units up to the next LF or surrogate, in one go: an export
                // of a whole registry is hundreds of MB of them.
                const std::size_t stop = fPos + ((fLength - fPos) & ~std::size_t{1});
                std::size_t i = fPos;
                while (i < stop) {
                    const auto unit = static_cast<char32_t>(b[i] | (b[i + 1] << 8));
                    if (unit == U'\n' || (unit >= 0xD800 && unit <= 0xDFFF))
                        break;
                    i += 2;
                }
                const std::size_t had = fText.size();
                fText.resize(had + (i - fPos) / 2);
                char32_t* out = fText.data() + had;
                for (std::size_t k = fPos; k < i; k += 2)
                    *out++ = static_cast<char32_t>(b[k] | (b[k + 1] << 8));
                fPos = i;
                if (fPos + 2 > fLength)
                    break;
                const auto u = static_cast<char32_t>(b[fPos] | (b[fPos + 1] << 8));
                if (u == U'\n') {
                    fLineEnd = fBase + fPos;
                    fPos += 2;
                    return true;
                }
                if (u >= 0xDC00)
                    Fail(fLine, "invalid UTF-16");
                if (fPos + 4 > fLength) {
                    if (!Fill(4))
                        Fail(fLine, "invalid UTF-16");
                    b = Bytes();
                }
                const auto low = static_cast<char32_t>(b[fPos + 2] | (b[fPos + 3] << 8));
                if (low < 0xDC00 || low > 0xDFFF)
                    Fail(fLine, "invalid UTF-16");
                fText += 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                fPos += 4;
            }
        }
    }

    bool ReadUtf8() {
        for (;;) {
            if (!Fill(1))
                return false;
            const std::uint8_t* b = Bytes();
            while (fPos < fLength) {
                const std::uint8_t b0 = b[fPos];
                if (b0 < 0x80) {
                    ++fPos;
                    if (b0 == '\n') {
                        fLineEnd = fBase + fPos - 1;
                        return true;
                    }
                    fText += b0;
                    continue;
                }
                const std::size_t length = registry_text::Utf8SequenceLength(b0);
                if (length == 0)
                    Fail(fLine, "invalid UTF-8");
                if (fPos + length > fLength) {
                    if (!Fill(length))
                        Fail(fLine, "invalid UTF-8");
                    b = Bytes();
                }
                const auto cp = registry_text::DecodeUtf8Sequence(b + fPos, length);
                if (!cp)
                    Fail(fLine, "invalid UTF-8");
                fText += *cp;
                fPos += length;
            }
        }
    }

    bool ReadAnsi() {
        for (;;) {
            if (!Fill(1))
                return false;
            const std::uint8_t* b = Bytes();
            while (fPos < fLength) {
                const std::uint8_t c = b[fPos++];
                if (c == '\n') {
                    fLineEnd = fBase + fPos - 1;
                    return true;
                }
                fText += FromCp1252(c);
            }
        }
    }

    const THiveSource& fSource;
    const std::uint64_t fSize;
    std::vector<char> fBuffer;
    std::size_t fPos = 0;    // next byte in fBuffer
    std::size_t fLength = 0; // bytes in fBuffer
    std::uint64_t fBase = 0; // source offset of fBuffer[0]
    TMode fMode = TMode::Utf8;
    THiveForm fForm;
    std::u32string fText;
    int fLine = 0;
    bool fDone = false;
    bool fLastEndedByBreak = false;
    bool fFirstLineCrLf = true;
    std::uint64_t fLineBegin = 0;
    std::uint64_t fLineEnd = 0;
};

// What the lines of a hive do, in file order. Paths are canonical.
class THiveSink {
public:
    virtual ~THiveSink() = default;
    // A key line; returns whether the values that follow are wanted (others are only checked).
    virtual bool OnKey(const std::string& path) = 0;
    virtual void OnDeleteKey(const std::string& path) = 0;
    virtual void OnValue(const std::string& keyPath, const std::string& name, std::uint32_t type,
                         std::vector<std::uint8_t> data, THiveKey::TSpan span) = 0;
    virtual void OnDeleteValue(const std::string& keyPath, const std::string& name) = 0;
};

class TParser {
public:
    TParser(TLineReader& lines, THiveSink& sink)
        : fLines(lines), fSink(sink), fAnsi(lines.Ansi()) {}

    // Returns false for an empty hive (no header and nothing else).
    bool Run() {
        std::u32string_view first;
        fLines.Next(first);
        const std::u32string_view header = Trim(first);
        if (header.empty() && !fLines.LastLineEndedByBreak())
            return false; // an empty file is an empty registry
        if (header != U"Windows Registry Editor Version 5.00" && header != U"REGEDIT4") {
            const std::string name = fLines.Name();
            throw EHiveDamaged("Not a registry hive: the first line " +
                               (name.empty() ? std::string() : "of \"" + name + "\" ") +
                               "is neither \"" + std::string(kHeaderV5) + "\" nor \"" +
                               std::string(kHeaderV4) + "\"");
        }
        std::optional<std::string> key;
        bool wanted = false;
        std::u32string_view raw;
        while (fLines.Next(raw)) {
            const std::u32string_view line = Trim(raw);
            if (line.empty() || line.front() == U';')
                continue;
            if (line.front() == U'[') {
                if (line.back() != U']' || line.size() < 2)
                    fLines.Fail(fLines.Line(), "unterminated key name");
                std::u32string_view inner = line.substr(1, line.size() - 2);
                const bool remove = !inner.empty() && inner.front() == U'-';
                if (remove)
                    inner.remove_prefix(1);
                auto path = CanonicalPath(ToUtf8(inner));
                if (!path)
                    fLines.Fail(fLines.Line(), "bad key name");
                if (remove) {
                    fSink.OnDeleteKey(*path);
                    key.reset();
                } else {
                    wanted = fSink.OnKey(*path);
                    key = std::move(path);
                }
                continue;
            }
            if (line.front() == U'"' || line.front() == U'@') {
                ParseValue(line, key ? &*key : nullptr, wanted);
                continue;
            }
            fLines.Fail(fLines.Line(), "unexpected text");
        }
        return true;
    }

private:
    // Comma-separated bytes, continued over lines that end in "\"; into *data unless it is null.
    void ParseHexList(std::u32string_view s, std::vector<std::uint8_t>* data) {
        const int firstLine = fLines.Line();
        for (;;) {
            s = Trim(s);
            bool continued = false;
            if (!s.empty() && s.back() == U'\\') {
                continued = true;
                s.remove_suffix(1);
            }
            std::size_t start = FastHexBytes(s, data) ? s.size() : 0;
            while (start < s.size()) {
                const std::size_t end = std::min(s.find(U',', start), s.size());
                const std::u32string_view item = Trim(s.substr(start, end - start));
                const auto v = ParseHexNumber(item, 2);
                // A comma may close the list, as hand-written files sometimes do.
                if (!v && !(item.empty() && end + 1 >= s.size()))
                    fLines.Fail(fLines.Line(), "bad hex byte");
                if (v && data)
                    data->push_back(static_cast<std::uint8_t>(*v));
                start = end + 1;
            }
            if (!continued)
                break;
            if (!fLines.Next(s))
                fLines.Fail(firstLine, "hex value continued past the end");
        }
    }

    // The form exports write, two digits a byte and a comma between, read without splitting the
    // line into items: whole exports are mostly this. Anything else (blanks, one-digit bytes,
    // errors) is left to the general reading above; false then, and *data as it was.
    static bool FastHexBytes(std::u32string_view s, std::vector<std::uint8_t>* data) {
        const std::size_t had = data ? data->size() : 0;
        for (std::size_t i = 0; i < s.size();) {
            const int high = i + 1 < s.size() ? HexDigit(s[i]) : -1;
            const int low = high < 0 ? -1 : HexDigit(s[i + 1]);
            if (low < 0 || (i + 2 < s.size() && s[i + 2] != U',')) {
                if (data)
                    data->resize(had);
                return false;
            }
            if (data)
                data->push_back(static_cast<std::uint8_t>(high << 4 | low));
            i += 3;
        }
        return true;
    }

    static std::vector<std::uint8_t> WidenAnsi(const std::vector<std::uint8_t>& bytes) {
        std::vector<std::uint8_t> out;
        out.reserve(bytes.size() * 2);
        for (std::uint8_t b : bytes)
            AppendUtf16Le(out, FromCp1252(b));
        return out;
    }

    void ParseValue(std::u32string_view s, const std::string* keyPath, bool wanted) {
        const std::uint64_t begin = fLines.LineBegin();
        std::u32string quoted;
        std::string name;
        if (s.front() == U'@') {
            s.remove_prefix(1);
        } else {
            const auto rest = ParseQuoted(s, wanted ? &quoted : nullptr);
            if (!rest)
                fLines.Fail(fLines.Line(), "unterminated value name");
            name = ToUtf8(quoted);
            s = *rest;
        }
        s = TrimLeft(s);
        if (s.empty() || s.front() != U'=')
            fLines.Fail(fLines.Line(), "expected \"=\" after the value name");
        s = TrimLeft(s.substr(1));
        if (!keyPath)
            fLines.Fail(fLines.Line(), "value outside a key");

        std::uint32_t type = REG_NONE;
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t>* keep = wanted ? &data : nullptr;
        if (!s.empty() && s.front() == U'"') {
            quoted.clear();
            const auto rest = ParseQuoted(s, wanted ? &quoted : nullptr);
            if (!rest || !Trim(*rest).empty())
                fLines.Fail(fLines.Line(), "bad string value");
            type = REG_SZ;
            if (wanted) {
                for (char32_t c : quoted)
                    AppendUtf16Le(data, c);
                data.push_back(0);
                data.push_back(0);
            }
        } else if (Trim(s) == U"-") {
            if (wanted)
                fSink.OnDeleteValue(*keyPath, name);
            return;
        } else if (StartsWithFolded(s, "dword:")) {
            const auto v = ParseHexNumber(Trim(s.substr(6)), 8);
            if (!v)
                fLines.Fail(fLines.Line(), "bad dword value");
            type = REG_DWORD;
            data.resize(4);
            platform::Store32LE(data.data(), *v);
        } else if (StartsWithFolded(s, "hex:")) {
            type = REG_BINARY;
            ParseHexList(s.substr(4), keep);
        } else if (StartsWithFolded(s, "hex(")) {
            const std::size_t close = s.find(U')');
            const auto t = close == std::u32string_view::npos
                               ? std::nullopt
                               : ParseHexNumber(s.substr(4, close - 4), 8);
            if (!t || close + 1 >= s.size() || s[close + 1] != U':')
                fLines.Fail(fLines.Line(), "bad value type");
            type = *t;
            ParseHexList(s.substr(close + 2), keep);
            if (wanted && fAnsi &&
                (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ))
                data = WidenAnsi(data);
        } else {
            fLines.Fail(fLines.Line(), "unknown value form");
        }
        if (wanted)
            fSink.OnValue(*keyPath, name, type, std::move(data),
                          THiveKey::TSpan{begin, fLines.LineEndTrimmed()});
    }

    TLineReader& fLines;
    THiveSink& fSink;
    bool fAnsi; // REGEDIT4: the string data of hex(1), hex(2) and hex(7) is in the ANSI code page
};

// Every line into a whole hive.
class THiveBuilder : public THiveSink {
public:
    explicit THiveBuilder(THive& hive) : fHive(hive) {}
    bool OnKey(const std::string& path) override {
        fHive.CreateKey(path);
        return true;
    }
    void OnDeleteKey(const std::string& path) override { fHive.DeleteKey(path); }
    void OnValue(const std::string& keyPath, const std::string& name, std::uint32_t type,
                 std::vector<std::uint8_t> data, THiveKey::TSpan) override {
        fHive.SetValue(keyPath, name, type, std::move(data));
    }
    void OnDeleteValue(const std::string& keyPath, const std::string& name) override {
        fHive.DeleteValue(keyPath, name);
    }

private:
    THive& fHive;
};

bool IsAtOrBelow(std::string_view folded, std::string_view ancestor) {
    return folded.size() >= ancestor.size() && folded.compare(0, ancestor.size(), ancestor) == 0 &&
           (folded.size() == ancestor.size() || folded[ancestor.size()] == '\\');
}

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

// Follows one key through the lines of a hive: the key itself as a hive of one key would hold
// it, and whether any key below it is left at the end. The last key made below it stands for
// them all until a deletion takes it; the deletions below are kept (they are few in any real
// file), so that a second pass can then look for a key that outlived them.
class TKeyProbe : public THiveSink {
public:
    TKeyProbe(THiveKey& result, std::string folded) : fResult(result), fWant(std::move(folded)) {}

    bool OnKey(const std::string& path) override {
        ++fOrdinal;
        const std::string folded = Fold(path);
        if (folded == fWant) {
            if (fSecondPass)
                return false;
            fResult.fKey.CreateKey(path);
            return true;
        }
        if (IsAtOrBelow(folded, fWant)) {
            if (fSecondPass) {
                fFoundBelow = fFoundBelow || Survives(folded);
            } else {
                fWitness = folded;
            }
        }
        return false;
    }

    void OnDeleteKey(const std::string& path) override {
        ++fOrdinal;
        if (fSecondPass)
            return;
        const std::string folded = Fold(path);
        if (IsAtOrBelow(fWant, folded)) {
            // The key and all below it go.
            fResult.fKey.DeleteKey(fResult.fPath);
            fResult.fSpans.clear();
            fWitness.reset();
            fUncertain = false;
            fDeletedBelow.clear();
            fLastReset = fOrdinal;
        } else if (IsAtOrBelow(folded, fWant)) {
            fDeletedBelow[folded] = fOrdinal;
            if (fWitness && IsAtOrBelow(*fWitness, folded)) {
                fWitness.reset();
                fUncertain = true;
            }
        }
    }

    void OnValue(const std::string& keyPath, const std::string& name, std::uint32_t type,
                 std::vector<std::uint8_t> data, THiveKey::TSpan span) override {
        if (fSecondPass)
            return;
        fResult.fKey.SetValue(keyPath, name, type, std::move(data));
        fResult.fSpans[Fold(name)] = span;
    }

    void OnDeleteValue(const std::string& keyPath, const std::string& name) override {
        if (fSecondPass)
            return;
        fResult.fKey.DeleteValue(keyPath, name);
        fResult.fSpans.erase(Fold(name));
    }

    // After the first pass: whether a key below is known to be left, or a second pass must say.
    bool KnownBelow() const { return fWitness.has_value(); }
    bool NeedsSecondPass() const { return !fWitness && fUncertain; }
    void StartSecondPass() {
        fSecondPass = true;
        fOrdinal = 0;
    }
    bool FoundBelow() const { return fFoundBelow; }

private:
    // Whether the key made at the current ordinal is left at the end of the first pass.
    bool Survives(const std::string& folded) const {
        if (fOrdinal <= fLastReset)
            return false;
        for (std::size_t cut = fWant.size(); cut != std::string::npos;
             cut = folded.find('\\', cut + 1)) {
            const auto it = fDeletedBelow.find(folded.substr(0, cut));
            if (it != fDeletedBelow.end() && it->second > fOrdinal)
                return false;
        }
        const auto it = fDeletedBelow.find(folded);
        return it == fDeletedBelow.end() || it->second < fOrdinal;
    }

    THiveKey& fResult;
    const std::string fWant;
    std::uint64_t fOrdinal = 0;
    std::optional<std::string> fWitness;
    bool fUncertain = false;
    std::map<std::string, std::uint64_t> fDeletedBelow;
    std::uint64_t fLastReset = 0;
    bool fSecondPass = false;
    bool fFoundBelow = false;
};

std::optional<std::string> CanonicalKeyPath(std::string_view path) {
    return CanonicalPath(path);
}

std::optional<std::string> FoldedKeyPath(std::string_view path) {
    auto canonical = CanonicalPath(path);
    if (canonical)
        canonical = Fold(*canonical);
    return canonical;
}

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

std::size_t TMemoryHiveSource::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const {
    if (offset >= fBytes.size())
        return 0;
    const std::size_t n = std::min<std::uint64_t>(size, fBytes.size() - offset);
    std::memcpy(buffer, fBytes.data() + offset, n);
    return n;
}

THive THive::Parse(std::string_view bytes) {
    return Read(TMemoryHiveSource(bytes));
}

THive THive::Read(const THiveSource& source) {
    THive hive;
    TLineReader lines(source);
    hive.Encoding = lines.Form().Encoding;
    THiveBuilder builder(hive);
    TParser(lines, builder).Run();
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

// ---- THiveKey ----

THiveKey THiveKey::Read(const THiveSource& source, std::string_view path) {
    THiveKey result;
    const auto canonical = CanonicalPath(path);
    if (!canonical)
        return result; // names no key
    result.fPath = *canonical;
    TKeyProbe probe(result, Fold(*canonical));
    {
        TLineReader lines(source);
        result.fForm = lines.Form();
        result.fForm.Empty = !TParser(lines, probe).Run();
        result.fForm.CrLf = lines.FirstLineCrLf();
    }
    if (auto stored = result.fKey.ExistingKeyPath(*canonical)) {
        result.fExisting = std::move(stored);
        result.fNamed = true;
    } else if (probe.KnownBelow()) {
        result.fExisting = *canonical;
    } else if (probe.NeedsSecondPass()) {
        probe.StartSecondPass();
        TLineReader lines(source);
        TParser(lines, probe).Run();
        if (probe.FoundBelow())
            result.fExisting = *canonical;
    }
    return result;
}

const THive::TValue* THiveKey::FindValue(std::string_view name) const {
    return fExisting ? fKey.FindValue(fPath, name) : nullptr;
}

std::optional<THiveKey::TSpan> THiveKey::ValueSpan(std::string_view name) const {
    const auto it = fSpans.find(Fold(name));
    if (it == fSpans.end() || !FindValue(name))
        return std::nullopt;
    return it->second;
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
