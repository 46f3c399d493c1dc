// The registry seed read from the system's own registry on Windows. scripts/windows-test.sh
// writes an 80-byte Seed value into the Wine prefix first and passes the same bytes in
// ORMALIN_WINDOWS_SEED (hex, comma separated).
#include "prng/CryptoAPIRNG.h"

#include "platform/bytes.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> ExpectedSeed() {
    std::vector<std::uint8_t> bytes;
    const char* text = std::getenv("ORMALIN_WINDOWS_SEED");
    if (!text)
        return bytes;
    std::string item;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!item.empty())
                bytes.push_back(static_cast<std::uint8_t>(std::stoul(item, nullptr, 16)));
            item.clear();
            if (*p == '\0')
                break;
        } else {
            item += *p;
        }
    }
    return bytes;
}

TEST(RegistrySeedWindows, ReadsTheSystemsSeed) {
    const auto expected = ExpectedSeed();
    if (expected.empty())
        GTEST_SKIP() << "ORMALIN_WINDOWS_SEED is not set (scripts/windows-test.sh sets it)";
    ASSERT_EQ(expected.size(), RegistrySeedSize);
    std::array<std::uint8_t, RegistrySeedSize> buffer{};
    ReadRegistrySeed(buffer.data());
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.end()), expected);
    EXPECT_EQ(RegistrySeedHex(), platform::HexUpper(expected));
}

TEST(RegistrySeedWindows, ComponentTestsAndReadsAsOverAHive) {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.KeyExists("\\SOFTWARE\\Ormalin\\NoSuchKey"));
    EXPECT_FALSE(reg.OpenKeyReadOnly("\\SOFTWARE\\Ormalin\\NoSuchKey"));
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"));
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    EXPECT_FALSE(reg.ValueExists("NoSuchValue"));
    EXPECT_EQ(reg.GetDataSize("NoSuchValue"), -1);
    std::array<std::uint8_t, 256> buffer{};
    EXPECT_EQ(reg.ReadBinaryData("NoSuchValue", buffer.data(), 256), 0);
    // A text value is refused by name, as a string-typed Seed is.
    ASSERT_TRUE(reg.ValueExists("ProductName"));
    try {
        reg.ReadBinaryData("ProductName", buffer.data(), 256);
        ADD_FAILURE() << "a text value was read as binary";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message, "Invalid data type for 'ProductName'");
    }
    reg.SetRootKey(HKEY_CURRENT_USER); // closes the key
    EXPECT_EQ(reg.CurrentPath(), "");
}

} // namespace
