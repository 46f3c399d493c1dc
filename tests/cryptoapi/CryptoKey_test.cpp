#include "cryptoapi/CryptoKey.h"
#include "tests/cryptoapi/KeyCallRecorder.h"
#include "tests/support/ZeroMapping.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::int32_t Code(DWORD code) {
    return static_cast<std::int32_t>(code);
}

// One provider and one generated key pair serve the whole suite; key generation is slow.
class CryptoKeyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        provider = std::make_unique<TCryptoProvider>(
            cptRSAFull, TCryptoProviderFlags{cpfVerifyContext, cpfMachineKeySet});
        key = std::make_unique<TCryptoKey>(*provider, cktKeyExchange);
        key->GenerateKey();
    }
    static void TearDownTestSuite() {
        key.reset();
        provider.reset();
    }

    static inline std::unique_ptr<TCryptoProvider> provider;
    static inline std::unique_ptr<TCryptoKey> key;
};

std::int32_t ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ECryptoException& error) {
        return error.ErrorCode;
    }
    ADD_FAILURE() << "no ECryptoException";
    return 0;
}

struct SequenceCase {
    std::size_t textLength;
    std::vector<KeyCall> calls;
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.textLength << " bytes";
}

class EncryptSequenceTest : public CryptoKeyTest,
                            public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(EncryptSequenceTest, ChunksOf64AndOneEmptyFinalCall) {
    SKIP_WITHOUT_CALL_OBSERVER();
    KeyCallRecorder recorder;
    const std::string cipher = key->EncryptString(std::string(GetParam().textLength, 'x'));
    EXPECT_EQ(KeyCallRecorder::calls, GetParam().calls);
    EXPECT_EQ(Base64ToBytes(cipher).size(), 128 * GetParam().calls.size());
}

INSTANTIATE_TEST_SUITE_P(
    CryptoKey, EncryptSequenceTest,
    ::testing::Values(
        SequenceCase{85, {{"Encrypt", 64, FALSE}, {"Encrypt", 21, FALSE}, {"Encrypt", 0, TRUE}}},
        SequenceCase{64, {{"Encrypt", 64, FALSE}, {"Encrypt", 0, TRUE}}},
        SequenceCase{0, {{"Encrypt", 0, TRUE}}}));

TEST_F(CryptoKeyTest, CipherTextIsDecryptedInBlocksOf128) {
    SKIP_WITHOUT_CALL_OBSERVER();
    const std::string text(100, 'y');
    const std::string cipher = key->EncryptString(text);
    ASSERT_EQ(Base64ToBytes(cipher).size(), 384u);
    KeyCallRecorder recorder;
    EXPECT_EQ(key->DecryptString(cipher), text);
    const std::vector<KeyCall> expected = {{"Decrypt", 128, FALSE},
                                           {"Decrypt", 128, FALSE},
                                           {"Decrypt", 128, FALSE},
                                           {"Decrypt", 0, TRUE}};
    EXPECT_EQ(KeyCallRecorder::calls, expected);
}

TEST_F(CryptoKeyTest, TextsRoundTrip) {
    std::string allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes += static_cast<char>(i);
    for (const std::string& text :
         {std::string(), std::string("Hello"), std::string("two\r\nlines\r\n"), allBytes,
          std::string(64, 'a'), std::string(65, 'b'), std::string(1000, 'c')}) {
        EXPECT_EQ(key->DecryptString(key->EncryptString(text)), text) << text.size();
    }
}

// The cipher text of a text past about 1 GiB would be longer than the Base64 writer's 32-bit
// count: it is refused before any block is made, never returned empty as if it were done.
TEST_F(CryptoKeyTest, TextsTooLongForTheirCipherTextAreRefusedUpFront) {
    const std::size_t longest = TCryptoKey::kMaxEncryptLength;
    EXPECT_EQ(longest, 1073741696u); // (2^31 / 128 - 2) blocks of 64 bytes, and the final block
    if (sizeof(void*) < 8)
        GTEST_SKIP() << "a 32-bit process may have no free gigabyte of addresses";
    const testsupport::TZeroMapping zeros(longest + 1);
    try {
        key->EncryptString(zeros.View());
        ADD_FAILURE() << "encrypted a text past the longest";
    } catch (const ECryptoException&) {
        ADD_FAILURE() << "refused as a CryptoAPI failure";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message, "The text is too long to encrypt: 1073741697 bytes, at most "
                                 "1073741696.");
    }
