// How a pasted text reads as Base64: where it stops being Base64, what the reader skips and
// what it decodes to, in the sentence the pages show.
#include "app/inspector/parts/Base64Reading.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using inspector::ReadBase64;
using inspector::TBase64ReadingText;

std::string Said(const char* text) {
    return TBase64ReadingText::Describe(ReadBase64(QString::fromUtf8(text))).toStdString();
}

TEST(Base64Reading, SaysWhereTheTextStopsBeingBase64AndWhatItDecodesTo) {
    const struct {
        const char* text;
        const char* said;
    } cases[] = {
        {"", "The text is empty: it decodes to no bytes."},
        {"QUJD\r\nREVG", "Base64 to the end: 8 characters, decoding to 6 bytes."},
        // The reader skips the spaces and "!" alike; only the "!" is no line layout.
        {"hello world!",
         "The Base64 stops at line 1, column 12: \"!\" is none of its characters. The reader "
         "skips it and every such character (1 in all) and reads on, to 7 bytes."},
        {"QUJD\nQU-JD*",
         "The Base64 stops at line 2, column 3: \"-\" is none of its characters. The reader "
         "skips it and every such character (2 in all) and reads on, to 6 bytes."},
        {"QQ==QUI=",
         "Base64 to the end: 8 characters, decoding to 3 bytes. A \"=\" at line 1, column 4 "
         "closes one Base64 text; the reader goes on with the next."},
        {"QUJDR",
         "Base64 to the end: 5 characters, decoding to 3 bytes. The last character is alone in "
         "its group of four: it holds no whole byte and is left out."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Said(c.text), c.said) << c.text;
}

TEST(Base64Reading, AnInvisibleCharacterIsNamedByItsCode) {
    EXPECT_NE(Said("QUJD\x7F").find("\"U+007f\""), std::string::npos) << Said("QUJD\x7F");
}

} // namespace
