// The keyed digest against RFC 4231's cases: the key and the message in their places, a key
// longer than SHA-256's block hashed first, and no key at all.
#include "platform/digests.h"

#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> Bytes(const std::string& field) {
    return field == "-" ? std::vector<std::uint8_t>{} : testsupport::FromHex(field);
}

TEST(Digests, HmacSha256GivesTheRfcsDigests) {
    const auto rows = testsupport::LoadVectors("hmac_sha256_rfc4231.txt");
    ASSERT_EQ(rows.size(), 5u);
    for (const auto& row : rows) {
        const auto digest = platform::HmacSha256(Bytes(row.fields[0]), Bytes(row.fields[1]));
        EXPECT_EQ(testsupport::ToHex(digest.data(), digest.size()),
                  testsupport::ToHex(Bytes(row.fields[2])))
            << row;
    }
}

} // namespace
