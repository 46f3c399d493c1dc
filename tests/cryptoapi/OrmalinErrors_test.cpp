#include "cryptoapi/CryptoWrapper.h"
#include "cryptoapi/OrmalinErrors.h"
#include "platform/win32.h"
#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace {

struct ErrorRow {
    std::string name;
    std::string description;
};

// The table's rows by code, read from the data file; the description is the rest of the line.
std::map<std::int32_t, ErrorRow> LoadErrorTable() {
    std::map<std::int32_t, ErrorRow> rows;
    for (const auto& row : testsupport::LoadVectors("crypto_errors.txt")) {
        std::string description;
        for (std::size_t i = 2; i < row.fields.size(); ++i)
            description += (i > 2 ? " " : "") + row.fields[i];
        const auto code = static_cast<std::int32_t>(std::stoul(row.fields.at(0), nullptr, 16));
        rows[code] = {row.fields.at(1), description};
    }
    return rows;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

// What the system says about a code, trimmed; the default text's second line.
std::string SystemText(std::int32_t code) {
    char buffer[256] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    return Trimmed(std::string(buffer, length));
}

std::string DefaultText(std::int32_t code, const std::string& systemText) {
    return "System Error.  Code: " + std::to_string(code) + ".\r\n" + systemText;
}

TEST(OrmalinErrors, EveryTableRowGivesItsNameAndDescription) {
    const auto table = LoadErrorTable();
    ASSERT_FALSE(table.empty());
    for (const auto& [code, row] : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CryptoErrorName(code), row.name);
        EXPECT_EQ(CryptoErrorMessage(code), row.description);
        const ECryptoException error(code);
        EXPECT_EQ(error.ErrorCode, code);
        EXPECT_EQ(error.Message, row.name);
        EXPECT_EQ(error.Description, row.description);
    }
}

// Walking the whole CryptoAPI facility shows that the module knows no row beyond the file's.
TEST(OrmalinErrors, CodesBesideTheTableGiveTheDefaultTextInBothFields) {
    const auto table = LoadErrorTable();
    for (std::uint32_t u = 0x80090000; u <= 0x80093010; ++u) {
        const auto code = static_cast<std::int32_t>(u);
        if (table.count(code) != 0)
            continue;
        const std::string expected = DefaultText(code, SystemText(code));
        ASSERT_EQ(CryptoErrorName(code), expected) << std::hex << u;
        ASSERT_EQ(CryptoErrorMessage(code), expected) << std::hex << u;
    }
}

struct DefaultCase {
    std::uint32_t code;
    const char* shownCode;
    bool systemKnowsIt;
};

void PrintTo(const DefaultCase& c, std::ostream* os) {
    *os << "code 0x" << std::hex << c.code << std::dec;
}

class DefaultTextTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultTextTest, ShowsTheSignedCodeAndTheTrimmedSystemText) {
    const auto code = static_cast<std::int32_t>(GetParam().code);
    const std::string name = CryptoErrorName(code);
    const std::string prefix =
        std::string("System Error.  Code: ") + GetParam().shownCode + ".\r\n";
    ASSERT_EQ(name.substr(0, prefix.size()), prefix);
    const std::string systemText = name.substr(prefix.size());
    EXPECT_EQ(systemText, Trimmed(systemText));
    EXPECT_EQ(systemText.empty(), !GetParam().systemKnowsIt);
    EXPECT_EQ(CryptoErrorMessage(code), name);
}

INSTANTIATE_TEST_SUITE_P(OrmalinErrors, DefaultTextTest,
                         ::testing::Values(DefaultCase{234, "234", true}, DefaultCase{0, "0", true},
                                           DefaultCase{0x80070005, "-2147024891", true},
                                           DefaultCase{0x80090022, "-2146893790", false},
                                           DefaultCase{0x80092015, "-2146885611", false},
                                           DefaultCase{0x80092019, "-2146885607", false}));

TEST(OrmalinErrors, RaiseCryptoErrorReportsTheThreadsLastError) {
    for (const DWORD code : {DWORD{0x80090016}, DWORD{234}, DWORD{0}}) {
        SetLastError(code);
        try {
            ECryptoException::RaiseCryptoError();
            ADD_FAILURE() << "RaiseCryptoError returned";
        } catch (const ECryptoException& error) {
            EXPECT_EQ(static_cast<DWORD>(error.ErrorCode), code);
            EXPECT_EQ(error.Message, CryptoErrorName(error.ErrorCode));
            EXPECT_EQ(error.Description, CryptoErrorMessage(error.ErrorCode));
            EXPECT_STREQ(error.what(), error.Message.c_str());
        }
    }
}

} // namespace
