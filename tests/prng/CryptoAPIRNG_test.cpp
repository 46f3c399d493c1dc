/*
 * Runs the registry seed reader against hive files named through an environment variable. A
 * table-driven test turns each read into a string, either the seed in hex or a word for the kind
 * of failure, and compares it with the fixture's row. A second test rewrites one temporary hive
 * between reads. Both depend on the variable being set before the reader is called.
 */
#include "prng/CryptoAPIRNG.h"

#include "platform/registry.h"
#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

namespace {

using testsupport::DataPath;
using testsupport::ReadFile;
using testsupport::ToHex;

// Points the registry at one fixture hive for the length of a test.
class TNamedHive {
public:
    explicit TNamedHive(const std::string& path) {
        // The old value is copied into a string because setenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("ORMALIN_REGISTRY_HIVE"))
            fOld = old;
        ::setenv("ORMALIN_REGISTRY_HIVE", path.c_str(), 1);
    }
    ~TNamedHive() {
        if (fOld)
            ::setenv("ORMALIN_REGISTRY_HIVE", fOld->c_str(), 1);
        else
            ::unsetenv("ORMALIN_REGISTRY_HIVE");
    }

private:
    // Empty when the variable was unset, so the destructor can tell that from a variable set to an
    // empty string.
    std::optional<std::string> fOld;
};

// On failure, buffer must still equal before, which shows that a refused read leaves the caller's
// bytes alone.
std::string Outcome(const std::array<std::uint8_t, RegistrySeedSize>& before,
                    std::array<std::uint8_t, RegistrySeedSize>& buffer) {
    try {
        ReadRegistrySeed(buffer.data());
        return ToHex(buffer.data(), buffer.size());
    } catch (const ECryptoAPI& e) {
        EXPECT_EQ(e.Message, "Either unable to find or open CryptoAPI RNG seed value in registry.");
        EXPECT_EQ(buffer, before);
        return "missing";
    } catch (const EAssertionFailed& e) {
        // The whole text is compared, so a different file name or line number in the thrown
        // message fails here.
        EXPECT_EQ(e.Message, "Seed is not expected length! (CryptoAPIRNG.cpp, line 52)");
        EXPECT_EQ(buffer, before); // nothing read
        return "length";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message, "Invalid data type for 'Seed'");
        EXPECT_EQ(buffer, before);
        return "string";
    }
}

TEST(RegistrySeed, FixtureHives) {
    for (const auto& row : testsupport::LoadVectors("registry_seed.txt")) {
        SCOPED_TRACE(testing::Message() << row << " " << row.fields[0]);
        ASSERT_EQ(row.fields.size(), 2u);
        const std::string hive = DataPath("hives/" + row.fields[0]);
        const std::string expected = row.fields[1];
        TNamedHive named(hive);
        const bool exists = std::filesystem::exists(hive);
        const std::string bytes = exists ? ReadFile(hive) : std::string();

        std::array<std::uint8_t, RegistrySeedSize> buffer;
        // A non-zero fill makes a stray write of zeros visible.
        buffer.fill(0xA5);
        const auto before = buffer;
        EXPECT_EQ(Outcome(before, buffer), expected);
        // Only a successful row is this long: 80 bytes give 160 hex digits, while "missing" has 7
        // characters.
        if (expected.size() == 2 * RegistrySeedSize) {
            const std::string hex = RegistrySeedHex();
            EXPECT_EQ(hex, expected);
            EXPECT_EQ(hex.size(), 160u);
        } else {
            EXPECT_ANY_THROW(RegistrySeedHex());
        }
        EXPECT_EQ(std::filesystem::exists(hive), exists); // reading never writes
        if (exists) {
            EXPECT_EQ(ReadFile(hive), bytes);
        }
    }
}

TEST(RegistrySeed, ReadsAnewOnEveryCall) {
    // A writable array, since mkdtemp replaces the X's in place.
    char dir[] = "/tmp/ormalin-seed-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string hive = std::string(dir) + "/h.reg";
    TNamedHive named(hive);
    // The directory exists but the hive file does not yet.
    EXPECT_THROW(RegistrySeedHex(), ECryptoAPI);
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n"
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\RNG]\r\n";
    // A reader that kept the first seed would still return 0A0A on the second pass, where B7B7 is
    // expected.
    for (const auto& [byte, prefix] : {std::pair{"0a", "0A0A"}, std::pair{"b7", "B7B7"}}) {
        std::string value = "\"Seed\"=hex:";
        for (int i = 0; i < 80; ++i)
            value += std::string(i ? "," : "") + byte;
        std::FILE* f = std::fopen(hive.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs((header + value + "\r\n").c_str(), f);
        // Closing flushes the text to disk before the read below.
        std::fclose(f);
        EXPECT_EQ(RegistrySeedHex().substr(0, 4), prefix);
    }
    // The file goes first because rmdir removes only an empty directory.
    std::remove(hive.c_str());
    ::rmdir(dir);
}

} // namespace
