// The records the CryptoAPI entry points hand to the call observer: one program-like run of every
// call, compared with a table of what each record must say.
#include "platform/observer.h"
#include "platform/wincrypt.h"

#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using platform::TCallRecord;
using platform::THandleKind;
using platform::THandleRole;
using platform::THandleUse;
using testsupport::ToHex;
using Bytes = std::vector<BYTE>;

namespace {

class CryptoCalls : public platform::ICallObserver {
public:
    CryptoCalls() { platform::SetCallObserver(this); }
    ~CryptoCalls() override { platform::SetCallObserver(nullptr); }
    void OnCall(const TCallRecord& record) noexcept override {
        // The provider's seed upkeep reads the registry; only the CryptoAPI's calls count here.
        if (record.function.rfind("Crypt", 0) != 0)
            return;
        std::lock_guard guard(lock);
        records.push_back(record);
    }
    std::vector<TCallRecord> Take() {
        std::lock_guard guard(lock);
        return std::exchange(records, {});
    }

private:
    std::mutex lock;
    std::vector<TCallRecord> records;
};

struct Expected {
    const char* function;
    std::vector<std::pair<std::string, std::string>> arguments;
    std::vector<THandleUse> handles;
    bool succeeded = true;
    DWORD error = 0;
    std::optional<std::uint32_t> lengthIn{}, lengthOut{};
    std::size_t dataIn = 0, dataOut = 0; // full lengths
};

void ExpectRecord(const TCallRecord& actual, const Expected& expected) {
    SCOPED_TRACE(expected.function);
    EXPECT_EQ(actual.function, expected.function);
    std::vector<std::pair<std::string, std::string>> arguments;
    for (const auto& argument : actual.arguments)
        arguments.emplace_back(argument.name, argument.value);
    EXPECT_EQ(arguments, expected.arguments);
    EXPECT_EQ(actual.handles, expected.handles);
    EXPECT_EQ(actual.succeeded, expected.succeeded);
    EXPECT_EQ(actual.error, expected.error);
    EXPECT_EQ(actual.lengthIn, expected.lengthIn);
    EXPECT_EQ(actual.lengthOut, expected.lengthOut);
    EXPECT_EQ(actual.dataIn.length, expected.dataIn);
    EXPECT_EQ(actual.dataOut.length, expected.dataOut);
}

THandleUse Made(THandleKind kind, std::uint32_t value) {
    return {kind, THandleRole::Made, value};
}
THandleUse Used(THandleKind kind, std::uint32_t value) {
    return {kind, THandleRole::Used, value};
}
THandleUse Destroyed(THandleKind kind, std::uint32_t value) {
    return {kind, THandleRole::Destroyed, value};
}

std::string H(std::uint32_t handle) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", handle);
    return text;
}

constexpr auto P = THandleKind::Provider;
constexpr auto Hs = THandleKind::Hash;
constexpr auto K = THandleKind::Key;

