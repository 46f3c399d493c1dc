#include "platform/gui/AnsiText.h"

#include "platform/cp1252.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QString>
#include <QTextDocument>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

char EncodeChar(char16_t c) {
    const int b = platform::UnicodeToCp1252(c);
    return b < 0 ? '?' : static_cast<char>(b);
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

namespace {

bool IsLineBreak(char16_t c) {
    return c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029;
}

// Whether any of the eight bytes of w needs a second look: bit 7 set, or a LF, CR or "?".
bool HasSpecialByte(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const auto hasByte = [](std::uint64_t v, std::uint8_t b) {
        const std::uint64_t t = v ^ (ones * b);
        return (t - ones) & ~t & highs;
    };
    return ((w & highs) | hasByte(w, '\n') | hasByte(w, '\r') | hasByte(w, '?')) != 0;
}

bool IsSpecialByte(std::uint8_t b) {
    return b >= 0x80 || b == '\n' || b == '\r' || b == '?';
}

// One character at position i of the text (its Latin-1 byte at bytes[i]) to out[o]; moves i past
// the characters used and o past the bytes written.
[[gnu::always_inline]] inline void ConvertOne(const char16_t* units, const std::uint8_t* bytes,
                                              std::size_t size, char* out, std::size_t& i,
                                              std::size_t& o) {
    const std::uint8_t b = bytes[i];
    if (!IsSpecialByte(b)) {
        out[o++] = static_cast<char>(b);
        ++i;
        return;
    }
    const char16_t c = units[i++];
    if (IsLineBreak(c)) {
        out[o++] = '\r';
        out[o++] = '\n';
        if (c == u'\r' && i < size && units[i] == u'\n')
            ++i;
    } else if (IsHighSurrogate(c) && i < size && IsLowSurrogate(units[i])) {
        out[o++] = '?';
        ++i;
    } else {
        out[o++] = EncodeChar(c);
    }
}

} // namespace

std::string ToAnsi(const QString& text) {
    // Every edit of a memo converts its whole text, so the bulk of it is narrowed by Qt's
    // vectorised Latin-1 conversion, which keeps positions one for one, and copied eight bytes
    // at a time; only the bytes that may differ in Windows-1252 (line breaks, "?" standing for
    // a character Latin-1 lacks, bytes 0x80 to 0xFF) are looked at again, against the original.
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    const auto size = static_cast<std::size_t>(text.size());
    const QByteArray latin = text.toLatin1();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(latin.constData());
    // Only a line break grows (to CR LF). The buffer keeps room for the rest of the text plus
    // one block in which every byte is a line break; it is checked whenever a block with a
    // special byte comes up, which is the only place where it can fill.
    std::string result(size + size / 16 + 16, '\0');
    char* out = result.data();
    std::size_t o = 0;
    std::size_t i = 0;
    const auto keepRoom = [&] {
        if (result.size() - o < size - i + 16) {
            result.resize(result.size() + (size - i) / 4 + 16);
            out = result.data();
        }
    };
    while (i + 8 <= size) {
        std::uint64_t w = 0;
        std::memcpy(&w, bytes + i, 8);
        if (!HasSpecialByte(w)) {
            std::memcpy(out + o, &w, 8);
            o += 8;
            i += 8;
            continue;
        }
        keepRoom();
        for (const std::size_t end = i + 8; i < end;)
            ConvertOne(units, bytes, size, out, i, o);
    }
    keepRoom();
    while (i < size)
        ConvertOne(units, bytes, size, out, i, o);
    result.resize(o);
    return result;
}

QString FromAnsi(std::string_view text) {
    QString result(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(result.data());
    qsizetype o = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte == '\r') {
            out[o++] = u'\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out[o++] = platform::Cp1252ToUnicode(byte);
        }
    }
    result.truncate(o);
    return result;
}

std::string GetText(const QPlainTextEdit& box) {
    // toPlainText() turns every no-break space into a plain space; the raw text keeps it, and
    // its block separators (U+2029) are line breaks to ToAnsi.
    return ToAnsi(box.document()->toRawText());
}

void SetText(QPlainTextEdit& box, std::string_view text) {
    box.setPlainText(FromAnsi(text));
}

std::string GetText(const QLineEdit& box) {
    return ToAnsi(box.text());
}

void SetText(QLineEdit& box, std::string_view text) {
    box.setText(FromAnsi(text));
}

void AddItem(QListWidget& list, std::string_view text) {
    list.addItem(FromAnsi(text));
}

std::string GetItem(const QListWidget& list, int index) {
    const QListWidgetItem* item = list.item(index);
    return item ? ToAnsi(item->text()) : std::string();
}
