// The first lines of the pages whose verdict is a judgement of figures: the byte tests' failed
// blocks against chance, the digest Edit1 shows, the calls kept and failed.
#include "app/inspector/calls/CallsPage.h"
#include "app/inspector/hash/BytesPage.h"
#include "app/inspector/randomness/GeneratorsPage.h"
#include "app/inspector/parts/CountedWords.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks verdict sentences built from plain figures, with no window open: tallies, counts and
// flags go in, and the returned text is compared whole, by its start or by a part. The tests that
// read grouped numbers share a fixture that sets the default locale and puts the old one back.
TEST(PageVerdicts, GeneratorsFailingMoreBlocksThanChanceAreNamed) {
    // 1 block in about 1,250 fails by chance: 419 blocks expect 0.34 failures.
    constexpr double rate = 0.0008;
    const auto tally = [](const char* name, std::uint64_t blocks, std::uint64_t failed) {
        return TBlockTally{QString::fromLatin1(name), blocks, failed};
    };
    // No blocks at all gives no judgement. One and two failures in 419 are still put down to
    // chance, though the expected figure is below one. In the last case 9 of 419 and 2 of 2 are
    // both too many, so both names appear, in the order of the tallies, and CryptGenRandom with no
    // failure is left out.
    const struct {
        std::vector<TBlockTally> tallies;
        const char* starts;
    } cases[] = {
        {{tally("CryptGenRandom", 0, 0), tally("Isaac", 0, 0)}, "Too few bytes to test yet"},
        {{tally("CryptGenRandom", 419, 1), tally("Isaac", 419, 2)},
         "The tests cannot tell the generators apart"},
        {{tally("CryptGenRandom", 419, 0), tally("Isaac", 419, 9), tally("Keys", 2, 2)},
         "Isaac, Keys fails more FIPS 140-2 blocks than chance"},
    };
    for (const auto& c : cases) {
        const std::string said = GeneratorsVerdictText(c.tallies, rate).toStdString();
        EXPECT_EQ(said.rfind(c.starts, 0), 0u) << said;
    }
}

// English as in the United States for the tests that read numbers: the grouping is its ",".
class EnglishNumbers : public ::testing::Test {
protected:
    void SetUp() override {
        inspector::InstallCountedWords();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(fBefore); }

private:
    // Default-constructed with the fixture, before SetUp runs, so it holds the default locale from
    // before the test. Filled after setDefault it would hold the English one, and TearDown would
    // restore nothing.
    QLocale fBefore;
};

TEST_F(EnglishNumbers, EachGeneratorIsSaidToHavePassedOrFailed) {
    constexpr double rate = 0.0008;
    // The expected figure is blocks times rate, to two decimals: 419 x 0.0008 = 0.3352 reads 0.34,
    // 1 x 0.0008 reads 0.00, and 12,500 x 0.0008 reads 10.00, which 40 failures exceed fourfold.
    // The noun follows the total, hence "0 of 1 block".
    const struct {
        TBlockTally tally;
        const char* said;
    } cases[] = {
        {{QStringLiteral("Pool keys"), 0, 0},
         "Pool keys: not tested yet, too few bytes for one block."},
        {{QStringLiteral("ISAAC"), 419, 1},
         "ISAAC passed: 1 of 419 blocks failed, within what chance makes random bytes fail (0.34 "
         "expected)."},
        {{QStringLiteral("Pool keys"), 1, 0},
         "Pool keys passed: 0 of 1 block failed, within what chance makes random bytes fail (0.00 "
         "expected)."},
        {{QStringLiteral("CryptGenRandom"), 12500, 40},
         "CryptGenRandom failed: 40 of 12,500 blocks failed, far more than the 10.00 that chance "
         "makes random bytes fail."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GeneratorResultText(c.tally, rate).toStdString(), c.said);
}

TEST_F(EnglishNumbers, CountsReadAsEnglishInTheLocalesGrouping) {
    // The texts are made while this table is initialised, inside the test body and so after SetUp.
    // A static table at namespace scope would be filled before the locale is set. Zero takes the
    // plural, and only 1 the singular.
    const struct {
        QString said;
        const char* expected;
    } cases[] = {
        {inspector::Counted("%Ln block(s)", 1), "1 block"},
        {inspector::Counted("%Ln block(s)", 3), "3 blocks"},
        {inspector::Counted("%Ln block(s)", 0), "0 blocks"},
        {inspector::Counted("%Ln byte(s)", 1048576), "1,048,576 bytes"},
        {inspector::Counted("%Ln character(s) had", 1), "1 character had"},
        {inspector::Number(10000), "10,000"},
        {CallsShownText(1, 13), "1 of 13 shown"},
        {CallsShownText(1234, 10000), "1,234 of 10,000 shown"},
        {CallsVerdictText(12345, 0, {}), "12,345 calls of the program kept; none failed."},
        {BytesVerdictText(QStringLiteral("MD5"), 1, true, 0),
         "Edit1 (the digest box) shows the MD5 of Memo1's 1 byte in Windows-1252; every "
         "character has its byte."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.said.toStdString(), c.expected);
}

TEST(PageVerdicts, TheBytesPageSaysWhetherEdit1ShowsTheirDigest) {
    EXPECT_EQ(BytesVerdictText(QStringLiteral("MD5"), 4, true, 0).toStdString(),
              "Edit1 (the digest box) shows the MD5 of Memo1's 4 bytes in Windows-1252; every "
              "character has its byte.");
    // The last argument counts the characters replaced by "?". When it is not 0, the sentence must
    // give that count in place of saying that every character has its byte.
    EXPECT_NE(
        BytesVerdictText(QStringLiteral("SHA-1"), 4, true, 2)
            .toStdString()
            .find("SHA-1 of Memo1's 4 bytes in Windows-1252, where characters it has no byte for "
                  "became \"?\" (2 of them)"),
        std::string::npos);
    EXPECT_EQ(BytesVerdictText(QStringLiteral("MD5"), 4, false, 0)
                  .toStdString()
                  .rfind("Edit1 (the digest box) does not show the MD5", 0),
              0u);
}

TEST(PageVerdicts, TheCallsPageCountsTheFailedCallsAndNamesTheLast) {
    EXPECT_EQ(CallsVerdictText(0, 0, {}).toStdString().rfind("No calls kept yet", 0), 0u);
    EXPECT_EQ(CallsVerdictText(13, 0, {}).toStdString(),
              "13 calls of the program kept; none failed.");
    // The 13 calls kept include the failed one. The third argument is the text of the last
    // failure, put in word for word before the full stop; the cases without a failure pass it
    // empty.
    EXPECT_EQ(
        CallsVerdictText(13, 1, QStringLiteral("CryptDecrypt with NTE_BAD_DATA")).toStdString(),
        "13 calls of the program kept; 1 failed, the last: CryptDecrypt with NTE_BAD_DATA.");
}

} // namespace
