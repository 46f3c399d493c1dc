// The line each page shows where the program's choice is no longer today's: the digest beside
// SHA-256, the key length against today's minimum.
#include "app/inspector/parts/ThenAndNow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using inspector::TThenAndNow;

// Checks the two sentences that set the program's choices beside today's. Key lengths are tried on
// both sides of the boundary: 2047 still falls short and 2048 already meets the minimum. Only the
// start of each sentence is compared, so its ending may change freely.
TEST(ThenAndNow, TheKeyLengthIsWeighedAgainstTodaysMinimum) {
    const struct {
        int bits;
        const char* said;
    } cases[] = {
        {1024, "Then and now: 1024 bits was a usual RSA key then; today's minimum is 2048 bits"},
        {2047, "Then and now: 2047 bits was a usual RSA key then; today's minimum is 2048 bits"},
        {2048, "Then and now: 2048 bits meets today's minimum for RSA, 2048 bits."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TThenAndNow::KeyLength(c.bits).toStdString().rfind(c.said, 0), 0u)
            << TThenAndNow::KeyLength(c.bits).toStdString();
}

TEST(ThenAndNow, TheDigestNamedIsTheOneShownAndSha256StandsBesideIt) {
    // The flag picks the name, false for MD5 and true for SHA-1. AB12 is no real digest, so
    // finding it at the end shows that the text passed in is printed as it stands.
    const std::string md5 = TThenAndNow::Digest(false, QStringLiteral("AB12")).toStdString();
    const std::string sha1 = TThenAndNow::Digest(true, QStringLiteral("AB12")).toStdString();
    EXPECT_EQ(md5.rfind("Then and now: MD5 ", 0), 0u) << md5;
    EXPECT_EQ(sha1.rfind("Then and now: SHA-1 ", 0), 0u) << sha1;
    for (const std::string& line : {md5, sha1})
        EXPECT_TRUE(line.ends_with("SHA-256 of the same bytes: AB12")) << line;
}

} // namespace