#ifndef _WIN32
    // The longest itself is taken: its first block reaches the system, which refuses it here so
    // that no gigabyte is encrypted.
    const platform::test::TFailNextCall refusal("CryptEncrypt", NTE_FAIL);
    EXPECT_EQ(ErrorOf([&] { key->EncryptString(zeros.View().substr(0, longest)); }),
              Code(NTE_FAIL));
    EXPECT_EQ(refusal.Failed(), 1u);
#endif
}

TEST_F(CryptoKeyTest, ThePublicKeyExportsTheSameTextEveryTime) {
    const std::string blob = key->ExportPublicKey();
    EXPECT_EQ(key->ExportPublicKey(), blob);
    EXPECT_EQ(blob.size(), 204u);
    EXPECT_EQ(Base64ToBytes(blob).size(), 148u);
}

TEST_F(CryptoKeyTest, NewKeysReplaceTheHeldKeyAfterDestroyingIt) {
    SKIP_WITHOUT_CALL_OBSERVER();
    TCryptoKey other(*provider, cktKeyExchange);
    other.GenerateKey();
    const std::string first = other.ExportPublicKey();

    KeyCallRecorder recorder;
    other.ImportKey(key->ExportPublicKey());
    EXPECT_EQ(recorder.Names(), (std::vector<std::string>{"ExportKey", "DestroyKey", "ImportKey"}));
    EXPECT_EQ(other.ExportPublicKey(), key->ExportPublicKey());

    KeyCallRecorder::calls.clear();
    other.GenerateKey();
    EXPECT_EQ(recorder.Names(), (std::vector<std::string>{"DestroyKey", "GenKey"}));
    EXPECT_NE(other.ExportPublicKey(), first);
}

// A key the system will not destroy stays held, and nothing replaces it.
TEST_F(CryptoKeyTest, ARefusedDestroyKeepsTheKey) {
    SKIP_WITHOUT_CALL_OBSERVER();
    TCryptoKey held(*provider, cktKeyExchange);
    held.GenerateKey();
    const std::string blob = held.ExportPublicKey();
    {
        KeyCallRecorder recorder;
        recorder.RefuseDestroy(NTE_BAD_KEY);
        EXPECT_EQ(ErrorOf([&] { held.ReleaseHandle(); }), Code(NTE_BAD_KEY));
        EXPECT_EQ(ErrorOf([&] { held.GenerateKey(); }), Code(NTE_BAD_KEY));
        EXPECT_EQ(ErrorOf([&] { held.ImportKey(key->ExportPublicKey()); }), Code(NTE_BAD_KEY));
        EXPECT_EQ(recorder.Names(), (std::vector<std::string>{"DestroyKey", "DestroyKey",
                                                              "ExportKey", "DestroyKey"}));
    }
    EXPECT_EQ(held.ExportPublicKey(), blob);
    held.ReleaseHandle();
    EXPECT_THROW(held.ExportPublicKey(), ECryptoException);
}

