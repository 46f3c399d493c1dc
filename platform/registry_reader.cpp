#include "platform/registry_format.h"

#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/internal/registry_parts.h"
#include "platform/registry_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

namespace registry_format_detail {

namespace {

using registry_text::AppendUtf16Le;
using registry_text::AppendUtf8;
using registry_text::DecodeUtf8;
using registry_text::EncodeUtf16Le;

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

} // namespace

std::string Fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

namespace {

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

int HexDigit(char32_t c) {
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A' + 10);
    return -1;
}

} // namespace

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

namespace {

// How a hive source is named in its errors.
std::string Subject(const THiveSource& source) {
    const std::string name = source.Name();
    return name.empty() ? "Registry hive" : "Registry hive \"" + name + "\"";
}

// Decodes a hive's bytes and splits them into lines, a piece of the source at a time: a line ends
// at LF, and a CR before it is the line's last character, for the parser's trimming. Of a line it
// holds only the next few thousand characters, decoded in one go, so that a line of any length
// (a comment of gigabytes) costs no more memory than a short one; the parser keeps what it needs.
// Knows where each line lies in the source, so that a line can be replaced in place.
class TLineReader {
public:
    // What Peek and Take give at the end of a line.
    static constexpr char32_t kEnd = 0xFFFFFFFF;

    explicit TLineReader(const THiveSource& source)
        : fSource(source), fSize(source.Size()),
          fBuffer(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, fSize)) + 8),
          fChars(kWindow) {
        Detect();
    }

    const THiveForm& Form() const { return fForm; }
    bool Ansi() const { return fMode == TMode::Ansi; }

    // Starts the next line, passing over what is left of the current one (whose text is still
    // checked); false after the last. An empty text is one empty line.
    bool NextLine() {
        if (fLine > 0)
            while (Refill() != kEnd) {
            }
        if (fDone)
            return false;
        ++fLine;
        fLineBegin = fBase + fPos;
        fCount = 0;
        fAt = 0;
        fEnded = false;
        fLast = 0;
        return true;
    }

    // The line's next character, or kEnd at its end; Take also moves past it.
    char32_t Peek() { return fAt < fCount ? fChars[fAt] : Refill(); }
    char32_t Take() {
        const char32_t c = Peek();
        fAt += c != kEnd;
        return c;
    }

    // The characters decoded ahead, empty when Peek must decode more; Skip passes over n of them.
    std::u32string_view Ahead() const {
        return std::u32string_view(fChars.data() + fAt, fCount - fAt);
    }
    void Skip(std::size_t n) { fAt += n; }

    int Line() const { return fLine; }
    std::string Name() const { return fSource.Name(); }
    // Whether the first line ended in CR LF (or with the text): the hive's own line break.
    bool FirstLineCrLf() const { return fFirstLineCrLf; }
    bool LastLineEndedByBreak() const { return fLastEndedByBreak; }
    std::uint64_t LineBegin() const { return fLineBegin; }
    // Once the line is read to its end: just past it, before its CR LF or LF.
    std::uint64_t LineEndTrimmed() const {
        return fLineEnd - (fLast == U'\r' ? (fMode == TMode::Utf16 ? 2 : 1) : 0);
    }

    [[noreturn]] void Fail(int line, const std::string& what) const {
        throw EHiveDamaged(Subject(fSource) + " line " + std::to_string(line) + ": " + what);
    }

private:
    enum class TMode { Utf8, Utf16, Ansi };
    static constexpr std::size_t kPiece = 1u << 20;
    static constexpr std::size_t kWindow = 4096; // characters of a line decoded at a time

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

