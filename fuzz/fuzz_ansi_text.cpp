// Fuzz target of the text conversion between the widgets and the program's Windows-1252 text:
// - any bytes shown in a box and read back are the same bytes, every line break as CR LF;
// - any UTF-16 text (lone surrogates included) read as bytes and shown again is the same text,
//   every line break as LF and each character that Windows-1252 cannot hold as one "?".
// The first input byte picks the path: even bytes go through a real multi-line box as well as
// through the plain conversion; odd ones are taken as UTF-16LE units.
#include "platform/gui/AnsiText.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Characters some byte stands for; every other character has no byte and must become "?".
std::set<char16_t> gMappable;
QPlainTextEdit* gBox = nullptr;

// The bytes as they come back: CR LF, a lone CR and a lone LF each as CR LF.
std::string WithCrLf(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            out += "\r\n";
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            out += bytes[i];
        }
    }
    return out;
}

bool IsBreak(char16_t c) {
    return c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029;
}

void BytesRoundTrip(std::string_view bytes, bool throughBox) {
    const std::string expected = WithCrLf(bytes);
    Check(ToAnsi(FromAnsi(bytes)) == expected);
    if (throughBox) {
        SetText(*gBox, bytes);
        Check(GetText(*gBox) == expected);
        // The box leaves work for the event loop (the old text's layout is deleted there); an
        // event loop that never runs would pile it up.
        QCoreApplication::processEvents();
    }
}

void TextRoundTrip(const QString& text) {
    const std::string bytes = ToAnsi(text);
    const QString back = FromAnsi(bytes);
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    const auto size = static_cast<std::size_t>(text.size());
    qsizetype j = 0;
    for (std::size_t i = 0; i < size; ++i, ++j) {
        Check(j < back.size());
        const char16_t got = back[j].unicode();
        const char16_t c = units[i];
        if (IsBreak(c)) {
            Check(got == u'\n');
            if (c == u'\r' && i + 1 < size && units[i + 1] == u'\n')
                ++i;
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 &&
                   units[i + 1] <= 0xDFFF) {
            Check(got == u'?');
            ++i;
        } else if (gMappable.count(c) != 0) {
            Check(got == c);
        } else {
            Check(got == u'?');
        }
    }
    Check(j == back.size());
    // Read as bytes once more, the shown text gives the same bytes.
    Check(ToAnsi(back) == bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    gBox = new QPlainTextEdit;
    // The first text shown loads the fonts, whose caches live for the whole run; loading them
    // here keeps them out of the leak check of the first input.
    SetText(*gBox, "warm-up \xE9\r\n");
    Check(GetText(*gBox) == "warm-up \xE9\r\n");
    for (int b = 0; b < 256; ++b) {
        if (b == '\r' || b == '\n')
            continue;
        const char byte = static_cast<char>(b);
        const QString one = FromAnsi(std::string_view(&byte, 1));
        Check(one.size() == 1);
        gMappable.insert(one[0].unicode());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        BytesRoundTrip(rest, rest.size() <= 256);
        return 0;
    }
    QString text;
    for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
        const auto lo = static_cast<std::uint8_t>(rest[i]);
        const auto hi = static_cast<std::uint8_t>(rest[i + 1]);
        text.append(QChar(static_cast<char16_t>(lo | hi << 8)));
    }
    TextRoundTrip(text);
    return 0;
}
