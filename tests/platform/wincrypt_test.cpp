/*
 * Checks the CryptoAPI calls behind platform/wincrypt.h from acquiring a context to decrypting a
 * block, mostly through tables of cases that compare return value, last error and output length.
 * The same tests run against the system's library on Windows and the platform layer elsewhere, so
 * an expectation that differs is either chosen by Answer or skipped under kSystem. The tests share
 * one verify context and one generated key pair, both made on first use and kept until the process
 * ends. Other keys are usually imported from the shared pair's exported public blob, altered first
 * where a case needs a fault. Elsewhere than on Windows, OpenSSL opens and makes blocks as an
 * independent check of format and byte order.
 */
#include "platform/wincrypt.h"

#include "platform/bytes.h"
#include "platform/keyblob.h"

#include "tests/support/Vectors.h"

#include <gtest/gtest.h>
// OpenSSL is the peer on Linux only; on Windows the calls answer for themselves.
#ifndef _WIN32
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#endif

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using testsupport::FromHex;
using testsupport::ToHex;
using Bytes = std::vector<BYTE>;
// Provider, hash and key handles share one type on each system.
using THandle = HCRYPTPROV;

namespace {

// Tests put this in the last error before a call. Finding it there afterwards shows that the call
// left the last error alone, and it keeps a code from an earlier call from passing for a fresh
// one.
constexpr DWORD kUntouched = 0xC0FFEEu; // a last error no call sets

// On Windows these tests run against the system's CryptoAPI. Where it answers otherwise than the
// stand-in, the test says both answers; each such place is a listed difference, numbered as in
// platform/README.md.
#ifdef _WIN32
constexpr bool kSystem = true;
#else
constexpr bool kSystem = false;
#endif
// Both answers stand side by side at the place of use, and both are compiled on each system. The
// first argument is the platform layer's answer, the second the system's; swapping them fails only
// on one of the two builds.
DWORD Answer(DWORD standIn, DWORD system) {
    return kSystem ? system : standIn;
}

// A verify context for the whole suite, as the program acquires it.
HCRYPTPROV Prov() {
    // The static is filled by the first caller, so a failed acquisition is reported in whichever
    // test runs first. The suite never releases this handle, and a test that did so would break
    // the ones after it.
    static const HCRYPTPROV prov = [] {
        HCRYPTPROV h = 0;
        EXPECT_TRUE(CryptAcquireContextA(&h, nullptr, nullptr, PROV_RSA_FULL,
                                         CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET));
        return h;
    }();
    return prov;
}

// One generated key exchange pair for the suite; generation is the slow part.
HCRYPTKEY KeyPair() {
    // The flags of 0 leave the private half not exportable and the length at its default, which
    // the blob tests expect to be 1024 bits. The handle is shared, so a test that has to destroy a
    // key imports one of its own.
    static const HCRYPTKEY key = [] {
        HCRYPTKEY h = 0;
        EXPECT_TRUE(CryptGenKey(Prov(), AT_KEYEXCHANGE, 0, &h));
        return h;
    }();
    return key;
}

// The length goes in as the room offered and comes back as the bytes written, which then trims the
// buffer. The 256 bytes hold a 1024-bit key's 148 but not a 2048-bit key's 20 + 256 = 276, so
// larger keys need more room here.
Bytes ExportPublic(HCRYPTKEY key) {
    Bytes blob(256);
    DWORD length = static_cast<DWORD>(blob.size());
    EXPECT_TRUE(CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob.data(), &length)) << GetLastError();
    blob.resize(length);
    return blob;
}

// Gives the caller a new handle to destroy. A failed import is recorded but does not stop the
// test, which then goes on with a key of 0.
HCRYPTKEY Import(const Bytes& blob) {
    HCRYPTKEY key = 0;
    EXPECT_TRUE(CryptImportKey(Prov(), blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key))
        << std::hex << GetLastError();
    return key;
}

// Encrypts one block in a 128-byte buffer as the key object does.
Bytes EncryptBlock(HCRYPTKEY key, const Bytes& plain, BOOL final = FALSE) {
    // CryptEncrypt works in place, so the buffer must have room for the block and not just for the
    // plain text. Three bytes of text, for example, go in with length 3 in a 128-byte buffer and
    // come back with length 128.
    Bytes buffer(std::max<std::size_t>(plain.size(), 128));
    std::copy(plain.begin(), plain.end(), buffer.begin());
    DWORD length = static_cast<DWORD>(plain.size());
    EXPECT_TRUE(
        CryptEncrypt(key, 0, final, 0, buffer.data(), &length, static_cast<DWORD>(buffer.size())))
        << std::hex << GetLastError();
    buffer.resize(length);
    return buffer;
}

#ifndef _WIN32
// ---- An OpenSSL key pair as an independent peer -------------------------------------------