    // Decodes the line's next characters in place of those taken; the first of them, or kEnd.
    // Kept out of Peek, so that Peek stays small enough to be inlined everywhere.
    [[gnu::noinline]] char32_t Refill() {
        fCount = 0;
        fAt = 0;
        if (fEnded)
            return kEnd;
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
        if (fCount > 0)
            fLast = fChars[fCount - 1];
        if (fCount < kWindow || ended) {
            // The line's end was reached: at its LF, or with the text.
            fEnded = true;
            fLastEndedByBreak = ended;
            if (!ended) {
                fDone = true;
                fLineEnd = fBase + fPos;
            }
            if (fLine == 1)
                fFirstLineCrLf = !ended || fLast == U'\r';
        }
        return fCount == 0 ? kEnd : fChars[0];
    }

    // Each reader decodes up to the line's LF and returns true, or to the end of the text or of
    // the window and returns false.
    bool ReadUtf16() {
        for (;;) {
            if (fCount == kWindow)
                return false;
            if (!Fill(2)) {
                if (fLength - fPos == 1)
                    throw EHiveDamaged(Subject(fSource) + " is not whole UTF-16 text (odd length)");
                return false;
            }
            const std::uint8_t* b = Bytes();
            // The run of plain units up to the next LF or surrogate, in one go: an export of a
            // whole registry is hundreds of MB of them.
            const std::size_t room = kWindow - fCount;
            const std::size_t stop = fPos + std::min((fLength - fPos) & ~std::size_t{1}, room * 2);
            std::size_t i = fPos;
            while (i < stop) {
                const auto unit = static_cast<char32_t>(b[i] | (b[i + 1] << 8));
                if (unit == U'\n' || (unit >= 0xD800 && unit <= 0xDFFF))
                    break;
                i += 2;
            }
            char32_t* out = fChars.data() + fCount;
            for (std::size_t k = fPos; k < i; k += 2)
                *out++ = static_cast<char32_t>(b[k] | (b[k + 1] << 8));
            fCount += (i - fPos) / 2;
            fPos = i;
            if (i == stop)
                continue;
            const auto u = static_cast<char32_t>(b[fPos] | (b[fPos + 1] << 8));
            if (u == U'\n') {
                fLineEnd = fBase + fPos;
                fPos += 2;
                return true;
            }
            if (u >= 0xDC00 || !Fill(4))
                Fail(fLine, "invalid UTF-16");
            b = Bytes();
            const auto low = static_cast<char32_t>(b[fPos + 2] | (b[fPos + 3] << 8));
            if (low < 0xDC00 || low > 0xDFFF)
                Fail(fLine, "invalid UTF-16");
            fChars[fCount++] = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            fPos += 4;
        }
    }

