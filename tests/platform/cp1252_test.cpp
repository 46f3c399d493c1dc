#include "platform/cp1252.h"

#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The one code page table, against the published mapping in both directions.
TEST(Cp1252, CodePageTable) {
    const auto rows = testsupport::LoadVectors("cp1252.txt");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row);
        const auto codePoint = static_cast<char32_t>(std::stoul(row.fields[0], nullptr, 16));
        const int byte = static_cast<int>(std::stoul(row.fields[1], nullptr, 16));
        if (row.fields[2] == "both") {
            EXPECT_EQ(platform::UnicodeToCp1252(codePoint), byte);
            EXPECT_EQ(platform::Cp1252ToUnicode(static_cast<std::uint8_t>(byte)), codePoint);
        } else {
            EXPECT_EQ(platform::UnicodeToCp1252(codePoint), -1); // shown as "?" by its users
        }
    }
}

} // namespace