struct TPkeyFree {
    // The overload is picked by the pointer's type, so one deleter serves the key, its context and
    // the BIO. The unique_ptr does not call it for a null pointer.
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TPkeyFree>;
using TPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, TPkeyFree>;

// The key is held by a unique_ptr, so a peer can be moved but not copied. The blob is a separate
// copy of the public half and can be altered without touching the key.
struct TPeer {
    TPkey pkey;
    Bytes blob; // its PUBLICKEYBLOB, as OpenSSL's key blob writer lays it out
};

// The data pointer leads into the memory BIO's own buffer. The bytes are copied into the result
// before the BIO is freed on return, so the pointer must not be kept beyond this function.
Bytes PeerBlob(const EVP_PKEY* pkey) {
    std::unique_ptr<BIO, TPkeyFree> bio(BIO_new(BIO_s_mem()));
    EXPECT_GT(i2b_PublicKey_bio(bio.get(), pkey), 0);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return Bytes(data, data + size);
}

// Each call generates a new pair, so two peers never stand for the same key. Lengths that are not
// whole bytes are used too, such as the 999 bits of one odd key case.
TPeer MakePeer(int bits) {
    TPeer peer;
    peer.pkey.reset(EVP_RSA_gen(static_cast<unsigned>(bits)));
    peer.blob = PeerBlob(peer.pkey.get());
    return peer;
}

// A public key blob as OpenSSL's key blob reader sees it.
TPkey PkeyFromBlob(const Bytes& blob) {
    // The reader moves the pointer it is given past what it has read, so it gets a local copy to
    // move.
    const unsigned char* in = blob.data();
    TPkey pkey(b2i_PublicKey(&in, static_cast<long>(blob.size())));
    EXPECT_NE(pkey, nullptr);
    return pkey;
}

// One helper serves both directions with PKCS#1 v1.5 padding. OpenSSL takes and gives blocks most
// significant byte first, so callers reverse what passes between it and CryptoAPI. The output
// length starts as the room available and ends as the bytes written, and a failed operation yields
// an empty result.
Bytes PeerCrypt(EVP_PKEY* pkey, bool encrypt, const Bytes& in) {
    TPkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
    EXPECT_EQ(encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
    Bytes out(512);
    std::size_t length = out.size();
    const int ok = encrypt ? EVP_PKEY_encrypt(ctx.get(), out.data(), &length, in.data(), in.size())
                           : EVP_PKEY_decrypt(ctx.get(), out.data(), &length, in.data(), in.size());
    EXPECT_EQ(ok, 1);
    out.resize(ok == 1 ? length : 0);
    return out;
}

#endif // !_WIN32
// Works on its own copy, so the caller's block stays as it was. Only the OpenSSL tests call it,
// and the attribute keeps a Windows build from warning that it is unused.
[[maybe_unused]] Bytes Reversed(Bytes bytes) {
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

} // namespace

// ---- Provider contexts ----------------------------------------------------------------------

struct AcquireCase {
    // The name becomes the last part of the test's name, so it must be unique within its table and
    // made of letters and digits. The test body also compares it to pick the rows to skip, so
    // renaming a row can quietly undo its skip.
    const char* name;
    DWORD type;
    LPCSTR container;
    LPCSTR provider;
    DWORD flags;
    // The NTE codes are signed HRESULT values in the Windows headers, and brace initialisation
    // refuses to narrow a negative constant to DWORD. That is why the rows cast them.
    DWORD error; // ERROR_SUCCESS: the call succeeds
};

// GoogleTest finds this overload through the argument's type, and a failure then shows the row's
// name instead of the raw bytes of the struct.
void PrintTo(const AcquireCase& c, std::ostream* os) {
    *os << c.name;
}

class AcquireContext : public testing::TestWithParam<AcquireCase> {};

TEST_P(AcquireContext, SucceedsOrReportsTheCode) {
    const AcquireCase& c = GetParam();
    SetLastError(kUntouched);
    HCRYPTPROV h = 0;
    if (kSystem && std::string(c.name) == "UnknownFlag")
        GTEST_SKIP() << "the system ignores flags it does not know (difference 2)";
    const BOOL ok = CryptAcquireContextA(&h, c.container, c.provider, c.type, c.flags);
    if (c.error == ERROR_SUCCESS) {
        ASSERT_TRUE(ok);
        EXPECT_NE(h, 0u);
        EXPECT_EQ(GetLastError(), Answer(kUntouched, ERROR_SUCCESS)); // difference 1
        EXPECT_TRUE(CryptReleaseContext(h, 0));
    } else {
        EXPECT_FALSE(ok);
        // The output started at 0, so a refused call must not have written a handle the caller
        // could mistake for a live one.
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// CRYPT_VERIFYCONTEXT is a mask of four bits, 0xF0000000. PartOfVerify sets just one of them and
// must be refused, so the mask has to be compared as a whole and not tested for any common bit.
// The NoContainer rows rely on no default key container existing, so no test may create one.
INSTANTIATE_TEST_SUITE_P(
    Wincrypt, AcquireContext,
    testing::Values(
        AcquireCase{"Verify", PROV_RSA_FULL, nullptr, nullptr, CRYPT_VERIFYCONTEXT, 0},
        AcquireCase{"VerifyMachine", PROV_RSA_FULL, nullptr, nullptr,
                    CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET, 0},
        AcquireCase{"VerifySilent", PROV_RSA_FULL, nullptr, nullptr,
                    CRYPT_VERIFYCONTEXT | CRYPT_SILENT, 0},
        AcquireCase{"RsaSig", PROV_RSA_SIG, nullptr, nullptr, CRYPT_VERIFYCONTEXT,
                    DWORD(NTE_PROV_TYPE_NOT_DEF)},
        AcquireCase{"Fortezza", PROV_FORTEZZA, nullptr, nullptr, CRYPT_VERIFYCONTEXT,
                    DWORD(NTE_PROV_TYPE_NOT_DEF)},
        AcquireCase{"MsExchange", PROV_MS_EXCHANGE, nullptr, nullptr, CRYPT_VERIFYCONTEXT,
                    DWORD(NTE_PROV_TYPE_NOT_DEF)},
        AcquireCase{"Ssl", PROV_SSL, nullptr, nullptr, CRYPT_VERIFYCONTEXT,
                    DWORD(NTE_PROV_TYPE_NOT_DEF)},
        AcquireCase{"TypeZero", 0, nullptr, nullptr, CRYPT_VERIFYCONTEXT, DWORD(NTE_BAD_PROV_TYPE)},
        AcquireCase{"VerifyDelete", PROV_RSA_FULL, nullptr, nullptr,
                    CRYPT_VERIFYCONTEXT | CRYPT_DELETEKEYSET, DWORD(NTE_BAD_FLAGS)},
        AcquireCase{"NewAndDelete", PROV_RSA_FULL, "x", nullptr,
                    CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET, DWORD(NTE_BAD_FLAGS)},
        AcquireCase{"UnknownFlag", PROV_RSA_FULL, nullptr, nullptr, CRYPT_VERIFYCONTEXT | 0x4,
                    DWORD(NTE_BAD_FLAGS)},
        AcquireCase{"PartOfVerify", PROV_RSA_FULL, nullptr, nullptr, 0x10000000u,
                    DWORD(NTE_BAD_FLAGS)},
        AcquireCase{"NoContainer", PROV_RSA_FULL, nullptr, nullptr, 0, DWORD(NTE_BAD_KEYSET)},
        AcquireCase{"NoContainerMachine", PROV_RSA_FULL, nullptr, nullptr, CRYPT_MACHINE_KEYSET,
                    DWORD(NTE_BAD_KEYSET)},
        AcquireCase{"VerifyWithContainer", PROV_RSA_FULL, "box", nullptr, CRYPT_VERIFYCONTEXT,
                    Answer(DWORD(NTE_BAD_KEYSET_PARAM), DWORD(NTE_BAD_FLAGS))}, // difference 2
        AcquireCase{"UnknownProvider", PROV_RSA_FULL, nullptr, "No Such Provider",
                    CRYPT_VERIFYCONTEXT, DWORD(NTE_KEYSET_NOT_DEF)}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Wincrypt, AcquireWithoutOutputIsRefused) {
    EXPECT_FALSE(
        CryptAcquireContextA(nullptr, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The steps depend on each other: create, collide, look in the other store, open, delete, then
// miss. Spelling the name Box, box and BOX shows that case does not matter, and opening it after a
// release shows that the container outlives its handle. On Windows containers persist between
// runs, so a run stopped before the deletion leaves one behind that makes the next creation fail.
TEST(Wincrypt, KeyContainersLiveFromCreationToDeletion) {
    HCRYPTPROV h = 0;
    ASSERT_TRUE(CryptAcquireContextA(&h, "Box", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_TRUE(CryptReleaseContext(h, 0));
    EXPECT_FALSE(CryptAcquireContextA(&h, "box", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_EQ(GetLastError(), NTE_EXISTS);
    // The machine's containers are apart from the user's.
    EXPECT_FALSE(CryptAcquireContextA(&h, "Box", nullptr, PROV_RSA_FULL, CRYPT_MACHINE_KEYSET));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEYSET);
    ASSERT_TRUE(CryptAcquireContextA(&h, "BOX", nullptr, PROV_RSA_FULL, 0));
    EXPECT_TRUE(CryptReleaseContext(h, 0));
    ASSERT_TRUE(CryptAcquireContextA(&h, "box", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
    // The handle held a live value from the acquisition before, so finding 0 here shows that
    // deletion clears the output. There is no context to release after it.
    EXPECT_EQ(h, 0u);
    EXPECT_FALSE(CryptAcquireContextA(&h, "box", nullptr, PROV_RSA_FULL, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEYSET);
    EXPECT_FALSE(CryptAcquireContextA(&h, "box", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEYSET);
}

TEST(Wincrypt, ReleaseWithFlagsStillReleases) {
    HCRYPTPROV h = 0;
    ASSERT_TRUE(CryptAcquireContextA(&h, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    // The call reports failure for its flags and yet gives up the context. The second release
    // proves it, since it is answered with the code for a stale handle. A caller must therefore
    // not try again after NTE_BAD_FLAGS.
    EXPECT_FALSE(CryptReleaseContext(h, 1));
    EXPECT_EQ(GetLastError(), NTE_BAD_FLAGS);
    EXPECT_FALSE(CryptReleaseContext(h, 0));
    EXPECT_EQ(GetLastError(), Answer(DWORD(NTE_BAD_UID), ERROR_INVALID_PARAMETER)); // difference 3
}

// ---- Handles ----------------------------------------------------------------------------------

enum class Kind { Prov, Hash, Key };

struct HandleCase {
    const char* name;
    Kind kind;
    DWORD stale; // the code for a handle that is not (or no longer) of this kind
    // Makes one API call with the given handle and otherwise acceptable arguments, so that the
    // handle is the only thing to refuse. The test passes it no valid handle, so an object the
    // call would create never needs freeing.
    std::function<BOOL(THandle)> call;
};

void PrintTo(const HandleCase& c, std::ostream* os) {
    *os << c.name;
}

// A live handle of the kind, made for one test and destroyed by it.
THandle MakeHandle(Kind kind) {
    // One variable can receive any of the three kinds because the handle types are the same
    // integer type.
    THandle h = 0;
    switch (kind) {
    case Kind::Prov:
        EXPECT_TRUE(CryptAcquireContextA(&h, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
        break;
    case Kind::Hash:
        EXPECT_TRUE(CryptCreateHash(Prov(), CALG_MD5, 0, 0, &h));
        break;
    case Kind::Key:
        // The key is a fresh import of the public half and not the shared pair itself, because the
        // test destroys what it gets here.
        h = Import(ExportPublic(KeyPair()));
        break;
    }
    return h;
}

void DestroyHandle(Kind kind, THandle h) {
    const BOOL ok = kind == Kind::Prov   ? CryptReleaseContext(h, 0)
                    : kind == Kind::Hash ? CryptDestroyHash(h)
                                         : CryptDestroyKey(h);
    EXPECT_TRUE(ok);
}

class HandleChecks : public testing::TestWithParam<HandleCase> {};

// Zero is checked apart from the rest because it has its own code on both systems,
// ERROR_INVALID_PARAMETER. The other handles must give the code of the kind the call expects,
// whatever the reason they do not fit.
TEST_P(HandleChecks, ZeroStaleForgedAndForeignHandlesAreRefused) {
    const HandleCase& c = GetParam();
    EXPECT_FALSE(c.call(0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // The handle is destroyed and tried at once, before the test makes another object that might
    // be given the same value. Creating the foreign handles earlier would weaken that.
    const THandle stale = MakeHandle(c.kind);
    DestroyHandle(c.kind, stale);
    for (THandle h : {stale, THandle{0xDEADBEEFu}, THandle{1u}}) {
        SetLastError(kUntouched);
        EXPECT_FALSE(c.call(h)) << std::hex << h;
        EXPECT_EQ(GetLastError(), Answer(c.stale, ERROR_INVALID_PARAMETER)) // difference 3
            << std::hex << h;
    }
    for (Kind other : {Kind::Prov, Kind::Hash, Kind::Key}) {
        if (other == c.kind)
            continue;
        // This handle is live but of another kind, so a lookup that only asked whether the value
        // exists would let it through.
        const THandle foreign = MakeHandle(other);
        EXPECT_FALSE(c.call(foreign));
        EXPECT_EQ(GetLastError(), Answer(c.stale, ERROR_INVALID_PARAMETER));
        // Destroying it must still succeed. That also shows that the refused call, which for some
        // rows is itself a destroy or release, did not free an object of another kind.
        DestroyHandle(other, foreign);
    }
}

// Each row pairs a call with the kind of handle it takes and the matching code: NTE_BAD_UID for
// contexts, NTE_BAD_HASH for hashes and NTE_BAD_KEY for keys. A new row must name the kind of the
// argument being tested, not of the object the call makes.
INSTANTIATE_TEST_SUITE_P(
    Wincrypt, HandleChecks,
    testing::Values(HandleCase{"ReleaseContext", Kind::Prov, DWORD(NTE_BAD_UID),
                               [](THandle h) { return CryptReleaseContext(h, 0); }},
                    HandleCase{"GenRandom", Kind::Prov, DWORD(NTE_BAD_UID),
                               [](THandle h) {
                                   BYTE b[4];
                                   return CryptGenRandom(h, 4, b);
                               }},
                    HandleCase{"CreateHash", Kind::Prov, DWORD(NTE_BAD_UID),
                               [](THandle h) {
                                   HCRYPTHASH out = 0;
                                   return CryptCreateHash(h, CALG_MD5, 0, 0, &out);
                               }},
                    HandleCase{"GenKey", Kind::Prov, DWORD(NTE_BAD_UID),
                               [](THandle h) {
                                   HCRYPTKEY out = 0;
                                   return CryptGenKey(h, AT_KEYEXCHANGE, 0, &out);
                               }},
                    HandleCase{"ImportKey", Kind::Prov, DWORD(NTE_BAD_UID),
                               [](THandle h) {
                                   const Bytes blob = ExportPublic(KeyPair());
                                   HCRYPTKEY out = 0;
                                   return CryptImportKey(
                                       h, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &out);
                               }},
                    HandleCase{"HashData", Kind::Hash, DWORD(NTE_BAD_HASH),
                               [](THandle h) { return CryptHashData(h, nullptr, 0, 0); }},
                    HandleCase{"GetHashParam", Kind::Hash, DWORD(NTE_BAD_HASH),
                               [](THandle h) {
                                   BYTE b[128];
                                   DWORD n = sizeof b;
                                   return CryptGetHashParam(h, HP_HASHVAL, b, &n, 0);
                               }},
                    HandleCase{"DestroyHash", Kind::Hash, DWORD(NTE_BAD_HASH),
                               [](THandle h) { return CryptDestroyHash(h); }},
                    HandleCase{"DestroyKey", Kind::Key, DWORD(NTE_BAD_KEY),
                               [](THandle h) { return CryptDestroyKey(h); }},
                    HandleCase{"ExportKey", Kind::Key, DWORD(NTE_BAD_KEY),
                               [](THandle h) {
                                   BYTE b[256];
                                   DWORD n = sizeof b;
                                   return CryptExportKey(h, 0, PUBLICKEYBLOB, 0, b, &n);
                               }},
                    HandleCase{"Encrypt", Kind::Key, DWORD(NTE_BAD_KEY),
                               [](THandle h) {
                                   BYTE b[128] = {};
                                   DWORD n = 0;
                                   return CryptEncrypt(h, 0, TRUE, 0, b, &n, sizeof b);
                               }},
                    HandleCase{"Decrypt", Kind::Key, DWORD(NTE_BAD_KEY),
                               [](THandle h) {
                                   BYTE b[128] = {};
                                   DWORD n = 0;
                                   return CryptDecrypt(h, 0, TRUE, 0, b, &n);
                               }}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Hashing ----------------------------------------------------------------------------------

ALG_ID HashAlg(const std::string& name) {
    // Any name other than these three is taken as SHA. A new algorithm in the vector file needs a
    // line here, or its rows will be hashed with SHA and fail on the digest.
    if (name == "MD2")
        return CALG_MD2;
    if (name == "MD4")
        return CALG_MD4;
    if (name == "MD5")
        return CALG_MD5;
    return CALG_SHA;
}

TEST(Wincrypt, HashesGiveThePublishedDigests) {
    const auto rows = testsupport::LoadVectors("wincrypt_hash.txt");
    ASSERT_FALSE(rows.empty());
    // Each row holds four fields: the algorithm, a repeat count, the message in hex and the
    // expected digest. A message of "-" means no bytes, so an empty message can be told from a
    // missing field.
    for (const auto& row : rows) {
        SCOPED_TRACE(row);
        ASSERT_EQ(row.fields.size(), 4u);
        HCRYPTHASH h = 0;
        ASSERT_TRUE(CryptCreateHash(Prov(), HashAlg(row.fields[0]), 0, 0, &h));
        const Bytes message = row.fields[2] == "-" ? Bytes{} : FromHex(row.fields[2]);
        const long repeat = std::stol(row.fields[1]);
        // Long inputs go in as many calls, which also crosses every block boundary.
        Bytes chunk;
        // The chunk holds up to 1000 copies of the message and the next loop hashes it once per
        // started thousand. A count of 1000000 gives 1000 calls of 1000 copies. The count must be
        // at most 1000 or a multiple of it: 1500 would make two calls and hash 2000 copies.
        for (long i = 0; i < std::min(repeat, 1000L); ++i)
            chunk.insert(chunk.end(), message.begin(), message.end());
        for (long done = 0; done < repeat; done += 1000)
            ASSERT_TRUE(CryptHashData(h, chunk.data(), static_cast<DWORD>(chunk.size()), 0));

        // The size arrives as a DWORD written through a byte pointer. Comparing it with the length
        // of the value read afterwards ties the two queries together.
        DWORD size = 0;
        DWORD sizeLength = sizeof size;
        ASSERT_TRUE(
            CryptGetHashParam(h, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &sizeLength, 0));
        BYTE digest[128];
        DWORD length = sizeof digest;
        ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, digest, &length, 0));
        EXPECT_EQ(length, size);
        EXPECT_EQ(ToHex(digest, length), row.fields[3]);
        EXPECT_TRUE(CryptDestroyHash(h));
    }
}

TEST(Wincrypt, HashValueReadingAndItsStates) {
    if (kSystem)
        GTEST_SKIP() << "the system closes the hash at the first HP_HASHVAL request (difference 4)";
    // One hash is taken through its states in order: open while data goes in, still open after a
    // size query or a short buffer, and closed by the first successful read of its value. Later
    // checks depend on the state the earlier ones leave.
    HCRYPTHASH h = 0;
    ASSERT_TRUE(CryptCreateHash(Prov(), CALG_SHA1, 0, 0, &h));
    const BYTE abc[] = {'a', 'b', 'c'};
    ASSERT_TRUE(CryptHashData(h, abc, 3, 0));

    // Asking for the size or offering too little room leaves the hash open.
    DWORD length = 0;
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, nullptr, &length, 0));
    EXPECT_EQ(length, 20u);
    BYTE digest[128];
    // One byte less than the 20 of a SHA-1 value. The call must fail and still report the length
    // needed, so a caller can enlarge its buffer and ask again.
    length = 19;
    EXPECT_FALSE(CryptGetHashParam(h, HP_HASHVAL, digest, &length, 0));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(length, 20u);
    // Adding no bytes leaves the digest as it is but succeeds only on an open hash, so this probes
    // the state without disturbing the value checked next.
    ASSERT_TRUE(CryptHashData(h, nullptr, 0, 0));

    length = sizeof digest;
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, digest, &length, 0));
    EXPECT_EQ(ToHex(digest, length), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    SetLastError(kUntouched);
    // The length is both input and output and now holds 20 from the last read, so the full room is
    // stated again before each read.
    length = sizeof digest;
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, digest, &length, 0)); // read again: same value
    EXPECT_EQ(ToHex(digest, length), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(GetLastError(), kUntouched);

    EXPECT_FALSE(CryptHashData(h, abc, 3, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);
    // Even an empty addition is refused once the value has been read: the state is checked whether
    // or not there is data to add.
    EXPECT_FALSE(CryptHashData(h, nullptr, 0, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);

    ALG_ID alg = 0;
    length = sizeof alg;
    ASSERT_TRUE(CryptGetHashParam(h, HP_ALGID, reinterpret_cast<BYTE*>(&alg), &length, 0));
    // The hash was created as CALG_SHA1, which is another name for the same number as CALG_SHA.
    EXPECT_EQ(alg, CALG_SHA);
    EXPECT_FALSE(CryptGetHashParam(h, 99, digest, &length, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_TYPE);
    EXPECT_TRUE(CryptDestroyHash(h));
}

struct CreateHashCase {
    const char* name;
    ALG_ID alg;
    // Hands the suite's RSA pair to the call when set. It is a live key, so a refusal is about its
    // use with that algorithm and not about a bad handle.
    bool withKey;
    DWORD flags;
    DWORD error;
};

void PrintTo(const CreateHashCase& c, std::ostream* os) {
    *os << c.name;
}

class CreateHashFailures : public testing::TestWithParam<CreateHashCase> {};

TEST_P(CreateHashFailures, ReportTheCode) {
    const CreateHashCase& c = GetParam();
    if (kSystem && (std::string(c.name) == "Md5WithKey" || std::string(c.name) == "NotAHash"))
        GTEST_SKIP() << "the system makes the hash regardless (difference 5)";
    HCRYPTHASH h = 0;
    EXPECT_FALSE(CryptCreateHash(Prov(), c.alg, c.withKey ? KeyPair() : 0, c.flags, &h));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(h, 0u);
}

// The keyed algorithms fail without a key, and a plain hash fails when given one. Unknown has the
// class bits of a hash but no such algorithm behind them, while NotAHash is a real algorithm of
// another class; both must end in NTE_BAD_ALGID.
INSTANTIATE_TEST_SUITE_P(
    Wincrypt, CreateHashFailures,
    testing::Values(CreateHashCase{"MacWithoutKey", CALG_MAC, false, 0, DWORD(NTE_BAD_KEY)},
                    CreateHashCase{"MacWithRsaKey", CALG_MAC, true, 0, DWORD(NTE_BAD_KEY)},
                    CreateHashCase{"HmacWithoutKey", CALG_HMAC, false, 0, DWORD(NTE_BAD_KEY)},
                    CreateHashCase{"Md5WithKey", CALG_MD5, true, 0, DWORD(NTE_BAD_KEY)},
                    CreateHashCase{"NotAHash", CALG_RSA_KEYX, false, 0, DWORD(NTE_BAD_ALGID)},
                    CreateHashCase{"Unknown", 0x8FFF, false, 0, DWORD(NTE_BAD_ALGID)},
                    CreateHashCase{"Flags", CALG_MD5, false, 1, DWORD(NTE_BAD_FLAGS)}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Wincrypt, HashDataArgumentChecks) {
    HCRYPTHASH h = 0;
    ASSERT_TRUE(CryptCreateHash(Prov(), CALG_MD5, 0, 0, &h));
    if (!kSystem) { // the system reads what it is given (difference 5)
        // A null pointer is refused only because a byte is asked of it; null with length 0 is
        // accepted elsewhere in these tests. The flag is checked even when there is no data.
        EXPECT_FALSE(CryptHashData(h, nullptr, 1, 0));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(CryptHashData(h, nullptr, 0, 1));
        EXPECT_EQ(GetLastError(), NTE_BAD_FLAGS);
    }
    EXPECT_FALSE(CryptGetHashParam(h, HP_HASHVAL, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(CryptDestroyHash(h));
}

// ---- Random bytes -----------------------------------------------------------------------------

TEST(Wincrypt, GenRandomFillsTheBuffer) {
    std::array<BYTE, 1024> a{}, b{};
    ASSERT_TRUE(CryptGenRandom(Prov(), 1024, a.data()));
    ASSERT_TRUE(CryptGenRandom(Prov(), 1024, b.data()));
    // Both arrays started as zeros, so this fails if the call leaves them alone or repeats itself.
    // Two random runs of 1024 bytes agree by chance with odds of 1 in 2 to the power 8192.
    EXPECT_NE(a, b);
    std::array<BYTE, 8> guard{};
    ASSERT_TRUE(CryptGenRandom(Prov(), 4, guard.data()));
    EXPECT_EQ(std::count(guard.begin() + 4, guard.end(), 0), 4); // nothing past the count
    EXPECT_TRUE(CryptGenRandom(Prov(), 0, nullptr));
    if (!kSystem) { // the system writes through the null pointer (difference 7)
        EXPECT_FALSE(CryptGenRandom(Prov(), 1, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

// ---- Keys and their blobs ---------------------------------------------------------------------

TEST(Wincrypt, PublicKeyBlobLayout) {
    // With a null buffer the call only reports the length. The 148 bytes are an 8-byte header, 12
    // bytes of RSA fields and a 128-byte modulus, which is why the modulus starts at index 20
    // throughout these tests.
    DWORD length = 0;
    ASSERT_TRUE(CryptExportKey(KeyPair(), 0, PUBLICKEYBLOB, 0, nullptr, &length));
    EXPECT_EQ(length, 148u);
    const Bytes blob = ExportPublic(KeyPair());
    ASSERT_EQ(blob.size(), 148u);
    // Numbers in the blob are stored least significant byte first: the bit length at index 12
    // reads 00 04 00 00, which is 0x400 or 1024. The import cases alter these same fields by their
    // index.
    EXPECT_EQ(ToHex(blob.data(), 20), "0602000000A40000"
                                      "52534131"
                                      "00040000"
                                      "01000100");
    EXPECT_GE(blob[147], 0x80); // the modulus's top byte comes last and fills its 1024 bits
    EXPECT_EQ(blob[20] & 1, 1); // and its lowest byte first: the modulus is odd
    EXPECT_EQ(ExportPublic(KeyPair()), blob);
#ifndef _WIN32
    // OpenSSL's blob reader takes the same modulus and exponent: its writer gives the blob back.
    EXPECT_EQ(PeerBlob(PkeyFromBlob(blob).get()), blob);
#endif

    // One byte short of what the blob needs. The refusal must come with the full length, as it
    // does for a hash value.
    Bytes small(147);
    length = static_cast<DWORD>(small.size());
    EXPECT_FALSE(CryptExportKey(KeyPair(), 0, PUBLICKEYBLOB, 0, small.data(), &length));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(length, 148u);
}

TEST(Wincrypt, ExportRefusesPrivateAndUnknownBlobs) {
    if (kSystem)
        GTEST_SKIP() << "the system exports other blob types and takes flags (difference 6)";
    Bytes buffer(2048);
    // The private blob gets a code of its own because the pair exists but was generated without
    // permission to export it. The other types are refused whatever the key.
    const std::array<std::pair<DWORD, DWORD>, 4> cases{{{PRIVATEKEYBLOB, DWORD(NTE_BAD_KEY_STATE)},
                                                        {SIMPLEBLOB, DWORD(NTE_BAD_TYPE)},
                                                        {PLAINTEXTKEYBLOB, DWORD(NTE_BAD_TYPE)},
                                                        {0x77, DWORD(NTE_BAD_TYPE)}}};
    for (const auto& [type, error] : cases) {
        // The length is set anew for each row, since a call may overwrite it and the next one
        // reads it as the room available.
        DWORD length = static_cast<DWORD>(buffer.size());
        EXPECT_FALSE(CryptExportKey(KeyPair(), 0, type, 0, buffer.data(), &length)) << type;
        EXPECT_EQ(GetLastError(), error) << type;
    }
    DWORD length = static_cast<DWORD>(buffer.size());
    EXPECT_FALSE(CryptExportKey(KeyPair(), 0, PUBLICKEYBLOB, 1, buffer.data(), &length));
    EXPECT_EQ(GetLastError(), NTE_BAD_FLAGS);
}

TEST(Wincrypt, GenKeyChoices) {
    if (kSystem)
        GTEST_SKIP()
            << "the system makes exportable pairs and keys of other lengths (difference 6)";
    const std::array<std::pair<ALG_ID, DWORD>, 4> refused{{{CALG_MD5, DWORD(NTE_BAD_ALGID)},
                                                           {0, DWORD(NTE_BAD_ALGID)},
                                                           {CALG_MAC, DWORD(NTE_BAD_ALGID)},
                                                           {AT_KEYEXCHANGE, DWORD(NTE_BAD_FLAGS)}}};
    for (const auto& [alg, error] : refused) {
        HCRYPTKEY h = 0;
        // The last row asks for an exportable private key.
        EXPECT_FALSE(CryptGenKey(Prov(), alg, alg == AT_KEYEXCHANGE ? CRYPT_EXPORTABLE : 0, &h));
        EXPECT_EQ(GetLastError(), error) << alg;
    }
    HCRYPTKEY h = 0;
    EXPECT_FALSE(CryptGenKey(Prov(), AT_KEYEXCHANGE, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The upper 16 bits of the flags carry the wanted key length, so this asks for a 100-bit key.
    // The refusal is reported as bad flags because that is where the length travels.
    EXPECT_FALSE(CryptGenKey(Prov(), AT_KEYEXCHANGE, 100u << 16, &h));
    EXPECT_EQ(GetLastError(), NTE_BAD_FLAGS);

    // A signature pair exports as such and does not encrypt.
    ASSERT_TRUE(CryptGenKey(Prov(), AT_SIGNATURE, 0, &h));
    const Bytes blob = ExportPublic(h);
    ASSERT_EQ(blob.size(), 148u);
    // Only the algorithm field sets this apart from the exchange pair's header: it holds 0x2400
    // here and 0xA400 there. Encryption goes by that field, so a signature key is refused although
    // its modulus is just as long.
    EXPECT_EQ(ToHex(blob.data(), 8), "0602000000240000");
    BYTE buffer[128] = {};
    DWORD length = 1;
    EXPECT_FALSE(CryptEncrypt(h, 0, TRUE, 0, buffer, &length, sizeof buffer));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEY);
    EXPECT_TRUE(CryptDestroyKey(h));
}

// ---- Encryption and decryption --------------------------------------------------------------

TEST(Wincrypt, EncryptDecryptRoundTrip) {
    // The largest size is the limit for a 128-byte block: PKCS#1 v1.5 padding takes at least 11
    // bytes, and 128 - 11 = 117.
    for (std::size_t size : {0u, 1u, 21u, 64u, 117u}) {
        Bytes plain(size);
        // The pattern passes through 0 at index 73, since 73 * 7 + 1 = 512. The 117-byte text thus
        // contains a zero byte, which must not be taken for the zero that ends the padding.
        for (std::size_t i = 0; i < size; ++i)
            plain[i] = static_cast<BYTE>(i * 7 + 1);
        // Each text makes the trip with the same final flag on both sides, and the flag must
        // change neither the block's length nor the text that comes back.
        for (BOOL final : {FALSE, TRUE}) {
            Bytes block = EncryptBlock(KeyPair(), plain, final);
            ASSERT_EQ(block.size(), 128u) << size; // one whole block, even for no bytes
            DWORD length = 128;
            ASSERT_TRUE(CryptDecrypt(KeyPair(), 0, final, 0, block.data(), &length)) << size;
            block.resize(length);
            EXPECT_EQ(block, plain) << size;
        }
    }
    // Random padding: the same plaintext never gives the same block twice.
    EXPECT_NE(EncryptBlock(KeyPair(), {1, 2, 3}), EncryptBlock(KeyPair(), {1, 2, 3}));
}

TEST(Wincrypt, EncryptionFailures) {
    Bytes buffer(256, 0x41);
    // One byte over the 117 that fit in a block. The buffer has room to spare, so the text's
    // length is the only fault; the next call turns this round with a short text and 127 bytes of
    // room.
    DWORD length = 118;
    EXPECT_FALSE(CryptEncrypt(KeyPair(), 0, TRUE, 0, buffer.data(), &length, 256));
    EXPECT_EQ(GetLastError(), NTE_BAD_LEN);
    length = 10;
    EXPECT_FALSE(CryptEncrypt(KeyPair(), 0, TRUE, 0, buffer.data(), &length, 127));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(length, kSystem ? 10u : 128u); // difference 8
    length = 10;
    // Without a buffer the call answers with the block length, 128, whatever the length of the
    // text, and needs no room to do so.
    ASSERT_TRUE(CryptEncrypt(KeyPair(), 0, TRUE, 0, nullptr, &length, 0)); // size query
    EXPECT_EQ(length, 128u);
    EXPECT_FALSE(CryptEncrypt(KeyPair(), 0, TRUE, 0, buffer.data(), nullptr, 256));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    length = 10;
    EXPECT_FALSE(CryptEncrypt(KeyPair(), 0, TRUE, 1, buffer.data(), &length, 256));
    EXPECT_EQ(GetLastError(), NTE_BAD_FLAGS);
}

// The suite's public key alone, imported from its export.
HCRYPTKEY PublicHalf() {
    // Kept for the whole run like the pair it comes from, so no test destroys it. The export
    // carries no private half, which gives a key that cannot decrypt.
    static const HCRYPTKEY key = Import(ExportPublic(KeyPair()));
    return key;
}

struct DecryptCase {
    const char* name;
    // A function rather than the bytes themselves, so that encryption, and with it key generation,
    // waits until the row's test runs instead of happening while the table is built.
    std::function<Bytes()> block;
    BOOL final;
    // Also a function, for the same reason. Rows that leave it out use the full pair.
    HCRYPTKEY (*key)() = KeyPair;
};

void PrintTo(const DecryptCase& c, std::ostream* os) {
    *os << c.name;
}

class DecryptFailures : public testing::TestWithParam<DecryptCase> {};

TEST_P(DecryptFailures, AreBadData) {
    const std::string name = GetParam().name;
    if (kSystem && name != "Zero" && name != "One" && name != "AboveModulus" &&
        name != "PublicHalfEmptyFinal")
        GTEST_SKIP() << "the system decrypts any length of at least the plain text's, and reads "
                        "before an empty buffer (difference 9)";
    Bytes block = GetParam().block();
    // Taken before the buffer grows, so the call is told the true length. ShortBlock passes 127
    // with 128 bytes of storage, and LongBlock passes 129 and keeps its size.
    DWORD length = static_cast<DWORD>(block.size());
    block.resize(
        std::max<std::size_t>(block.size(), 128)); // a whole block's room, as the key object gives
    EXPECT_FALSE(CryptDecrypt(GetParam().key(), 0, GetParam().final, 0, block.data(), &length));
    EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
}

// The rows fail for different reasons under one code: a wrong length, a number not below the
// modulus, or a decrypted block without the padding's leading 00 02. EmptyNotFinal and
// PublicHalfEmptyFinal mark the limits of the one empty call that succeeds outside Windows, which
// needs both the final flag and the private half.
INSTANTIATE_TEST_SUITE_P(
    Wincrypt, DecryptFailures,
    testing::Values(
        DecryptCase{"ShortBlock",
                    [] {
                        Bytes b = EncryptBlock(KeyPair(), {1});
                        b.pop_back();
                        return b;
                    },
                    TRUE},
        DecryptCase{"LongBlock",
                    [] {
                        Bytes b = EncryptBlock(KeyPair(), {1});
                        b.push_back(0);
                        return b;
                    },
                    FALSE},
        DecryptCase{"EmptyNotFinal", [] { return Bytes{}; }, FALSE},
        // Deterministic forgeries: 0 and 1 decrypt to themselves, all ones exceeds the modulus.
        DecryptCase{"Zero", [] { return Bytes(128, 0); }, TRUE},
        DecryptCase{"One",
                    [] {
                        Bytes b(128, 0);
                        b[0] = 1; // least significant byte first
                        return b;
                    },
                    TRUE},
        DecryptCase{"AboveModulus", [] { return Bytes(128, 0xFF); }, TRUE},
        // Without the private half nothing decrypts, not even the empty final call.
        DecryptCase{"PublicHalfEmptyFinal", [] { return Bytes{}; }, TRUE, PublicHalf}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Wincrypt, EmptyFinalDecryptionGivesNothing) {
    // A whole block's room: the system works on the block-long buffer whatever the length says.
    std::array<BYTE, 128> buffer;
    buffer.fill(0x55);
    DWORD length = 0;
    if (kSystem) { // difference 10: the key object takes this failure for no bytes
        EXPECT_FALSE(CryptDecrypt(KeyPair(), 0, TRUE, 0, buffer.data(), &length));
        EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
        return;
    }
    // An empty final call succeeds with no bytes and leaves the buffer alone. The fill of 0x55
    // makes a write to its first byte visible.
    ASSERT_TRUE(CryptDecrypt(KeyPair(), 0, TRUE, 0, buffer.data(), &length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buffer[0], 0x55);
}

TEST(Wincrypt, PublicOnlyKeyEncryptsButDoesNotDecrypt) {
    const HCRYPTKEY pub = Import(ExportPublic(KeyPair()));
    EXPECT_EQ(ExportPublic(pub), ExportPublic(KeyPair()));
    Bytes block = EncryptBlock(pub, {'s', 'e', 'c', 'r', 'e', 't'});
    // Decryption works in place, so the refused attempt gets a copy. The block itself must stay
    // whole for the second attempt, which shows that it was valid and that only the key was
    // lacking.
    Bytes copy = block;
    DWORD length = 128;
    EXPECT_FALSE(CryptDecrypt(pub, 0, TRUE, 0, copy.data(), &length));
    EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
    length = 128;
    ASSERT_TRUE(CryptDecrypt(KeyPair(), 0, TRUE, 0, block.data(), &length));
    EXPECT_EQ(Bytes(block.begin(), block.begin() + length), (Bytes{'s', 'e', 'c', 'r', 'e', 't'}));
    EXPECT_TRUE(CryptDestroyKey(pub));
}

#ifndef _WIN32
// A round trip through our own calls would hide a mistake made the same way in both directions,
// such as a wrong byte order. Here each direction has OpenSSL at the other end: it opens our block
// with its private key, then makes a block that our pair opens.
TEST(Wincrypt, BlocksAreReversedPkcs1AgainstOpenSsl) {
    // Our block, reversed, is a PKCS#1 v1.5 block under the peer's own key.
    const TPeer peer = MakePeer(1024);
    const HCRYPTKEY imported = Import(peer.blob);
    const Bytes message{'O', 'r', 'm', 'a', 'l', 'i', 'n'};
    const Bytes block = EncryptBlock(imported, message);
    ASSERT_EQ(block.size(), 128u);
    EXPECT_EQ(PeerCrypt(peer.pkey.get(), false, Reversed(block)), message);
    EXPECT_EQ(ExportPublic(imported), peer.blob);
    EXPECT_TRUE(CryptDestroyKey(imported));

    // The peer's block under our exported public key, reversed, decrypts with our pair.
    const TPkey pub = PkeyFromBlob(ExportPublic(KeyPair()));
    // OpenSSL's block starts with its most significant byte and CryptDecrypt expects the least
    // significant first, hence the reversal before the call.
    Bytes theirs = Reversed(PeerCrypt(pub.get(), true, message));
    DWORD length = static_cast<DWORD>(theirs.size());
    ASSERT_TRUE(CryptDecrypt(KeyPair(), 0, FALSE, 0, theirs.data(), &length));
    EXPECT_EQ(Bytes(theirs.begin(), theirs.begin() + length), message);
}

TEST(Wincrypt, ForeignKeySizesFailAtEncryption) {
    const TPeer big = MakePeer(2048);
    const TPeer small = MakePeer(512);
    const HCRYPTKEY bigKey = Import(big.blob);
    const HCRYPTKEY smallKey = Import(small.blob);
    Bytes buffer(128, 0x41);

    // The same 64 bytes fail for two different reasons. Under the 2048-bit key the text fits but
    // its 256-byte block does not fit in 128 bytes of room. Under the 512-bit key the 64-byte
    // block has room, but the text is over the limit of 64 - 11 = 53.
    DWORD length = 64;
    EXPECT_FALSE(CryptEncrypt(bigKey, 0, FALSE, 0, buffer.data(), &length, 128));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(length, 256u);
    length = 64;
    EXPECT_FALSE(CryptEncrypt(smallKey, 0, FALSE, 0, buffer.data(), &length, 128));
    EXPECT_EQ(GetLastError(), NTE_BAD_LEN);
    length = 53; // the most a 512-bit block holds
    ASSERT_TRUE(CryptEncrypt(smallKey, 0, FALSE, 0, buffer.data(), &length, 128));
    EXPECT_EQ(length, 64u);
    // Only the first 64 bytes of the buffer are the block. Reversing all 128 would put the unused
    // bytes in front of it.
    EXPECT_EQ(
        PeerCrypt(small.pkey.get(), false, Reversed(Bytes(buffer.begin(), buffer.begin() + 64))),
        Bytes(53, 0x41));
    EXPECT_TRUE(CryptDestroyKey(bigKey));
    EXPECT_TRUE(CryptDestroyKey(smallKey));
}

#endif // !_WIN32
struct ImportCase {
    const char* name;
    // Alters a sound exported blob in place. Each change should leave the rest intact unless the
    // row is about which of two faults is reported.
    std::function<void(Bytes&)> damage;
    DWORD error;
    std::size_t offset; // where the key blob reader places the fault
};

void PrintTo(const ImportCase& c, std::ostream* os) {
    *os << c.name;
}

class ImportFailures : public testing::TestWithParam<ImportCase> {};

TEST_P(ImportFailures, ReportTheCodeAndTheByteAtFault) {
    Bytes blob = ExportPublic(KeyPair());
    GetParam().damage(blob);
    // The parser is called directly first because it also tells the offset and the broken rule,
    // while CryptImportKey gives only the code. Both must agree on the code.
    const platform::TPublicKeyBlob parsed = platform::ParsePublicKeyBlob(blob);
    EXPECT_EQ(parsed.import.error, GetParam().error);
    EXPECT_EQ(parsed.import.offset, GetParam().offset);
    EXPECT_STRNE(parsed.import.rule, "");
    // An emptied vector need not give a usable data pointer. Keeping storage for a byte lets
    // NoBytes be refused for its length of 0 and not for a null pointer.
    blob.reserve(1);
    // The skips come after the parser's checks, so these rows still test the parser on Windows and
    // leave out only the system's own import.
    if (kSystem && std::string(GetParam().name) == "EvenExponent")
        GTEST_SKIP() << "the system takes an even exponent (difference 11)";
    if (kSystem && std::string(GetParam().name) == "HashAlgorithmAndBitLengthZero")
        GTEST_SKIP() << "the system makes a hash key of its default length (difference 14)";
    if (kSystem && std::string(GetParam().name) == "BitLengthZeroAndModulusCut")
        GTEST_SKIP() << "the system reads no modulus for a bit length of 0: it makes a 1024-bit "
                        "key whose modulus is zero (difference 11)";
    HCRYPTKEY h = 0;
    EXPECT_FALSE(CryptImportKey(Prov(), blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &h));
    EXPECT_EQ(GetLastError(), GetParam().error);
    EXPECT_EQ(h, 0u);
}

// The offset names the start of the faulty field, not the changed byte: index 3 is reported as 2
// and index 11 as 8. For a blob that is too short it is the blob's length, where the first missing
// byte would be. The rows with two faults fix the order of checks: the magic and a complete
// modulus come before the key algorithm, and the algorithm before the odd bit length.
INSTANTIATE_TEST_SUITE_P(
    Wincrypt, ImportFailures,
    testing::Values(
        ImportCase{"NoBytes", [](Bytes& b) { b.clear(); }, ERROR_INVALID_PARAMETER, 0},
        ImportCase{"HeaderCut", [](Bytes& b) { b.resize(7); }, DWORD(NTE_BAD_DATA), 7},
        ImportCase{"RsaPartCut", [](Bytes& b) { b.resize(19); }, DWORD(NTE_BAD_DATA), 19},
        ImportCase{"ModulusCut", [](Bytes& b) { b.resize(147); }, DWORD(NTE_BAD_DATA), 147},
        // Bit length 0 stands for the default 1024 bits, whose modulus is one byte short here.
        ImportCase{"BitLengthZeroAndModulusCut",
                   [](Bytes& b) {
                       // Clears the four bytes of the bit length, which start at index 12.
                       std::fill_n(&b[12], 4, 0);
                       b.resize(147);
                   },
                   DWORD(NTE_BAD_DATA), 147},
        ImportCase{"SimpleBlob", [](Bytes& b) { b[0] = SIMPLEBLOB; }, DWORD(NTE_BAD_PUBLIC_KEY), 0},
        ImportCase{"PrivateKeyBlob", [](Bytes& b) { b[0] = PRIVATEKEYBLOB; }, DWORD(NTE_BAD_DATA),
                   0},
        ImportCase{"PlainTextKeyBlob", [](Bytes& b) { b[0] = PLAINTEXTKEYBLOB; },
                   DWORD(NTE_BAD_DATA), 0},
        ImportCase{"UnknownType", [](Bytes& b) { b[0] = 0x42; }, DWORD(NTE_BAD_TYPE), 0},
        ImportCase{"Version", [](Bytes& b) { b[1] = 3; }, DWORD(NTE_BAD_DATA), 1},
        ImportCase{"Reserved", [](Bytes& b) { b[3] = 1; }, DWORD(NTE_BAD_DATA), 2},
        // The key algorithm is judged only once the RSA fields and the modulus are there.
        ImportCase{"AlgorithmZeroAndCut",
                   [](Bytes& b) {
                       std::fill_n(&b[4], 4, 0);
                       b.resize(147);
                   },
                   DWORD(NTE_BAD_DATA), 147},
        ImportCase{"AlgorithmZeroAndPrivateMagic",
                   [](Bytes& b) {
                       std::fill_n(&b[4], 4, 0);
                       b[11] = '2';
                   },
                   DWORD(NTE_BAD_DATA), 8},
        ImportCase{"HashAlgorithmAndLongerThanGiven",
                   [](Bytes& b) {
                       b[4] = 0x03; // CALG_MD5
                       b[5] = 0x80;
                       // Turns the bit length 0x0400 into 0x0800, or 2048 bits. That calls for 256
                       // modulus bytes where 128 are present, so the missing data is reported at
                       // 148 ahead of the algorithm.
                       b[13] = 0x08;
                   },
                   DWORD(NTE_BAD_DATA), 148},
        ImportCase{"HashAlgorithmAndBitLengthZero",
                   [](Bytes& b) {
                       b[4] = 0x03; // CALG_MD5
                       b[5] = 0x80;
                       std::fill_n(&b[12], 4, 0);
                   },
                   DWORD(NTE_BAD_DATA), 4},
        ImportCase{"AlgorithmZeroAndOddBitLength",
                   [](Bytes& b) {
                       std::fill_n(&b[4], 4, 0);
                       // Makes the bit length 0x0404, or 1028, which is not a whole number of
                       // bytes. Alone it is reported at offset 12; with the algorithm also wrong,
                       // the algorithm at 4 comes first.
                       b[12] = 0x04;
                   },
                   DWORD(NTE_BAD_ALGID), 4},
        ImportCase{"PrivateMagic", [](Bytes& b) { b[11] = '2'; }, DWORD(NTE_BAD_DATA), 8},
        ImportCase{"LongerThanGiven", [](Bytes& b) { b[13] = 0x08; }, DWORD(NTE_BAD_DATA), 148},
        ImportCase{"OddBitLength", [](Bytes& b) { b[12] = 0x04; }, DWORD(NTE_BAD_DATA), 12},
        ImportCase{"EvenExponent", [](Bytes& b) { b[16] = 0x00; }, DWORD(NTE_BAD_DATA), 16}),
    [](const auto& row) { return std::string(row.param.name); });

// The key algorithm of an otherwise sound 1024-bit public key blob, one of each kind: the
// provider's RSA algorithms import, its hash and session key algorithms are refused as keys of
// another length, and values it has no algorithm for are NTE_BAD_ALGID.
struct KeyAlgorithmCase {
    const char* name;
    ALG_ID alg;
    DWORD error; // ERROR_SUCCESS: it imports
};

void PrintTo(const KeyAlgorithmCase& c, std::ostream* os) {
    *os << c.name;
}

class ImportKeyAlgorithms : public testing::TestWithParam<KeyAlgorithmCase> {};

TEST_P(ImportKeyAlgorithms, AnswerAsTheProviderJudgesThem) {
    const KeyAlgorithmCase& c = GetParam();
    Bytes blob = ExportPublic(KeyPair());
    // Overwrites all four bytes of the algorithm field. The row with 0x0001A400 relies on that:
    // its low half is the key exchange algorithm, and it must still be refused because the high
    // half counts too.
    platform::Store32LE(&blob[4], c.alg);
    const platform::TPublicKeyBlob parsed = platform::ParsePublicKeyBlob(blob);
    EXPECT_EQ(parsed.import.error, c.error);
    if (c.error != ERROR_SUCCESS) {
        EXPECT_EQ(parsed.import.offset, 4u);
    }
    // Difference 14: the system makes a key of no use from a CALG_HMAC blob.
    const DWORD expected = c.alg == CALG_HMAC ? Answer(c.error, ERROR_SUCCESS) : c.error;
    HCRYPTKEY h = 0;
    SetLastError(kUntouched);
    const BOOL imported =
        CryptImportKey(Prov(), blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &h);
    if (expected != ERROR_SUCCESS) {
        EXPECT_FALSE(imported);
        EXPECT_EQ(GetLastError(), expected);
        EXPECT_EQ(h, 0u);
        // A refused import made no key, so the checks on its use and the final destroy do not
        // apply.
        return;
    }
    ASSERT_TRUE(imported) << std::hex << GetLastError();
    // Where the system does accept the CALG_HMAC blob, the test asks no more of the key than that
    // it can be destroyed.
    if (c.alg != CALG_HMAC) {
        // The key keeps its algorithm; only a key exchange key encrypts.
        EXPECT_EQ(ExportPublic(h), blob);
        Bytes buffer(128, 0x41);
        DWORD length = 10;
        const BOOL encrypted = CryptEncrypt(h, 0, FALSE, 0, buffer.data(), &length, 128);
        EXPECT_EQ(encrypted, c.alg == CALG_RSA_KEYX ? TRUE : FALSE);
        if (!encrypted) {
            EXPECT_EQ(GetLastError(), NTE_BAD_KEY);
        }
    }
    EXPECT_TRUE(CryptDestroyKey(h));
}

// The refusals fall into three groups. Values the provider has no algorithm for give
// NTE_BAD_ALGID, which includes real ones such as SHA-256 and AES-128. Its hashes, RC2 and RC4
// give NTE_BAD_DATA, and the DES family gives NTE_BAD_FLAGS. Moving an algorithm between groups
// changes the code callers see.
INSTANTIATE_TEST_SUITE_P(
    Wincrypt, ImportKeyAlgorithms,
    testing::Values(KeyAlgorithmCase{"Zero", 0, DWORD(NTE_BAD_ALGID)},
                    KeyAlgorithmCase{"One", 1, DWORD(NTE_BAD_ALGID)},
                    KeyAlgorithmCase{"AllOnes", 0xFFFFFFFF, DWORD(NTE_BAD_ALGID)},
                    KeyAlgorithmCase{"KeyExchangeWithHighBits", 0x0001A400, DWORD(NTE_BAD_ALGID)},
                    KeyAlgorithmCase{"AnyClass", 0x0400, DWORD(NTE_BAD_ALGID)},
                    KeyAlgorithmCase{"DataEncryptClassOnly", 0x6600, DWORD(NTE_BAD_ALGID)},
                    KeyAlgorithmCase{"Sha256", 0x800C, DWORD(NTE_BAD_ALGID)},
                    KeyAlgorithmCase{"Aes128", 0x660E, DWORD(NTE_BAD_ALGID)},
                    KeyAlgorithmCase{"DssSign", 0x2200, DWORD(NTE_BAD_ALGID)},
                    KeyAlgorithmCase{"NoSign", 0x2000, DWORD(NTE_BAD_ALGID)},
                    KeyAlgorithmCase{"DiffieHellman", 0xAA01, DWORD(NTE_BAD_ALGID)},
                    KeyAlgorithmCase{"Md2", CALG_MD2, DWORD(NTE_BAD_DATA)},
                    KeyAlgorithmCase{"Md4", CALG_MD4, DWORD(NTE_BAD_DATA)},
                    KeyAlgorithmCase{"Md5", CALG_MD5, DWORD(NTE_BAD_DATA)},
                    KeyAlgorithmCase{"Sha", CALG_SHA, DWORD(NTE_BAD_DATA)},
                    KeyAlgorithmCase{"Ssl3ShaMd5", CALG_SSL3_SHAMD5, DWORD(NTE_BAD_DATA)},
                    KeyAlgorithmCase{"Mac", CALG_MAC, DWORD(NTE_BAD_DATA)},
                    KeyAlgorithmCase{"Hmac", CALG_HMAC, DWORD(NTE_BAD_DATA)},
                    KeyAlgorithmCase{"Rc2", CALG_RC2, DWORD(NTE_BAD_DATA)},
                    KeyAlgorithmCase{"Rc4", CALG_RC4, DWORD(NTE_BAD_DATA)},
                    KeyAlgorithmCase{"Des", CALG_DES, DWORD(NTE_BAD_FLAGS)},
                    KeyAlgorithmCase{"TripleDes112", CALG_3DES_112, DWORD(NTE_BAD_FLAGS)},
                    KeyAlgorithmCase{"TripleDes", CALG_3DES, DWORD(NTE_BAD_FLAGS)},
                    KeyAlgorithmCase{"RsaSign", CALG_RSA_SIGN, ERROR_SUCCESS},
                    KeyAlgorithmCase{"RsaKeyExchange", CALG_RSA_KEYX, ERROR_SUCCESS}),
    [](const auto& row) { return std::string(row.param.name); });

#ifndef _WIN32
// Opens a block written least significant byte first with the peer's private key and checks
// that it is a PKCS#1 v1.5 encryption block of the given length holding the message.
void ExpectPkcs1Block(EVP_PKEY* pkey, Bytes block, std::size_t length, const Bytes& message) {
    // The ASSERT macros return from this helper only. The failure is recorded, but the calling
    // test goes on and still destroys its key.
    ASSERT_EQ(block.size(), length);
    std::reverse(block.begin(), block.end());
    // The key size is in whole bytes, rounded up: 127 for a 1016-bit modulus and 125 for a 999-bit
    // one. The block may be longer, as with the 1016-bit key stated as 1024 bits, whose blocks
    // have 128 bytes.
    const auto keySize = static_cast<std::size_t>(EVP_PKEY_get_size(pkey));
    // A modulus shorter than its block leaves the block's top bytes 0.
    ASSERT_TRUE(std::all_of(block.begin(), block.end() - keySize, [](BYTE b) { return b == 0; }));
    // Raw RSA in OpenSSL wants input exactly as long as the modulus, so the leading zeros just
    // checked are cut off.
    block.erase(block.begin(), block.end() - keySize);
    TPkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
    ASSERT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
    // With no padding mode the whole decrypted block comes back, so the padding can be examined
    // byte by byte instead of being stripped or rejected by OpenSSL.
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING), 1);
    Bytes padded(keySize);
    std::size_t paddedLength = padded.size();
    ASSERT_EQ(EVP_PKEY_decrypt(ctx.get(), padded.data(), &paddedLength, block.data(), keySize), 1);
    padded.resize(paddedLength);
    // Puts back the zeros that the shorter modulus cost. For the 1016-bit key the raw result has
    // 127 bytes and starts with 02; one zero in front restores the 128-byte block and its 00 02.
    padded.insert(padded.begin(), length - padded.size(), 0);
    // 00 02, at least 8 random bytes none of them 0, 00, the message.
    ASSERT_EQ(padded[0], 0);
    ASSERT_EQ(padded[1], 2);
    // The search starts after 00 02, and the first zero found there ends the padding. For a 3-byte
    // message in a 128-byte block it stands at index 124, after 122 random bytes.
    const auto separator = std::find(padded.begin() + 2, padded.end(), 0);
    ASSERT_NE(separator, padded.end());
    EXPECT_GE(separator - padded.begin() - 2, 8);
    EXPECT_EQ(Bytes(separator + 1, padded.end()), message);
}

#endif // !_WIN32
// Blobs that the platform takes though their modulus does not fill the stated bit length.
struct OddKeyCase {
    const char* name;
    int peerBits; // an OpenSSL key pair of this length, or 0 for ours
    // Edits the exported blob so that the stated length and the modulus no longer match, or so
    // that the modulus itself is unusual.
    std::function<void(Bytes&)> restate;
    DWORD block;        // the length of the blocks it encrypts to
    DWORD encryptError; // ERROR_SUCCESS: it encrypts
};

void PrintTo(const OddKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class OddKeys : public testing::TestWithParam<OddKeyCase> {};

TEST_P(OddKeys, ImportAndEncryptOrFailAtEncryption) {
    const OddKeyCase& c = GetParam();
#ifdef _WIN32
    if (c.peerBits != 0)
        GTEST_SKIP() << "needs an OpenSSL key pair of " << c.peerBits << " bits";
    // Gives the Windows build something named peer with a blob, so that the shared line choosing
    // the source blob compiles. It stays empty, because rows that need a peer have been skipped by
    // then.
    struct {
        Bytes blob;
    } peer;
#else
    TPeer peer;
    if (c.peerBits != 0)
        peer = MakePeer(c.peerBits);
#endif
    Bytes blob = c.peerBits != 0 ? peer.blob : ExportPublic(KeyPair());
    c.restate(blob);
    const platform::TPublicKeyBlob parsed = platform::ParsePublicKeyBlob(blob);
    // The parser gives separate verdicts on importing and on encrypting. Every row here must
    // import, and a key unfit for encryption is found out only when it is used.
    EXPECT_EQ(parsed.import.error, ERROR_SUCCESS) << parsed.import.rule;
    EXPECT_EQ(parsed.encrypt.error, c.encryptError) << parsed.encrypt.rule;
    const HCRYPTKEY key = Import(blob);
    ASSERT_NE(key, 0u);
    // The key exports as it was taken: the stated length (0 read as 1024) and the same modulus.
    const Bytes exported = ExportPublic(key);
    // The block length doubles as the modulus length in the blob, so a 125-byte block goes with a
    // 145-byte export and a stated length of 8 * 125 = 1000 bits.
    ASSERT_EQ(exported.size(), 20 + c.block);
    EXPECT_EQ(platform::Load32LE(&exported[12]), 8 * c.block);
    if (!kSystem || platform::Load32LE(&blob[12]) != 0) { // difference 11
        EXPECT_TRUE(std::equal(exported.begin() + 20, exported.end(), blob.begin() + 20));
    }

    const Bytes message{'o', 'd', 'd'};
    // Larger than any block in the table, so lack of room cannot be the reason for a failure.
    Bytes buffer(256);
    std::copy(message.begin(), message.end(), buffer.begin());
    DWORD length = static_cast<DWORD>(message.size());
    SetLastError(kUntouched);
    const BOOL ok = CryptEncrypt(key, 0, FALSE, 0, buffer.data(), &length, 256);
    if (c.encryptError == ERROR_SUCCESS) {
        ASSERT_TRUE(ok) << std::hex << GetLastError();
        buffer.resize(length);
#ifndef _WIN32
        // Only a peer's private key can open these blocks with an independent library. For our own
        // pair the test stops at the successful call.
        if (c.peerBits != 0)
            ExpectPkcs1Block(peer.pkey.get(), buffer, c.block, message);
#endif
    } else if (kSystem) {
        EXPECT_TRUE(ok) << "the system encrypts under any modulus (difference 12)";
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(GetLastError(), c.encryptError);
    }
    EXPECT_TRUE(CryptDestroyKey(key));
}

INSTANTIATE_TEST_SUITE_P(
    Wincrypt, OddKeys,
    testing::Values(
        OddKeyCase{"BitLengthZeroIs1024", 0, [](Bytes& b) { std::fill_n(&b[12], 4, 0); }, 128,
                   ERROR_SUCCESS},
        // A 1016-bit modulus stated as 1024 bits: its top byte is 0.
        OddKeyCase{"TopByteZero", 1016,
                   [](Bytes& b) {
                       // The 1016-bit blob carries 127 modulus bytes. Stating 1024 bits calls for
                       // 128, and since the last byte is the most significant, the appended zero
                       // fills the space without changing the modulus's value.
                       platform::Store32LE(&b[12], 1024);
                       b.push_back(0);
                   },
                   128, ERROR_SUCCESS},
        // A 999-bit modulus stated as 1000 bits: bit 999 is clear.
        OddKeyCase{"BitLength1000TopBitClear", 999,
                   [](Bytes& b) { platform::Store32LE(&b[12], 1000); }, 125, ERROR_SUCCESS},
        OddKeyCase{"ZeroModulus", 0, [](Bytes& b) { std::fill(b.begin() + 20, b.end(), 0); }, 128,
                   DWORD(NTE_BAD_KEY)},
        OddKeyCase{"EvenModulus", 0, [](Bytes& b) { b[20] &= 0xFE; }, 128, DWORD(NTE_BAD_KEY)},
        // Odd but below 00 02 FF ... FF: a padded block would not fit under it.
        OddKeyCase{"ModulusBelowThePaddedBlock", 0,
                   [](Bytes& b) {
                       // The last two bytes are the modulus's highest, so it now begins 00 02. Its
                       // lowest byte is untouched and stays odd, which keeps this row apart from
                       // EvenModulus.
                       b[147] = 0;
                       b[146] = 2;
                   },
                   128, DWORD(NTE_BAD_KEY)}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Wincrypt, ImportTakesTrailingBytesAndRejectsNullArguments) {
    Bytes blob = ExportPublic(KeyPair());
    blob.resize(256, 0xEE); // the key object hands over a whole 256-byte buffer's worth
    const HCRYPTKEY h = Import(blob);
    // Cuts the blob back to its own 148 bytes for the comparison: the export must hold the key
    // alone, without the filler that came in behind it.
    blob.resize(148);
    EXPECT_EQ(ExportPublic(h), blob);
    EXPECT_TRUE(CryptDestroyKey(h));
    HCRYPTKEY out = 0;
    // The length is the right one for a real blob, so the null pointer is the only fault. The call
    // after it has sound data and lacks only the place for the handle.
    EXPECT_FALSE(CryptImportKey(Prov(), nullptr, 148, 0, 0, &out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(CryptImportKey(Prov(), blob.data(), 148, 0, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Wincrypt, EncryptAndDecryptFeedAHashWithThePlaintext) {
    HCRYPTHASH h = 0;
    ASSERT_TRUE(CryptCreateHash(Prov(), CALG_MD5, 0, 0, &h));
    Bytes buffer(128);
    buffer[0] = 'a';
    DWORD length = 1;
    // The text is hashed before the block overwrites it, which adds the first "a". The decryption
    // below adds the text it recovers, the second "a", so the hash covers "aa" and never the
    // encrypted bytes.
    ASSERT_TRUE(CryptEncrypt(KeyPair(), h, TRUE, 0, buffer.data(), &length, 128));
    length = 128;
    ASSERT_TRUE(CryptDecrypt(KeyPair(), h, TRUE, 0, buffer.data(), &length));
    BYTE digest[16];
    length = sizeof digest;
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, digest, &length, 0));
    EXPECT_EQ(ToHex(digest, 16), "4124BC0A9335C27F086F24BA207A4912"); // MD5("aa")
    EXPECT_TRUE(CryptDestroyHash(h));
    // The key and the text are still good, so the refusal comes from the destroyed hash:
    // encryption checks the hash handle it is given and does not simply go on without it.
    length = 1;
    EXPECT_FALSE(CryptEncrypt(KeyPair(), h, TRUE, 0, buffer.data(), &length, 128));
    EXPECT_EQ(GetLastError(), Answer(DWORD(NTE_BAD_HASH), ERROR_INVALID_PARAMETER)); // difference 3
}
