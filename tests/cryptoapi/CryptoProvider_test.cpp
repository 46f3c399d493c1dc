#include "cryptoapi/CryptoHash.h"
#include "cryptoapi/CryptoProvider.h"
#include "platform/observer.h"
#include "tests/cryptoapi/KeyCallRecorder.h"
#include "tests/support/Vectors.h"
#include "tests/support/ZeroMapping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <ostream>
#include <string>

namespace {

const TCryptoProviderFlags kStartupFlags = {cpfVerifyContext, cpfMachineKeySet};

std::int32_t Code(DWORD code) {
    return static_cast<std::int32_t>(code);
}

TEST(CryptoHash, PublishedDigestsInUppercaseHex) {
    const std::map<std::string, TCryptoHashType> types = {
        {"MD2", chtMD2}, {"MD4", chtMD4}, {"MD5", chtMD5}, {"SHA", chtSHA}, {"SHA1", chtSHA1}};
    const TCryptoProvider provider(cptRSAFull, kStartupFlags);
    for (const auto& row : testsupport::LoadVectors("crypto_hash.txt")) {
        SCOPED_TRACE(row);
        std::string text;
        for (std::size_t i = 2; i < row.fields.size(); ++i)
            text += (i > 2 ? " " : "") + row.fields[i];
        TCryptoHash hash(provider, types.at(row.fields.at(0)));
        EXPECT_EQ(hash.HashString(text), row.fields.at(1));
    }
}

TEST(CryptoHash, HashesEveryByteOfTheText) {
    const TCryptoProvider provider(cptRSAFull, kStartupFlags);
    const std::string withZero("a\0b", 3);
    EXPECT_NE(TCryptoHash(provider, chtMD5).HashString(withZero),
              TCryptoHash(provider, chtMD5).HashString("a"));
    EXPECT_EQ(TCryptoHash(provider, chtSHA1).HashString(std::string(1000000, 'a')),
              "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
}

// Texts of 4 GiB and more reach the hash in pieces: all of their bytes count.
TEST(CryptoHash, TextsPast32BitSizesHashWhole) {
#ifdef _WIN32
    // Wine's SHA-1 gives another digest than coreutils and OpenSSL for 4 GiB and more; Windows
    // itself is not known to.
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "Wine's SHA-1 of 4 GiB and more differs from every other";
#endif
    const TCryptoProvider provider(cptRSAFull, kStartupFlags);
    for (const auto& row : testsupport::LoadVectors("crypto_hash_zeros.txt")) {
        SCOPED_TRACE(row);
        ASSERT_EQ(row.fields.size(), 3u);
        ASSERT_EQ(row.fields[0], "SHA1");
        const unsigned long long count = std::stoull(row.fields[1]);
        if (count > std::numeric_limits<std::size_t>::max())
            GTEST_SKIP() << "a 32-bit process has no room for " << count << " bytes";
        const testsupport::TZeroMapping zeros(static_cast<std::size_t>(count));
        EXPECT_EQ(TCryptoHash(provider, chtSHA1).HashString(zeros.View()), row.fields[2]);
    }
}

TEST(CryptoHash, MacWithoutAKeyIsRefusedAtCreation) {
    const TCryptoProvider provider(cptRSAFull, kStartupFlags);
    try {
        TCryptoHash hash(provider, chtMAC);
        ADD_FAILURE() << "made a MAC object without a key";
    } catch (const ECryptoException& error) {
        EXPECT_EQ(error.ErrorCode, Code(NTE_BAD_KEY));
        EXPECT_EQ(error.Message, "NTE_BAD_KEY");
    }
}

TEST(CryptoHash, ASecondDigestOfTheSameObjectIsRefused) {
    const TCryptoProvider provider(cptRSAFull, kStartupFlags);
    TCryptoHash hash(provider, chtMD5);
    hash.HashString("abc");
    EXPECT_THROW(hash.HashString("abc"), ECryptoException);
}

struct FlagsCase {
    TCryptoProviderFlags flags;
    std::uint8_t bits;
    DWORD word;
};

void PrintTo(const FlagsCase& c, std::ostream* os) {
    *os << "bits " << unsigned{c.bits};
}

class FlagsToDWordTest : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(FlagsToDWordTest, OrsTheFlagOfEveryMember) {
    EXPECT_EQ(GetParam().flags.Bits(), GetParam().bits);
    EXPECT_EQ(TCryptoProvider::FlagsToDWord(GetParam().flags), GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(
    CryptoProvider, FlagsToDWordTest,
    ::testing::Values(FlagsCase{{}, 0, 0}, FlagsCase{{cpfVerifyContext}, 1, CRYPT_VERIFYCONTEXT},
                      FlagsCase{{cpfNewKeySet}, 2, CRYPT_NEWKEYSET},
                      FlagsCase{{cpfDeleteKeySet}, 4, CRYPT_DELETEKEYSET},
                      FlagsCase{{cpfMachineKeySet}, 8, CRYPT_MACHINE_KEYSET},
                      FlagsCase{kStartupFlags, 9, CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET},
                      FlagsCase{{cpfVerifyContext, cpfNewKeySet, cpfDeleteKeySet, cpfMachineKeySet},
                                15,
                                0xF0000038}));

struct RefusedCase {
    TCryptoProviderType type;
    TCryptoProviderFlags flags;
    DWORD code;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << "type " << unsigned{c.type} << ", bits " << unsigned{c.flags.Bits()} << ", code 0x"
        << std::hex << c.code << std::dec;
}

class ProviderRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ProviderRefusedTest, RaisesTheSystemsCode) {
    try {
        TCryptoProvider provider(GetParam().type, GetParam().flags);
        ADD_FAILURE() << "provider acquired";
    } catch (const ECryptoException& error) {
        EXPECT_EQ(error.ErrorCode, Code(GetParam().code));
    }
}

INSTANTIATE_TEST_SUITE_P(
    CryptoProvider, ProviderRefusedTest,
    ::testing::Values(RefusedCase{cptRSASig, kStartupFlags, DWORD(NTE_PROV_TYPE_NOT_DEF)},
                      RefusedCase{cptFortezza, kStartupFlags, DWORD(NTE_PROV_TYPE_NOT_DEF)},
                      RefusedCase{cptMSExchange, kStartupFlags, DWORD(NTE_PROV_TYPE_NOT_DEF)},
                      RefusedCase{cptSSL, kStartupFlags, DWORD(NTE_PROV_TYPE_NOT_DEF)},
                      RefusedCase{
                          cptRSAFull, {cpfVerifyContext, cpfDeleteKeySet}, DWORD(NTE_BAD_FLAGS)},
                      RefusedCase{cptRSAFull, {}, DWORD(NTE_BAD_KEYSET)}));

// Counts the generator calls through the call observer; the tests make them fail through the
// platform's test hook.
class GenRandomSpy : public platform::ICallObserver {
public:
    GenRandomSpy() { platform::SetCallObserver(this); }
    ~GenRandomSpy() override { platform::SetCallObserver(nullptr); }
    void OnCall(const platform::TCallRecord& record) noexcept override {
        if (record.function == "CryptGenRandom")
            ++calls;
    }
    std::atomic<int> calls{0};
};

TEST(GetRandomText, ThirtyTwoBytesGiveOneShortLineThatChangesEveryCall) {
    const TCryptoProvider provider(cptRSAFull, kStartupFlags);
    const std::string first = provider.GetRandomText(32);
    ASSERT_EQ(first.size(), 44u);
    EXPECT_EQ(first[43], '=');
    EXPECT_NE(first[42], '=');
    EXPECT_EQ(first.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Base64ToBytes(first).size(), 32u);
    EXPECT_NE(provider.GetRandomText(32), first);
}

// Each chunk of up to 1024 bytes is its own text, so the second chunk starts a new line.
TEST(GetRandomText, LongCountsAreDrawnAndEncodedInChunksOf1024) {
    SKIP_WITHOUT_CALL_OBSERVER();
    const TCryptoProvider provider(cptRSAFull, kStartupFlags);
    GenRandomSpy spy;
    const std::string text = provider.GetRandomText(1025);
    EXPECT_EQ(spy.calls, 2);
    ASSERT_EQ(text.size(), 1408u);
    EXPECT_EQ(text.substr(1400, 4), "==\r\n");
    EXPECT_EQ(text.substr(1406), "==");
    EXPECT_EQ(Base64ToBytes(text).size(), 1025u);
}

TEST(GetRandomText, NoBytesWantedMeansNoCallAndNoText) {
    SKIP_WITHOUT_CALL_OBSERVER();
    const TCryptoProvider provider(cptRSAFull, kStartupFlags);
    GenRandomSpy spy;
    for (const std::int32_t count : {0, -1, -1024})
        EXPECT_EQ(provider.GetRandomText(count), "") << count;
    EXPECT_EQ(spy.calls, 0);
}

TEST(GetRandomText, AFailedDrawRaisesAndReturnsNothing) {
    SKIP_WITHOUT_CALL_OBSERVER();
    const TCryptoProvider provider(cptRSAFull, kStartupFlags);
    GenRandomSpy spy;
    const platform::test::TFailCalls fail("CryptGenRandom", NTE_FAIL);
    try {
        provider.GetRandomText(2000);
        ADD_FAILURE() << "no failure reported";
    } catch (const ECryptoException& error) {
        EXPECT_EQ(error.ErrorCode, Code(NTE_FAIL));
    }
    // The first chunk's failure ends the draw.
    EXPECT_EQ(spy.calls, 1);
}

} // namespace
