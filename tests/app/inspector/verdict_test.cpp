// The first lines of the pages whose verdict is a judgement of figures: the byte tests' failed
// blocks against chance, the digest Edit1 shows, the calls kept and failed.
#include "app/inspector/calls/CallsPage.h"
#include "app/inspector/hash/BytesPage.h"
#include "app/inspector/randomness/GeneratorsPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PageVerdicts, GeneratorsFailingMoreBlocksThanChanceAreNamed) {
    // 1 block in about 1,250 fails by chance: 419 blocks expect 0.34 failures.
    constexpr double rate = 0.0008;
    const auto tally = [](const char* name, std::uint64_t blocks, std::uint64_t failed) {
        return TBlockTally{QString::fromLatin1(name), blocks, failed};
    };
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

TEST(PageVerdicts, TheBytesPageSaysWhetherEdit1ShowsTheirDigest) {
    EXPECT_EQ(BytesVerdictText(QStringLiteral("MD5"), 4, true, 0).toStdString(),
              "Edit1 (the digest box) shows the MD5 of Memo1's 4 bytes in Windows-1252; every "
              "character has its byte.");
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
    EXPECT_EQ(
        CallsVerdictText(13, 1, QStringLiteral("CryptDecrypt with NTE_BAD_DATA")).toStdString(),
        "13 calls of the program kept; 1 failed, the last: CryptDecrypt with NTE_BAD_DATA.");
}

} // namespace
