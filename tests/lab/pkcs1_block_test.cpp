// The encoded block taken apart: its fields, and which check fails at which byte, for blocks made
// to sit on each rule's edge.
#include "lab/Pkcs1Block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

using lab::DissectBlock;
using lab::TBlockCheck;

namespace {

constexpr std::size_t kK = 128;

// 00 02, padding of the given length (non-zero bytes), 00, then the message filling the block.
std::vector<std::uint8_t> Block(std::size_t padding) {
    std::vector<std::uint8_t> b(kK, 0x4D);
    b[0] = 0x00;
    b[1] = 0x02;
    for (std::size_t i = 0; i < padding; ++i)
        b[2 + i] = static_cast<std::uint8_t>(0x11 + i % 200);
    b[2 + padding] = 0x00;
    return b;
}

struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
    bool conforming;
    std::optional<TBlockCheck> firstFailure;
    std::optional<std::size_t> faultByte; // of the first failing check
    std::size_t messageLength;            // after the separator, conforming or not
};

} // namespace

TEST(Pkcs1Block, FieldsAndTheFirstFailedCheckWithItsByte) {
    std::vector<Case> cases;
    cases.push_back({"a typical block: 32-byte message", Block(kK - 3 - 32), true, {}, {}, 32});
    cases.push_back(
        {"padding of exactly 8 bytes: message of k - 11", Block(8), true, {}, {}, kK - 11});
    cases.push_back({"an empty message", Block(kK - 3), true, {}, {}, 0});
    {
        auto b = Block(40);
        b[0] = 0x01;
        cases.push_back({"first byte 01", b, false, TBlockCheck::bcFirstByteZero, 0, kK - 43});
    }
    {
        auto b = Block(40);
        b[1] = 0x01;
        cases.push_back(
            {"block type 01 (signature)", b, false, TBlockCheck::bcBlockTypeTwo, 1, kK - 43});
    }
    {
        auto b = Block(40);
        b[2 + 5] = 0x00; // a zero among the first 8 padding bytes
        cases.push_back({"zero in the first 8 padding bytes", b, false,
                         TBlockCheck::bcPaddingLength, 7, kK - 8});
    }
    cases.push_back({"padding of 7 bytes: message of k - 10", Block(7), false,
                     TBlockCheck::bcPaddingLength, 9, kK - 10});
    {
        std::vector<std::uint8_t> b(kK, 0x5A);
        b[0] = 0;
        b[1] = 2;
        cases.push_back({"no separator", b, false, TBlockCheck::bcSeparator, {}, 0});
    }
    {
        auto b = Block(kK - 3);
        b[kK - 1] = 0x7E; // the only zero gone
        cases.push_back(
            {"no separator, last byte non-zero", b, false, TBlockCheck::bcSeparator, {}, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const lab::TPkcs1Block d = DissectBlock(c.block);
        EXPECT_EQ(d.k, kK);
        EXPECT_EQ(d.conforming, c.conforming);
        EXPECT_EQ(d.messageLength, c.messageLength);
        ASSERT_EQ(d.firstFailure.has_value(), c.firstFailure.has_value());
        if (c.firstFailure) {
            const lab::TCheckVerdict& failed = d.checks[*d.firstFailure];
            EXPECT_EQ(failed.check, *c.firstFailure);
            EXPECT_FALSE(failed.passed);
            EXPECT_EQ(failed.faultByte, c.faultByte);
        }
        // The fields follow one another from byte 0; with a separator they cover the block.
        const auto fields = lab::BlockFields(d);
        ASSERT_EQ(fields.size(), d.separator ? 5u : 3u);
        std::size_t next = 0;
        for (const lab::TFieldSpan& field : fields) {
            EXPECT_EQ(field.offset, next);
            next = field.offset + field.length;
        }
        EXPECT_EQ(next, kK);
        if (d.separator) {
            EXPECT_EQ(fields[3].field, lab::TBlockField::bfSeparator);
            EXPECT_EQ(d.paddingLength, *d.separator - 2);
            for (std::size_t i = 2; i < *d.separator; ++i)
                EXPECT_NE(d.bigEndian[i], 0) << "padding byte " << i;
            EXPECT_EQ(d.messageOffset + d.messageLength, kK);
        }
        // Both byte orders, each the other reversed.
        ASSERT_EQ(d.littleEndian.size(), kK);
        for (std::size_t i = 0; i < kK; ++i)
            EXPECT_EQ(d.littleEndian[d.LittleEndianIndex(i)], d.bigEndian[i]);
    }
}

TEST(Pkcs1Block, ShortBlocksFailWithoutReadingPastThem) {
    for (const std::vector<std::uint8_t>& b :
         {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0},
          std::vector<std::uint8_t>{0, 2, 0}}) {
        const lab::TPkcs1Block d = DissectBlock(b);
        EXPECT_FALSE(d.conforming);
        EXPECT_EQ(d.messageOffset + d.messageLength <= b.size(), true);
    }
}