TEST(CryptoCallRecords, EveryCallIsRecordedWithItsDecodedArgumentsLengthsHandlesAndError) {
    CryptoCalls observer;
    HCRYPTPROV prov = 0, refused = 0;
    ASSERT_TRUE(CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_FULL,
                                     CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET));
    EXPECT_FALSE(CryptAcquireContextA(&refused, "box", nullptr, PROV_RSA_SIG, 0));

    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(prov, CALG_SHA, 0, 0, &hash));
    const std::string text = "abc";
    ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(text.data()), 3, 0));
    Bytes digest(128);
    DWORD length = 4;
    EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, digest.data(), &length, 0));
    length = 128;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, digest.data(), &length, 0));
    ASSERT_TRUE(CryptDestroyHash(hash));

    HCRYPTKEY key = 0, imported = 0;
    ASSERT_TRUE(CryptGenKey(prov, AT_KEYEXCHANGE, 0, &key));
    EXPECT_FALSE(CryptGenKey(prov, CALG_MD5, 0x04000001u, &imported));
    Bytes blob(256);
    DWORD blobLength = 256;
    ASSERT_TRUE(CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob.data(), &blobLength));
    ASSERT_TRUE(CryptImportKey(prov, blob.data(), blobLength, 0, 0, &imported));

    Bytes buffer(128, 'm');
    DWORD dataLength = 5;
    ASSERT_TRUE(CryptEncrypt(key, 0, TRUE, 0, buffer.data(), &dataLength, 128));
    ASSERT_TRUE(CryptDecrypt(key, 0, FALSE, 0, buffer.data(), &dataLength));
    Bytes random(16);
    ASSERT_TRUE(CryptGenRandom(prov, 16, random.data()));
    ASSERT_TRUE(CryptDestroyKey(imported));
    ASSERT_TRUE(CryptDestroyKey(key));
    ASSERT_TRUE(CryptReleaseContext(prov, 0));
    EXPECT_FALSE(CryptReleaseContext(prov, 0));

    const std::vector<Expected> expected = {
        {"CryptAcquireContextA",
         {{"szContainer", "NULL"},
          {"szProvider", "NULL"},
          {"dwProvType", "PROV_RSA_FULL"},
          {"dwFlags", "CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET"}},
         {Made(P, prov)}},
        {"CryptAcquireContextA",
         {{"szContainer", "\"box\""},
          {"szProvider", "NULL"},
          {"dwProvType", "PROV_RSA_SIG"},
          {"dwFlags", "0"}},
         {},
         false,
         NTE_PROV_TYPE_NOT_DEF},
        {"CryptCreateHash",
         {{"hProv", H(prov)},
          {"Algid", "CALG_SHA"},
          {"hKey", "0x00000000"},
          {"dwFlags", "0x00000000"}},
         {Used(P, prov), Made(Hs, hash)}},
        {"CryptHashData",
         {{"hHash", H(hash)}, {"pbData", "buffer"}, {"dwDataLen", "3"}, {"dwFlags", "0x00000000"}},
         {Used(Hs, hash)},
         true,
         0,
         {},
         {},
         3},
        {"CryptGetHashParam",
         {{"hHash", H(hash)},
          {"dwParam", "HP_HASHVAL"},
          {"pbData", "buffer"},
          {"dwFlags", "0x00000000"}},
         {Used(Hs, hash)},
         false,
         ERROR_MORE_DATA,
         4,
         20},
        {"CryptGetHashParam",
         {{"hHash", H(hash)},
          {"dwParam", "HP_HASHVAL"},
          {"pbData", "buffer"},
          {"dwFlags", "0x00000000"}},
         {Used(Hs, hash)},
         true,
         0,
         128,
         20,
         0,
         20},
        {"CryptDestroyHash", {{"hHash", H(hash)}}, {Destroyed(Hs, hash)}},
        {"CryptGenKey",
         {{"hProv", H(prov)}, {"Algid", "AT_KEYEXCHANGE"}, {"dwFlags", "0"}},
         {Used(P, prov), Made(K, key)}},
        {"CryptGenKey",
         {{"hProv", H(prov)},
          {"Algid", "0x00008003"},
          {"dwFlags", "1024 << 16 | CRYPT_EXPORTABLE"}},
         {Used(P, prov)},
         false,
         NTE_BAD_ALGID},
        {"CryptExportKey",
         {{"hKey", H(key)},
          {"hExpKey", "0x00000000"},
          {"dwBlobType", "PUBLICKEYBLOB"},
          {"dwFlags", "0x00000000"},
          {"pbData", "buffer"}},
         {Used(K, key)},
         true,
         0,
         256,
         148,
         0,
         148},
        {"CryptImportKey",
         {{"hProv", H(prov)},
          {"pbData", "buffer"},
          {"dwDataLen", "148"},
          {"hPubKey", "0x00000000"},
          {"dwFlags", "0"}},
         {Used(P, prov), Made(K, imported)},
         true,
         0,
         {},
         {},
         148},
        {"CryptEncrypt",
         {{"hKey", H(key)},
          {"hHash", "0x00000000"},
          {"Final", "TRUE"},
          {"dwFlags", "0x00000000"},
          {"pbData", "buffer"},
          {"dwBufLen", "128"}},
         {Used(K, key)},
         true,
         0,
         5,
         128,
         5,
         128},
        {"CryptDecrypt",
         {{"hKey", H(key)},
          {"hHash", "0x00000000"},
          {"Final", "FALSE"},
          {"dwFlags", "0x00000000"},
          {"pbData", "buffer"}},
         {Used(K, key)},
         true,
         0,
         128,
         5,
         128,
         5},
        {"CryptGenRandom",
         {{"hProv", H(prov)}, {"dwLen", "16"}, {"pbBuffer", "buffer"}},
         {Used(P, prov)},
         true,
         0,
         {},
         {},
         0,
         16},
        {"CryptDestroyKey", {{"hKey", H(imported)}}, {Destroyed(K, imported)}},
        {"CryptDestroyKey", {{"hKey", H(key)}}, {Destroyed(K, key)}},
        {"CryptReleaseContext",
         {{"hProv", H(prov)}, {"dwFlags", "0x00000000"}},
         {Destroyed(P, prov)}},
        {"CryptReleaseContext",
         {{"hProv", H(prov)}, {"dwFlags", "0x00000000"}},
         {Used(P, prov)},
         false,
         NTE_BAD_UID},
    };
    const std::vector<TCallRecord> records = observer.Take();
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        ExpectRecord(records[i], expected[i]);

    // The buffers: what was hashed, the digest, the blob and the block before and after.
    EXPECT_EQ(ToHex(records[3].dataIn.head), "616263");
    EXPECT_EQ(ToHex(records[5].dataOut.head), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(ToHex(Bytes(records[9].dataOut.head.begin(), records[9].dataOut.head.begin() + 12)),
              "0602000000A4000052534131");
    EXPECT_EQ(records[10].dataIn.head, records[9].dataOut.head);
    EXPECT_EQ(ToHex(records[11].dataIn.head), "6D6D6D6D6D");
    EXPECT_EQ(records[12].dataIn.head, records[11].dataOut.head);
    EXPECT_EQ(records[12].dataOut.head, records[11].dataIn.head);
    EXPECT_EQ(records[13].dataOut.head, random);
}

