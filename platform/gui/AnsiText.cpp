#include "AnsiText.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QString>
#include <QTextDocument>

#include <array>
#include <cstdint>

namespace {

// Windows-1252 bytes 0x80 to 0x9F (the rest of the code page equals Latin-1). The five bytes the
// code page leaves unassigned keep their own value, as the system's own conversion does.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char EncodeChar(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

std::string ToAnsi(const QString& text) {
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    const auto size = static_cast<std::size_t>(text.size());
    std::string result;
    result.reserve(size + size / 32);
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t c = units[i];
        if (c >= 0x20 && c < 0x80) {
            result.push_back(static_cast<char>(c));
        } else if (c == u'\r') {
            result.append("\r\n");
            if (i + 1 < size && units[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n' || c == 0x2028 || c == 0x2029) {
            result.append("\r\n");
        } else if (IsHighSurrogate(c) && i + 1 < size && IsLowSurrogate(units[i + 1])) {
            result.push_back('?');
            ++i;
        } else {
            result.push_back(EncodeChar(c));
        }
    }
    return result;
}

QString FromAnsi(std::string_view text) {
    QString result;
    result.reserve(static_cast<qsizetype>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte == '\r') {
            result.append(QChar(u'\n'));
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (byte >= 0x80 && byte < 0xA0) {
            result.append(QChar(kHighControls[byte - 0x80u]));
        } else {
            result.append(QChar(static_cast<char16_t>(byte)));
        }
    }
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