    bool ReadUtf8() {
        for (;;) {
            if (!Fill(1))
                return false;
            const std::uint8_t* b = Bytes();
            while (fPos < fLength) {
                // The run of ASCII up to the next LF, in one go.
                const std::size_t stop = std::min(fLength, fPos + (kWindow - fCount));
                while (fPos < stop && b[fPos] < 0x80 && b[fPos] != '\n')
                    fChars[fCount++] = b[fPos++];
                if (fCount == kWindow)
                    return false;
                if (fPos == fLength)
                    break;
                const std::uint8_t b0 = b[fPos];
                if (b0 == '\n') {
                    fLineEnd = fBase + fPos++;
                    return true;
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
                fChars[fCount++] = *cp;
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
                if (fCount == kWindow)
                    return false;
                const std::uint8_t c = b[fPos++];
                if (c == '\n') {
                    fLineEnd = fBase + fPos - 1;
                    return true;
                }
                fChars[fCount++] = FromCp1252(c);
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
    std::vector<char32_t> fChars; // the line's characters decoded and not yet passed
    std::size_t fCount = 0;       // how many fChars holds
    std::size_t fAt = 0;          // the next of them
    bool fEnded = false;          // fChars holds the line's last characters
    int fLine = 0;
    bool fDone = false;
    char32_t fLast = 0; // the line's last character decoded
    bool fLastEndedByBreak = false;
    bool fFirstLineCrLf = true;
    std::uint64_t fLineBegin = 0;
    std::uint64_t fLineEnd = 0;
};

// Reads the lines as they are decoded, keeping only what a wanted value holds (its name and data)
// and the key lines, never a whole line: blanks, comments and the values of keys not wanted cost
// nothing however long they are. A line is read as if trimmed of blanks at its start and of
// blanks and CRs at its end.
class TParser {
public:
    TParser(TLineReader& lines, THiveSink& sink)
        : fLines(lines), fSink(sink), fAnsi(lines.Ansi()) {}

    // Returns false for an empty hive (no header and nothing else).
    bool Run() {
        fLines.NextLine();
        // Enough of the first line to tell a header from anything else.
        constexpr std::size_t kKept = 64;
        std::string header;
        bool longer = false;
        SkipBlanks();
        for (char32_t c = Take(); c != kEnd; c = Take()) {
            if (header.size() < kKept)
                AppendUtf8(header, c);
            else if (!IsBlankOrCr(c))
                longer = true;
        }
        TrimRight(header);
        if (header.empty() && !fLines.LastLineEndedByBreak())
            return false; // an empty file is an empty registry
        if (longer || (header != kHeaderV5 && header != kHeaderV4)) {
            const std::string name = fLines.Name();
            throw EHiveDamaged("Not a registry hive: the first line " +
                               (name.empty() ? std::string() : "of \"" + name + "\" ") +
                               "is neither \"" + std::string(kHeaderV5) + "\" nor \"" +
                               std::string(kHeaderV4) + "\"");
        }
        std::optional<std::string> key;
        bool wanted = false;
        while (fLines.NextLine()) {
            SkipBlanks();
            const char32_t first = fLines.Peek();
            if (first == kEnd || first == U';')
                continue;
            if (first == U'\r') {
                // Blank when nothing but blanks and CRs follow.
                if (!RestIsBlank())
                    Fail("unexpected text");
                continue;
            }
            if (first == U'[') {
                Take();
                std::string inner;
                TakeRest([&](char32_t c) { AppendChar(inner, c); });
                TrimRight(inner);
                if (inner.empty() || inner.back() != ']')
                    Fail("unterminated key name");
                inner.pop_back();
                const bool remove = !inner.empty() && inner.front() == '-';
                auto path = CanonicalPath(std::string_view(inner).substr(remove ? 1 : 0));
                if (!path)
                    Fail("bad key name");
                if (remove) {
                    fSink.OnDeleteKey(*path);
                    key.reset();
                } else {
                    wanted = fSink.OnKey(*path);
                    key = std::move(path);
                }
                continue;
            }
            if (first == U'"' || first == U'@') {
                ParseValue(key ? &*key : nullptr, wanted);
                continue;
            }
            Fail("unexpected text");
        }
        return true;
    }

private:
    static constexpr char32_t kEnd = TLineReader::kEnd;

    static bool IsBlankOrCr(char32_t c) { return IsBlank(c) || c == U'\r'; }

    static void AppendChar(std::string& out, char32_t c) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else
            AppendUtf8(out, c);
    }

    // Takes the rest of the line, each character to keep(c).
    template <class Keep> void TakeRest(Keep keep) {
        for (;;) {
            if (fLines.Ahead().empty() && fLines.Peek() == kEnd)
                return;
            for (char32_t c : fLines.Ahead())
                keep(c);
            fLines.Skip(fLines.Ahead().size());
        }
    }

    static void TrimRight(std::string& s) {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
            s.pop_back();
    }

    char32_t Take() { return fLines.Take(); }
    // The rest of the line is read first, so that text the line cannot be decoded as is what
    // is reported, as when a whole line is decoded before it is parsed.
    [[noreturn]] void Fail(const std::string& what) {
        while (Take() != kEnd) {
        }
        fLines.Fail(fLines.Line(), what);
    }

    void SkipBlanks() {
        while (IsBlank(fLines.Peek()))
            Take();
    }
    // Takes the rest of the line; whether it was only blanks and CRs.
    bool RestIsBlank() {
        bool blank = true;
        for (char32_t c = Take(); c != kEnd; c = Take())
            blank = blank && IsBlankOrCr(c);
        return blank;
    }
    // Takes the characters of word (ASCII letters in any case) for as long as they match.
    bool TakeWord(std::string_view word) {
        for (const char w : word) {
            const char32_t c = fLines.Peek();
            if (c >= 0x80 || AsciiLower(static_cast<char>(c)) != w)
                return false;
            Take();
        }
        return true;
    }
    // Up to maxDigits hex digits (one more is taken when there are more); how many.
    std::size_t TakeHexNumber(std::size_t maxDigits, std::uint32_t& value) {
        std::size_t digits = 0;
        value = 0;
        while (digits <= maxDigits) {
            const int d = HexDigit(fLines.Peek());
            if (d < 0)
                break;
            Take();
            value = (value << 4) | static_cast<std::uint32_t>(d);
            ++digits;
        }
        return digits;
    }

    // A quoted name or string, its opening quote taken; each character to keep(c) as it comes.
    // False when the line ends first. Only \\ and \" are escapes in the export format; any other
    // backslash stands.
    template <class Keep> bool TakeQuoted(Keep keep) {
        bool escape = false; // a backslash was the last character, its meaning still open
        for (;;) {
            if (fLines.Ahead().empty() && fLines.Peek() == kEnd)
                return false;
            const std::u32string_view ahead = fLines.Ahead();
            for (std::size_t i = 0; i < ahead.size(); ++i) {
                const char32_t c = ahead[i];
                if (escape) {
                    escape = false;
                    if (c == U'\\' || c == U'"') {
                        keep(c);
                        continue;
                    }
                    keep(U'\\');
                }
                if (c == U'"') {
                    fLines.Skip(i + 1);
                    return true;
                }
                if (c == U'\\')
                    escape = true;
                else
                    keep(c);
            }
            fLines.Skip(ahead.size());
        }
    }

    // Comma-separated bytes, continued over lines that end in "\"; into *data unless it is null.
    // Each byte is one or two hex digits with blanks around; an empty item stands only last on
    // its line or just before a comma that ends the line, as hand-written files sometimes have.
    void ParseHexList(std::vector<std::uint8_t>* data) {
        const int firstLine = fLines.Line();
        for (;;) {
            bool continued = false;
            for (;;) {
                TakeExportedBytes(data);
                SkipBlanks();
                std::uint32_t value = 0;
                const std::size_t digits = TakeHexNumber(2, value);
                if (digits > 2)
                    Fail("bad hex byte");
                char32_t c = fLines.Peek();
                while (IsBlankOrCr(c)) {
                    Take();
                    c = fLines.Peek();
                }
                if (c != U',' && c != U'\\' && c != kEnd)
                    Fail("bad hex byte");
                if (digits > 0 && data)
                    data->push_back(static_cast<std::uint8_t>(value));
                Take();
                if (c == kEnd)
                    break;
                if (c == U'\\') {
                    if (!RestIsBlank())
                        Fail("bad hex byte");
                    continued = true;
                    break;
                }
                if (digits == 0) {
                    // The comma after an empty item must end the line, or come just before
                    // the "\" that continues it.
                    if (fLines.Peek() == U'\\') {
                        Take();
                        continued = true;
                    }
                    if (!RestIsBlank())
                        Fail("bad hex byte");
                    break;
                }
            }
            if (!continued)
                break;
            if (!fLines.NextLine())
                fLines.Fail(firstLine, "hex value continued past the end");
        }
    }

    // The form exports write, two digits a byte and a comma after each, read straight from the
    // characters decoded ahead: whole exports are mostly this. Stops before anything else (blanks,
    // one-digit bytes, the last byte of a line, errors), which the item-by-item reading takes.
    void TakeExportedBytes(std::vector<std::uint8_t>* data) {
        if (fLines.Ahead().empty())
            fLines.Peek();
        const std::u32string_view ahead = fLines.Ahead();
        std::size_t at = 0;
        while (at + 3 <= ahead.size() && ahead[at + 2] == U',') {
            const int high = HexDigit(ahead[at]);
            const int low = high < 0 ? -1 : HexDigit(ahead[at + 1]);
            if (low < 0)
                break;
            if (data)
                data->push_back(static_cast<std::uint8_t>(high << 4 | low));
            at += 3;
        }
        fLines.Skip(at);
    }

    static std::vector<std::uint8_t> WidenAnsi(const std::vector<std::uint8_t>& bytes) {
        std::vector<std::uint8_t> out;
        out.reserve(bytes.size() * 2);
        for (std::uint8_t b : bytes)
            AppendUtf16Le(out, FromCp1252(b));
        return out;
    }

    void ParseValue(const std::string* keyPath, bool wanted) {
        const std::uint64_t begin = fLines.LineBegin();
        std::string name;
        if (Take() != U'@' && !TakeQuoted([&](char32_t c) {
                if (wanted)
                    AppendUtf8(name, c);
            }))
            Fail("unterminated value name");
        SkipBlanks();
        if (Take() != U'=')
            Fail("expected \"=\" after the value name");
        if (!keyPath)
            Fail("value outside a key");
        SkipBlanks();

        std::uint32_t type = REG_NONE;
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t>* keep = wanted ? &data : nullptr;
        const char32_t first = fLines.Peek();
        if (first == U'"') {
            Take();
            type = REG_SZ;
            if (!TakeQuoted([&](char32_t c) {
                    if (wanted)
                        AppendUtf16Le(data, c);
                }) ||
                !RestIsBlank())
                Fail("bad string value");
            if (wanted) {
                data.push_back(0);
                data.push_back(0);
            }
        } else if (first == U'-') {
            Take();
            if (!RestIsBlank())
                Fail("unknown value form");
            if (wanted)
                fSink.OnDeleteValue(*keyPath, name);
            return;
        } else if (first == U'd' || first == U'D') {
            if (!TakeWord("dword:"))
                Fail("unknown value form");
            SkipBlanks();
            std::uint32_t value = 0;
            const std::size_t digits = TakeHexNumber(8, value);
            if (digits == 0 || digits > 8 || !RestIsBlank())
                Fail("bad dword value");
            type = REG_DWORD;
            data.resize(4);
            platform::Store32LE(data.data(), value);
        } else if (first == U'h' || first == U'H') {
            const char32_t form = TakeWord("hex") ? Take() : kEnd;
            if (form == U'(') {
                const std::size_t digits = TakeHexNumber(8, type);
                if (digits == 0 || digits > 8 || Take() != U')' || Take() != U':')
                    Fail("bad value type");
            } else if (form == U':') {
                type = REG_BINARY;
            } else {
                Fail("unknown value form");
            }
            ParseHexList(keep);
            if (wanted && fAnsi &&
                (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ))
                data = WidenAnsi(data);
        } else {
            Fail("unknown value form");
        }
        if (wanted)
            fSink.OnValue(*keyPath, name, type, std::move(data),
                          THiveKey::TSpan{begin, fLines.LineEndTrimmed()});
    }

    TLineReader& fLines;
    THiveSink& fSink;
    bool fAnsi; // REGEDIT4: the string data of hex(1), hex(2) and hex(7) is in the ANSI code page
};

} // namespace

THiveForm ReadHiveLines(const THiveSource& source, THiveSink& sink) {
    TLineReader lines(source);
    THiveForm form = lines.Form();
    form.Empty = !TParser(lines, sink).Run();
    form.CrLf = lines.FirstLineCrLf();
    return form;
}

} // namespace registry_format_detail

using namespace registry_format_detail;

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

std::size_t TMemoryHiveSource::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const {
    if (offset >= fBytes.size())
        return 0;
    const std::size_t n = std::min<std::uint64_t>(size, fBytes.size() - offset);
    std::memcpy(buffer, fBytes.data() + offset, n);
    return n;
}