TEST(CryptoCallRecords, ATestHookFailsTheCallBeforeItRunsAndTheRecordSaysSo) {
    HCRYPTPROV prov = 0;
    ASSERT_TRUE(CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    CryptoCalls observer;
    Bytes buffer(8, 0x55);
    {
        const platform::test::TFailNextCall fail("CryptGenRandom", NTE_FAIL);
        EXPECT_FALSE(CryptGenRandom(prov, 8, buffer.data()));
        EXPECT_EQ(GetLastError(), NTE_FAIL);
        EXPECT_EQ(buffer, Bytes(8, 0x55));
        EXPECT_TRUE(CryptGenRandom(prov, 8, buffer.data()));
    }
    {
        const platform::test::TFailCalls refuse("CryptReleaseContext", NTE_BAD_UID);
        EXPECT_FALSE(CryptReleaseContext(prov, 0));
        EXPECT_FALSE(CryptReleaseContext(prov, 0));
        EXPECT_EQ(refuse.Failed(), 2u);
    }
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    const auto records = observer.Take();
    ASSERT_EQ(records.size(), 5u);
    ExpectRecord(records[0], {"CryptGenRandom",
                              {{"hProv", H(prov)}, {"dwLen", "8"}, {"pbBuffer", "buffer"}},
                              {Used(P, prov)},
                              false,
                              NTE_FAIL});
    EXPECT_TRUE(records[1].succeeded);
    EXPECT_EQ(records[2].handles, std::vector<THandleUse>{Used(P, prov)});
    EXPECT_EQ(records[4].handles, std::vector<THandleUse>{Destroyed(P, prov)});
}

// Released with flags, a context is gone although the call reports NTE_BAD_FLAGS.
TEST(CryptoCallRecords, AContextReleasedWithFlagsIsRecordedAsDestroyed) {
    HCRYPTPROV prov = 0;
    ASSERT_TRUE(CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    CryptoCalls observer;
    EXPECT_FALSE(CryptReleaseContext(prov, 1));
    const auto records = observer.Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].error, NTE_BAD_FLAGS);
    EXPECT_EQ(records[0].handles, std::vector<THandleUse>{Destroyed(P, prov)});
}

TEST(CryptoCallRecords, NothingIsRecordedWithoutAnObserver) {
    HCRYPTPROV prov = 0;
    ASSERT_TRUE(CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    CryptoCalls observer;
    platform::SetCallObserver(nullptr);
    ASSERT_TRUE(CryptReleaseContext(prov, 0));
    EXPECT_TRUE(observer.Take().empty());
}

} // namespace
