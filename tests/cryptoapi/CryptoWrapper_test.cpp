#include "cryptoapi/CryptoWrapper.h"
#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Sequence(std::size_t count, unsigned seed = 0) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

std::string Encode(const Bytes& bytes) {
    return BytesToBase64(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

std::string Field(const std::string& field) {
    return field == "-" ? std::string() : field;
}

TEST(Base64, PublishedVectorsEncodeAndDecode) {
    for (const auto& row : testsupport::LoadVectors("base64_rfc4648.txt")) {
        SCOPED_TRACE(row);
        const Bytes bytes = testsupport::FromHex(Field(row.fields.at(0)));
        const std::string text = Field(row.fields.at(1));
        EXPECT_EQ(Encode(bytes), text);
        EXPECT_EQ(Base64ToBytes(text), bytes);
    }
}

struct LengthCase {
    std::size_t bytes;
    std::size_t chars;
    const char* ending;
};

void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.bytes << " bytes";
}

class Base64LengthTest : public ::testing::TestWithParam<LengthCase> {};

// Lines of exactly 76 characters, each closed by CR LF, the last one only when it is full.
TEST_P(Base64LengthTest, WritesLinesOf76CharactersCountedOverTheWholeText) {
    const Bytes bytes = Sequence(GetParam().bytes);
    const std::string text = Encode(bytes);
    ASSERT_EQ(text.size(), GetParam().chars);
    const std::string ending = GetParam().ending;
    EXPECT_EQ(text.substr(text.size() - std::min(ending.size(), text.size())), ending);

    std::size_t start = 0;
    for (std::size_t crlf; (crlf = text.find("\r\n", start)) != std::string::npos; start = crlf + 2)
        EXPECT_EQ(crlf - start, 76u) << "line starting at " << start;
    EXPECT_LT(text.size() - start, 76u);
    EXPECT_EQ(text.find_first_of("\r\n", start), std::string::npos);
    EXPECT_EQ(Base64ToBytes(text), bytes);
}

INSTANTIATE_TEST_SUITE_P(Base64, Base64LengthTest,
                         ::testing::Values(LengthCase{0, 0, ""}, LengthCase{1, 4, "=="},
                                           LengthCase{2, 4, "="}, LengthCase{32, 44, "="},
                                           LengthCase{53, 72, "="}, LengthCase{55, 78, "==\r\n"},
                                           LengthCase{56, 78, "=\r\n"}, LengthCase{57, 78, "\r\n"},
                                           LengthCase{58, 82, "=="}, LengthCase{148, 204, "="},
                                           LengthCase{114, 156, "\r\n"},
                                           LengthCase{1024, 1404, "==\r\n"}));

TEST(Base64, EveryLengthAndByteValueRoundTrips) {
    for (std::size_t n = 0; n <= 300; ++n) {
        const Bytes bytes = Sequence(n, static_cast<unsigned>(n));
        ASSERT_EQ(Base64ToBytes(Encode(bytes)), bytes) << n;
    }
    Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Base64ToBytes(Encode(all)), all);
}

TEST(Base64, CharactersOutsideTheAlphabetAreSkippedWhereverTheyStand) {
    const Bytes bytes = Sequence(100);
    const std::string text = Encode(bytes);
    const std::string noise[] = {" ", "\t", "\r\n\r\n", "\x00\xFF*", "-_.!"};
    for (const std::string& n : noise) {
        std::string noisy = n;
        for (const char c : text)
            noisy += std::string(1, c) + n;
        EXPECT_EQ(Base64ToBytes(noisy), bytes) << testsupport::ToHex(n.data(), n.size());
    }
    EXPECT_TRUE(Base64ToBytes(" \r\n\t*-").empty());
}

TEST(Base64, JoinedTextsDecodeToTheirBytesJoined) {
    for (const std::size_t first : {1u, 2u, 3u, 56u, 57u}) {
        const Bytes a = Sequence(first, 1), b = Sequence(40, 2);
        Bytes joined = a;
        joined.insert(joined.end(), b.begin(), b.end());
        EXPECT_EQ(Base64ToBytes(Encode(a) + Encode(b)), joined) << first;
    }
}

struct TailCase {
    const char* text;
    const char* hex;
};

void PrintTo(const TailCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class Base64TailTest : public ::testing::TestWithParam<TailCase> {};

// Unpadded tails are read as if padded; a lone character holds no whole byte.
TEST_P(Base64TailTest, TrailingShortGroup) {
    EXPECT_EQ(testsupport::ToHex(Base64ToBytes(GetParam().text)), GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(Base64, Base64TailTest,
                         ::testing::Values(TailCase{"Zm8", "666F"}, TailCase{"Zg", "66"},
                                           TailCase{"Z", ""}, TailCase{"Zm9vY", "666F6F"},
                                           TailCase{"Zm9vYg", "666F6F62"},
                                           TailCase{"Zm9vYmE", "666F6F6261"}, TailCase{"Zg=", "66"},
                                           TailCase{"Zg==Zm8", "66666F"}));

TEST(Base64, DecodesIntoTheBufferWithoutTouchingBytesPastTheCount) {
    std::array<std::uint8_t, 8> buffer;
    buffer.fill(0xAA);
    EXPECT_EQ(Base64ToBytes("", buffer), 0);
    EXPECT_EQ(Base64ToBytes("Zm8=", buffer), 2);
    EXPECT_EQ(testsupport::ToHex(buffer.data(), buffer.size()), "666FAAAAAAAAAAAA");
}

// A buffer of room for exactly n bytes takes a text of n bytes, however it is laid out, and
// refuses one more byte without writing anything.
TEST(Base64, RefusesTextsThatDecodeToMoreThanTheBufferHolds) {
    for (const std::size_t capacity : {1u, 2u, 3u, 4u, 255u, 256u}) {
        SCOPED_TRACE(capacity);
        std::vector<std::uint8_t> buffer(capacity + 16, 0xAA);
        const std::span<std::uint8_t> room(buffer.data(), capacity);

        const Bytes fits = Sequence(capacity);
        EXPECT_EQ(Base64ToBytes(Encode(fits) + "\r\n \r\n", room), static_cast<int>(capacity));
        EXPECT_TRUE(std::equal(fits.begin(), fits.end(), buffer.begin()));

        buffer.assign(buffer.size(), 0xAA);
        for (const std::string& text :
             {Encode(Sequence(capacity + 1)), Encode(Sequence(capacity)) + Encode(Sequence(1)),
              Encode(Sequence(capacity)) + "QUJD"}) {
            EXPECT_EQ(Base64ToBytes(text, room), -1) << text;
            EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xAA),
                      static_cast<std::ptrdiff_t>(buffer.size()));
        }
    }
}

} // namespace