TEST_F(CryptoKeyTest, AnEmptyKeyRefusesEveryUse) {
    SKIP_WITHOUT_CALL_OBSERVER();
    TCryptoKey empty(*provider, cktKeyExchange);
    KeyCallRecorder recorder;
    empty.ReleaseHandle();
    EXPECT_TRUE(KeyCallRecorder::calls.empty());
    EXPECT_EQ(ErrorOf([&] { empty.ExportPublicKey(); }), Code(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ErrorOf([&] { empty.EncryptString("text"); }), Code(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ErrorOf([&] { empty.DecryptString(key->EncryptString("text")); }),
              Code(ERROR_INVALID_PARAMETER));
}

struct AssertCase {
    bool source;
    bool target;
    const char* message;
};

void PrintTo(const AssertCase& c, std::ostream* os) {
    *os << "source " << (c.source ? "given" : "missing") << ", target "
        << (c.target ? "given" : "missing");
}

class CryptStreamAssertTest : public CryptoKeyTest,
                              public ::testing::WithParamInterface<AssertCase> {};

TEST_P(CryptStreamAssertTest, MissingStreamsFailTheAssertion) {
    SKIP_WITHOUT_CALL_OBSERVER();
    TMemoryStream source, target;
    KeyCallRecorder recorder;
    for (const bool encrypt : {true, false}) {
        try {
            key->CryptStream(encrypt, GetParam().source ? &source : nullptr,
                             GetParam().target ? &target : nullptr);
            ADD_FAILURE() << "no assertion";
        } catch (const EAssertionFailed& error) {
            EXPECT_EQ(error.Message, GetParam().message);
        }
    }
    EXPECT_TRUE(KeyCallRecorder::calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    CryptoKey, CryptStreamAssertTest,
    ::testing::Values(AssertCase{false, true, "Assertion failure (CryptoKey.cpp, line 113)"},
                      AssertCase{false, false, "Assertion failure (CryptoKey.cpp, line 113)"},
                      AssertCase{true, false, "Assertion failure (CryptoKey.cpp, line 114)"}));

TEST_F(CryptoKeyTest, StreamsAreProcessedFromTheirCurrentPosition) {
    TStringStream source("skipped|kept"), plain;
    TMemoryStream cipher;
    source.SetPosition(8);
    key->CryptStream(true, &source, &cipher);
    cipher.SetPosition(0);
    key->CryptStream(false, &cipher, &plain);
    EXPECT_EQ(plain.DataString(), "kept");
}

// A run that fails halfway leaves what the blocks before the failure gave.
TEST_F(CryptoKeyTest, AFailedBlockLeavesTheEarlierBlocksInTheTarget) {
    std::vector<std::uint8_t> cipher = Base64ToBytes(key->EncryptString(std::string(70, 'z')));
    ASSERT_EQ(cipher.size(), 384u);
    cipher[200] ^= 0xFF;
    TMemoryStream source(cipher);
    TStringStream target;
    EXPECT_EQ(ErrorOf([&] { key->CryptStream(false, &source, &target); }), Code(NTE_BAD_DATA));
    EXPECT_EQ(target.DataString(), std::string(64, 'z'));
}

std::string Base64Of(const std::vector<std::uint8_t>& bytes) {
    return BytesToBase64(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// Texts up to a full 256-byte buffer reach the system, which judges them.
TEST_F(CryptoKeyTest, KeyTextsThatAreNoBlobAreRefused) {
    SKIP_WITHOUT_CALL_OBSERVER();
    TCryptoKey imported(*provider, cktKeyExchange);
    KeyCallRecorder recorder;
    EXPECT_EQ(ErrorOf([&] { imported.ImportKey("txtPubKey"); }), Code(NTE_BAD_DATA));
    EXPECT_EQ(ErrorOf([&] { imported.ImportKey(""); }), Code(ERROR_INVALID_PARAMETER));
    const std::vector<std::uint8_t> full(256, 0x42);
#ifdef _WIN32
    // The system refuses this blob of an unknown type and version with NTE_BAD_DATA
    // (platform/README.md, difference 15).
    EXPECT_EQ(ErrorOf([&] { imported.ImportKey(Base64Of(full)); }), Code(NTE_BAD_DATA));
#else
    EXPECT_EQ(ErrorOf([&] { imported.ImportKey(Base64Of(full)); }), Code(NTE_BAD_TYPE));
#endif
    const std::vector<KeyCall> expected = {{"ImportKey", 6}, {"ImportKey", 0}, {"ImportKey", 256}};
    EXPECT_EQ(KeyCallRecorder::calls, expected);
    EXPECT_THROW(imported.ExportPublicKey(), ECryptoException);
}

// Longer texts never reach the 256-byte blob buffer: they are refused as a buffer too small.
TEST_F(CryptoKeyTest, KeyTextsLongerThanABlobBufferAreRefusedBeforeImport) {
    SKIP_WITHOUT_CALL_OBSERVER();
    TCryptoKey imported(*provider, cktKeyExchange);
    imported.ImportKey(key->ExportPublicKey());
    KeyCallRecorder recorder;
    for (const std::size_t length : {257u, 276u, 4096u}) {
        try {
            imported.ImportKey(Base64Of(std::vector<std::uint8_t>(length, 0x42)));
            ADD_FAILURE() << "accepted " << length;
        } catch (const ECryptoException& error) {
            EXPECT_EQ(error.ErrorCode, Code(ERROR_MORE_DATA));
            EXPECT_EQ(error.Message.rfind("System Error.  Code: 234.\r\n", 0), 0u) << error.Message;
        }
    }
    EXPECT_EQ(recorder.Names(), (std::vector<std::string>{"DestroyKey"}));
    EXPECT_THROW(imported.ExportPublicKey(), ECryptoException);
}

TEST_F(CryptoKeyTest, CipherTextsNotMadeForTheKeyAreRefused) {
    TCryptoKey other(*provider, cktKeyExchange);
    other.GenerateKey();
    const TCryptoProvider& prov = *provider;
    const std::vector<std::string> texts = {"txtCipherText", prov.GetRandomText(128),
                                            other.EncryptString("for the other key"),
                                            key->EncryptString("cut short").substr(0, 100)};
    for (const std::string& text : texts)
        EXPECT_EQ(ErrorOf([&] { key->DecryptString(text); }), Code(NTE_BAD_DATA)) << text;
}

} // namespace
