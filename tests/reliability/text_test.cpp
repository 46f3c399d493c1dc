// Text through a real multi-line box and back: every byte the program may show comes back as it
// was, with its line breaks as CR LF.
#include "platform/gui/AnsiText.h"
#include "tests/support/Vectors.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Bytes(const std::string& hex) {
    const auto bytes = testsupport::FromHex(hex);
    return {bytes.begin(), bytes.end()};
}

} // namespace

TEST(TextBox, BytesComeBackAsTheyWereShown) {
    const auto rows = testsupport::LoadVectors("text_box_roundtrip.txt");
    ASSERT_FALSE(rows.empty());
    QPlainTextEdit box;
    for (const auto& row : rows) {
        SCOPED_TRACE(row);
        SetText(box, Bytes(row.fields[0]));
        EXPECT_EQ(testsupport::ToHex(GetText(box).data(), GetText(box).size()), row.fields[1]);
    }
}
