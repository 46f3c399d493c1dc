#include "platform/wincrypt.h"
#include "platform/wincryptInternal.h"

#include "platform/bytes.h"
#include "platform/internal/md2.h"
#include "platform/keyblob.h"
#include "platform/observerInternal.h"
#include "platform/rawrsa.h"
#include "platform/registry_seed.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// ---- OpenSSL ownership ---------------------------------------------------------------------

struct TOpenSslFree {
    void operator()(EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free(p); }
    void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const noexcept { EVP_PKEY_CTX_free(p); }
    void operator()(BIGNUM* p) const noexcept { BN_free(p); }
    void operator()(OSSL_PARAM_BLD* p) const noexcept { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM* p) const noexcept { OSSL_PARAM_free(p); }
};
template <class T> using TOwned = std::unique_ptr<T, TOpenSslFree>;

// Sets OpenSSL up with its clean-up at exit, so that a static made after this call is destroyed
// before that clean-up runs. (Asked for no option at all, OpenSSL returns before it registers the
// clean-up; the digest tables are one it would set up anyway.)
void SetUpOpenSsl() {
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
}

// The digests, fetched from OpenSSL once for the run: a fetch per hash object would cost more
// than hashing a short text. MD4 lives in OpenSSL's legacy provider, loaded into a library context
// of its own so that the rest of the program keeps OpenSSL's default set of algorithms. Made after
// OpenSSL has set itself up, so that at exit it is freed before OpenSSL's own clean-up runs.
class TDigests {
public:
    TDigests() {
        SetUpOpenSsl();
        fMd5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
        fSha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        fLegacy = OSSL_LIB_CTX_new();
        if (fLegacy == nullptr)
            return;
        fLegacyProvider = OSSL_PROVIDER_load(fLegacy, "legacy");
        if (fLegacyProvider != nullptr)
            fMd4 = EVP_MD_fetch(fLegacy, "MD4", nullptr);
    }
    ~TDigests() {
        EVP_MD_free(fMd5);
        EVP_MD_free(fSha1);
        EVP_MD_free(fMd4);
        if (fLegacyProvider != nullptr)
            OSSL_PROVIDER_unload(fLegacyProvider);
        OSSL_LIB_CTX_free(fLegacy);
    }
    TDigests(const TDigests&) = delete;
    TDigests& operator=(const TDigests&) = delete;

    // Null for an algorithm without an OpenSSL digest (MD2) or one that could not be fetched.
    const EVP_MD* Find(ALG_ID alg) const {
        return alg == CALG_MD5 ? fMd5 : alg == CALG_SHA ? fSha1 : alg == CALG_MD4 ? fMd4 : nullptr;
    }

private:
    EVP_MD* fMd5 = nullptr;
    EVP_MD* fSha1 = nullptr;
    OSSL_LIB_CTX* fLegacy = nullptr;
    OSSL_PROVIDER* fLegacyProvider = nullptr;
    EVP_MD* fMd4 = nullptr;
};

const TDigests& Digests() {
    static const TDigests digests;
    return digests;
}

// Digest contexts of destroyed hash objects, kept for the next ones on the same thread: a new
// context would be allocated and the free clear and release it. Kept per thread, so that taking
// and giving back needs no lock; a few are kept, the program uses one hash object at a time.
class TDigestContexts {
public:
    TDigestContexts() { gAlive = true; }
    ~TDigestContexts() { gAlive = false; }
    TDigestContexts(const TDigestContexts&) = delete;
    TDigestContexts& operator=(const TDigestContexts&) = delete;

    TOwned<EVP_MD_CTX> Take() {
        if (!fIdle.empty()) {
            TOwned<EVP_MD_CTX> ctx = std::move(fIdle.back());
            fIdle.pop_back();
            return ctx;
        }
        return TOwned<EVP_MD_CTX>(EVP_MD_CTX_new());
    }
    void Give(TOwned<EVP_MD_CTX> ctx) {
        if (fIdle.size() < kKept)
            fIdle.push_back(std::move(ctx));
    }

    // Whether the calling thread's idle contexts still exist: hash objects destroyed at the
    // end of the process, after them, free their contexts themselves.
    static bool Alive() { return gAlive; }

private:
    static constexpr std::size_t kKept = 8;
    static thread_local bool gAlive;
    std::vector<TOwned<EVP_MD_CTX>> fIdle;
};

thread_local bool TDigestContexts::gAlive = false;

TDigestContexts& DigestContexts() {
    // The digests are set up first, so that the contexts go before them at exit.
    [[maybe_unused]] static const TDigests& digests = Digests();
    thread_local TDigestContexts contexts;
    return contexts;
}

// ---- Objects behind the handles ------------------------------------------------------------

struct TProvObject {
    DWORD type = 0;
    DWORD flags = 0;
};

struct THashObject {
    std::mutex lock;
    ALG_ID alg = 0;
    DWORD size = 0;
    TOwned<EVP_MD_CTX> evp; // all algorithms but MD2; back to the idle contexts at the end
    TMd2Context md2;        // MD2 only, set up by CryptCreateHash
    bool finished = false;  // the value was read; no more data may be hashed
    std::array<BYTE, EVP_MAX_MD_SIZE> value; // the first size bytes, once finished

    THashObject() = default;
    ~THashObject() {
        if (evp != nullptr && TDigestContexts::Alive())
            DigestContexts().Give(std::move(evp));
    }
    THashObject(const THashObject&) = delete;
    THashObject& operator=(const THashObject&) = delete;
};

struct TKeyObject {
    std::mutex lock;
    ALG_ID alg = 0;
    DWORD bits = 0; // as stated in the blob: blocks are bits / 8 bytes, whatever the modulus
    DWORD exponent = 0;
    std::vector<BYTE> modulus; // bits / 8 bytes, least significant first, as the blob has it
    bool hasPrivate = false;
    TOwned<EVP_PKEY> pkey; // null for an imported modulus that cannot encrypt
};

// Handles are drawn from one counter shared by every kind, so a handle of one kind is never a
// live handle of another; a value is reused only after the counter has gone all the way round.
std::atomic<std::uint32_t> gNextHandle{0x00A10000u};

// The tables' lock: held only for a look-up, an insertion or a removal, never while a call does
// its work, so a waiter spins briefly; it costs a fraction of a mutex on the calls' short road.
class TTableLock {
public:
    void lock() noexcept {
        while (fHeld.exchange(true, std::memory_order_acquire))
            while (fHeld.load(std::memory_order_relaxed))
                std::this_thread::yield();
    }
    void unlock() noexcept { fHeld.store(false, std::memory_order_release); }

private:
    std::atomic<bool> fHeld{false};
};

// Live handles in ascending order. The counter hands out ever larger values, so a new handle
// goes at the end and a look-up is a binary search: no allocation per handle and no hashing on
// the calls' road. Only after the counter has gone all the way round does one go in between.
template <class T> class THandleTable {
public:
    std::uint32_t Add(std::shared_ptr<T> object) {
        std::lock_guard guard(fLock);
        for (;;) {
            const std::uint32_t handle = gNextHandle.fetch_add(1, std::memory_order_relaxed);
            if (handle == 0)
                continue;
            const auto it = LowerBound(handle);
            if (it != fEntries.end() && it->first == handle)
                continue; // still in use from the counter's last round
            fEntries.emplace(it, handle, std::move(object));
            return handle;
        }
    }

    std::shared_ptr<T> Find(std::uint32_t handle) {
        std::lock_guard guard(fLock);
        const auto it = LowerBound(handle);
        return it != fEntries.end() && it->first == handle ? it->second : nullptr;
    }

    bool Contains(std::uint32_t handle) {
        std::lock_guard guard(fLock);
        const auto it = LowerBound(handle);
        return it != fEntries.end() && it->first == handle;
    }

    bool Remove(std::uint32_t handle) {
        std::shared_ptr<T> doomed; // freed outside the lock
        std::lock_guard guard(fLock);
        const auto it = LowerBound(handle);
        if (it == fEntries.end() || it->first != handle)
            return false;
        doomed = std::move(it->second);
        fEntries.erase(it);
        return true;
    }

private:
    using TEntry = std::pair<std::uint32_t, std::shared_ptr<T>>;

    typename std::vector<TEntry>::iterator LowerBound(std::uint32_t handle) {
        return std::lower_bound(
            fEntries.begin(), fEntries.end(), handle,
            [](const TEntry& entry, std::uint32_t value) { return entry.first < value; });
    }

    TTableLock fLock;
    std::vector<TEntry> fEntries;
};

THandleTable<TProvObject>& Providers() {
    static THandleTable<TProvObject> table;
    return table;
}
THandleTable<THashObject>& Hashes() {
    // The digests are set up first, so that hash objects still alive at exit go before them.
    [[maybe_unused]] static const TDigests& digests = Digests();
    static THandleTable<THashObject> table;
    return table;
}
THandleTable<TKeyObject>& Keys() {
    static THandleTable<TKeyObject> table;
    return table;
}

// Key containers made with CRYPT_NEWKEYSET. They hold no keys and live for the run only: the
// program keeps nothing on disk.
class TContainers {
public:
    // Names compare without regard to ASCII case; user and machine containers are apart.
    static std::string Key(LPCSTR name, DWORD flags) {
        std::string key = (flags & CRYPT_MACHINE_KEYSET) != 0 ? "M:" : "U:";
        for (const char* p = name != nullptr ? name : ""; *p != '\0'; ++p)
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        return key;
    }
    bool Exists(const std::string& key) {
        std::lock_guard guard(fLock);
        return fNames.count(key) != 0;
    }
    bool Create(const std::string& key) {
        std::lock_guard guard(fLock);
        return fNames.insert(key).second;
    }
    bool Delete(const std::string& key) {
        std::lock_guard guard(fLock);
        return fNames.erase(key) != 0;
    }

private:
    std::mutex fLock;
    std::set<std::string> fNames;
};

TContainers& Containers() {
    static TContainers containers;
    return containers;
}

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// Looks up a handle of the given kind, setting the last error when there is none.
template <class T>
std::shared_ptr<T> Lookup(THandleTable<T>& table, std::uint32_t handle, DWORD staleCode) {
    if (handle == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<T> object = table.Find(handle);
    if (object == nullptr)
        SetLastError(staleCode);
    return object;
}

// Whether the provider handle is live, setting the last error when not. Provider objects hold
// nothing a call needs, so no reference is taken.
bool KnownProv(HCRYPTPROV h) {
    if (h == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!Providers().Contains(h)) {
        SetLastError(NTE_BAD_UID);
        return false;
    }
    return true;
}
std::shared_ptr<THashObject> FindHash(HCRYPTHASH h) {
    return Lookup(Hashes(), h, NTE_BAD_HASH);
}
std::shared_ptr<TKeyObject> FindKey(HCRYPTKEY h) {
    return Lookup(Keys(), h, NTE_BAD_KEY);
}

// The platform's way of handing out a variable-sized result: a null buffer asks for the size,
// a small one gets ERROR_MORE_DATA with the size needed.
BOOL PutResult(const BYTE* result, DWORD size, BYTE* pbData, DWORD* pdwDataLen) {
    if (pbData != nullptr && *pdwDataLen < size) {
        *pdwDataLen = size;
        return Fail(ERROR_MORE_DATA);
    }
    if (pbData != nullptr)
        std::memcpy(pbData, result, size);
    *pdwDataLen = size;
    return TRUE;
}

// ---- Hashing -------------------------------------------------------------------------------

bool IsPlainHash(ALG_ID alg) {
    return alg == CALG_MD2 || alg == CALG_MD4 || alg == CALG_MD5 || alg == CALG_SHA;
}

// Caller holds the object's lock.
bool HashBytes(THashObject& hash, const BYTE* data, DWORD length) {
    if (hash.alg == CALG_MD2) {
        Md2Update(hash.md2, data, length);
        return true;
    }
    return length == 0 || EVP_DigestUpdate(hash.evp.get(), data, length) == 1;
}

// Caller holds the object's lock.
bool FinishHash(THashObject& hash) {
    if (hash.finished)
        return true;
    if (hash.alg == CALG_MD2) {
        std::array<BYTE, kMd2DigestSize> digest{};
        Md2Final(hash.md2, digest);
        std::copy(digest.begin(), digest.end(), hash.value.begin());
    } else if (EVP_DigestFinal_ex(hash.evp.get(), hash.value.data(), nullptr) != 1) {
        return false;
    }
    hash.finished = true;
    return true;
}

// Feeds the plaintext of CryptEncrypt/CryptDecrypt into the hash object given with it.
BOOL HashAlongside(HCRYPTHASH hHash, const BYTE* data, DWORD length) {
    if (hHash == 0)
        return TRUE;
    const auto hash = Hashes().Find(hHash);
    if (hash == nullptr)
        return Fail(NTE_BAD_HASH);
    std::lock_guard guard(hash->lock);
    if (hash->finished)
        return Fail(NTE_BAD_HASH_STATE);
    return HashBytes(*hash, data, length) ? TRUE : Fail(NTE_FAIL);
}

// The checks CryptEncrypt and CryptDecrypt make before any work, in this order: a live key, a
// length to work on, no flags, and a hash handle that is 0 or live. Null (with the last error
// set) when one fails.
std::shared_ptr<TKeyObject> CipherCallKey(HCRYPTKEY hKey, HCRYPTHASH hHash, DWORD dwFlags,
                                          const DWORD* pdwDataLen) {
    auto key = FindKey(hKey);
    if (key == nullptr)
        return nullptr;
    DWORD error = ERROR_SUCCESS;
    if (pdwDataLen == nullptr)
        error = ERROR_INVALID_PARAMETER;
    else if (dwFlags != 0)
        error = NTE_BAD_FLAGS;
    else if (hHash != 0 && Hashes().Find(hHash) == nullptr)
        error = NTE_BAD_HASH;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    return key;
}

// ---- RSA -----------------------------------------------------------------------------------

constexpr DWORD kRsaPublicMagic = 0x31415352; // "RSA1"
constexpr DWORD kPkcs1Overhead = 11;
constexpr DWORD kDefaultKeyBits = 1024;
constexpr DWORD kMinKeyBits = 512; // the least OpenSSL generates
constexpr DWORD kMaxKeyBits = 16384;
constexpr DWORD kBlobHeaderSize = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);

DWORD BlockSize(const TKeyObject& key) {
    return key.bits / 8;
}

// Returning 0 from OpenSSL's progress callback abandons the generation.
int KeepGenerating(EVP_PKEY_CTX* ctx) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(EVP_PKEY_CTX_get_app_data(ctx));
    return cancel == nullptr || !cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

// A fresh pair with exponent 65537; null on failure or when cancel was set meanwhile.
TOwned<EVP_PKEY> GenerateRsa(DWORD bits, const std::atomic<bool>* cancel = nullptr) {
    TOwned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (ctx == nullptr || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(bits)) != 1)
        return nullptr;
    TOwned<BIGNUM> exponent(BN_new());
    if (exponent == nullptr || BN_set_word(exponent.get(), RSA_F4) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1)
        return nullptr;
    if (cancel != nullptr) {
        EVP_PKEY_CTX_set_app_data(ctx.get(), const_cast<std::atomic<bool>*>(cancel));
        EVP_PKEY_CTX_set_cb(ctx.get(), &KeepGenerating);
    }
    EVP_PKEY* pkey = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &pkey) != 1)
        return nullptr;
    return TOwned<EVP_PKEY>(pkey);
}

// The one pair begun ahead of the first CryptGenKey (CryptPrestartKeyGeneration). A static of
// its own: made after OpenSSL has set itself up, it is destroyed before OpenSSL's clean-up at
// exit, and its destructor stops and joins the workers that are still busy, so nothing outlives
// it.
//
// How long a pair takes hangs on how soon the random candidates turn out prime, from a few to a
// few dozen milliseconds; so where the processor has cores to spare a few workers each make one,
// the first pair done is taken and the others are abandoned. How many tries a pair took says
// nothing of which pair it is, so the pair taken is as random as any. One more worker fetches the
// digests, so that the first hash object finds them.
class TPrestartedPair {
public:
    TPrestartedPair() { SetUpOpenSsl(); }
    ~TPrestartedPair() {
        fCancel.store(true, std::memory_order_relaxed);
        std::unique_lock guard(fLock);
        JoinAll(guard);
    }
    TPrestartedPair(const TPrestartedPair&) = delete;
    TPrestartedPair& operator=(const TPrestartedPair&) = delete;

    void Start() {
        std::lock_guard guard(fLock);
        if (fStarted)
            return;
        fStarted = true;
        // Spare cores: those neither busy (the load of the last minute) nor needed by the
        // program's own threads (the window's and the font set-up's).
        double load = 0;
        if (getloadavg(&load, 1) != 1)
            load = 0;
        const double spare = std::thread::hardware_concurrency() - 2.0 - load;
        fRacers = static_cast<unsigned>(std::clamp(spare, 1.0, double{kMaxRacers}));
        fWorkers.emplace_back([] { Digests(); });
        for (unsigned i = 0; i < fRacers; ++i)
            fWorkers.emplace_back([this] { Offer(GenerateRsa(kDefaultKeyBits, &fCancel)); });
    }

    // The pair, once, waiting for the first worker to finish if need be; null if none was
    // begun, it was taken already or every generation failed. The others are left to stop on
    // their own and joined at exit, so that the caller does not wait for them.
    TOwned<EVP_PKEY> Take() {
        std::unique_lock guard(fLock);
        if (fWorkers.empty() || fTaken)
            return nullptr;
        fDone.wait(guard, [this] { return fPair != nullptr || fFinished == fRacers; });
        fCancel.store(true, std::memory_order_relaxed);
        fTaken = true;
        return std::move(fPair);
    }

private:
    static constexpr unsigned kMaxRacers = 4;

    void Offer(TOwned<EVP_PKEY> pair) {
        std::lock_guard guard(fLock);
        if (pair != nullptr && fPair == nullptr && !fTaken) {
            fPair = std::move(pair);
            fCancel.store(true, std::memory_order_relaxed); // the others stop at their next try
        }
        ++fFinished;
        fDone.notify_all();
    }

    // The workers are joined with the lock released, since the losers still report to Offer.
    void JoinAll(std::unique_lock<std::mutex>& guard) {
        std::vector<std::thread> workers = std::move(fWorkers);
        fWorkers.clear();
        guard.unlock();
        for (std::thread& worker : workers)
            worker.join();
        guard.lock();
    }

    std::mutex fLock;
    std::condition_variable fDone;
    bool fStarted = false;
    bool fTaken = false;
    unsigned fRacers = 0;
    unsigned fFinished = 0;
    std::atomic<bool> fCancel{false};
    std::vector<std::thread> fWorkers;
    TOwned<EVP_PKEY> fPair; // the first pair done
};

TPrestartedPair& PrestartedPair() {
    static TPrestartedPair pair;
    return pair;
}

TOwned<EVP_PKEY> RsaPublicFromParts(const BIGNUM* n, const BIGNUM* e) {
    TOwned<OSSL_PARAM_BLD> build(OSSL_PARAM_BLD_new());
    if (build == nullptr || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e) != 1)
        return nullptr;
    TOwned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(build.get()));
    TOwned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* pkey = nullptr;
    if (params == nullptr || ctx == nullptr || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return TOwned<EVP_PKEY>(pkey);
}

// Keeps the public half as the blob lays it out, so that export is a copy.
bool KeepPublicParts(TKeyObject& key) {
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    if (EVP_PKEY_get_bn_param(key.pkey.get(), OSSL_PKEY_PARAM_RSA_N, &n) != 1)
        return false;
    TOwned<BIGNUM> modulus(n);
    if (EVP_PKEY_get_bn_param(key.pkey.get(), OSSL_PKEY_PARAM_RSA_E, &e) != 1)
        return false;
    TOwned<BIGNUM> exponent(e);
    if (BN_num_bits(exponent.get()) > 32)
        return false;
    key.exponent = static_cast<DWORD>(BN_get_word(exponent.get()));
    key.modulus.assign(BlockSize(key), 0);
    return BN_bn2lebinpad(modulus.get(), key.modulus.data(),
                          static_cast<int>(key.modulus.size())) ==
           static_cast<int>(key.modulus.size());
}

// The PUBLICKEYBLOB of a key: header, RSA1 part, modulus least significant byte first.
std::vector<BYTE> PublicBlob(const TKeyObject& key) {
    std::vector<BYTE> blob(kBlobHeaderSize + key.modulus.size(), 0);
    blob[0] = static_cast<BYTE>(PUBLICKEYBLOB);
    blob[1] = CUR_BLOB_VERSION;
    platform::Store32LE(&blob[4], key.alg);
    platform::Store32LE(&blob[8], kRsaPublicMagic);
    platform::Store32LE(&blob[12], key.bits);
    platform::Store32LE(&blob[16], key.exponent);
    std::copy(key.modulus.begin(), key.modulus.end(), blob.begin() + kBlobHeaderSize);
    return blob;
}

// Takes a PUBLICKEYBLOB as the key blob reader reads it. A modulus that cannot encrypt is kept
// for export all the same; encryption with it fails.
DWORD ImportPublicBlob(const BYTE* blob, DWORD length, TKeyObject& key) {
    const platform::TPublicKeyBlob parsed = platform::ParsePublicKeyBlob({blob, length});
    if (parsed.import.error != ERROR_SUCCESS)
        return parsed.import.error;
    key.alg = parsed.header.aiKeyAlg;
    key.bits = parsed.keyBits;
    key.exponent = parsed.rsa.pubexp;
    key.modulus.assign(blob + parsed.modulusOffset,
                       blob + parsed.modulusOffset + parsed.modulusLength);
    key.hasPrivate = false;
    if (parsed.encrypt.error != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    TOwned<BIGNUM> n(
        BN_lebin2bn(key.modulus.data(), static_cast<int>(key.modulus.size()), nullptr));
    TOwned<BIGNUM> e(BN_new());
    if (n == nullptr || e == nullptr || BN_set_word(e.get(), key.exponent) != 1)
        return NTE_NO_MEMORY;
    key.pkey = RsaPublicFromParts(n.get(), e.get());
    return key.pkey != nullptr ? ERROR_SUCCESS : NTE_NO_MEMORY;
}

// PKCS#1 v1.5 encryption padding (RFC 8017, 7.2.1) to the whole block: 00 02, non-zero random
// bytes, 00, the message. Needed where the modulus is a byte shorter than the block that the
// stated bit length asks for, which OpenSSL's own padding cannot fill.
bool PadForEncryption(const BYTE* message, DWORD length, std::vector<BYTE>& block) {
    const std::size_t fill = block.size() - 3 - length;
    block[0] = 0;
    block[1] = 2;
    BYTE* random = &block[2];
    if (RAND_bytes(random, static_cast<int>(fill)) != 1)
        return false;
    for (std::size_t i = 0; i < fill; ++i)
        while (random[i] == 0)
            if (RAND_bytes(&random[i], 1) != 1)
                return false;
    block[2 + fill] = 0;
    std::copy(message, message + length, block.begin() + static_cast<std::ptrdiff_t>(3 + fill));
    return true;
}

TOwned<EVP_PKEY_CTX> RsaContext(const TKeyObject& key, bool encrypt, int padding) {
    TOwned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.pkey.get(), nullptr));
    if (ctx == nullptr)
        return nullptr;
    const int ready = encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get());
    if (ready != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1)
        return nullptr;
    if (!encrypt) {
        // A damaged block must fail as it does on the platform, not decrypt to random bytes
        // (newer OpenSSL releases do that unless told otherwise; older ones ignore the setting).
        unsigned int implicitRejection = 0;
        const std::array params{OSSL_PARAM_construct_uint("implicit-rejection", &implicitRejection),
                                OSSL_PARAM_construct_end()};
        EVP_PKEY_CTX_set_params(ctx.get(), params.data());
    }
    return ctx;
}

} // namespace

// The calls themselves; the entry points that report them are in wincryptCalls.cpp.
namespace platform::wincrypt {

// ---- Provider contexts ---------------------------------------------------------------------

BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider,
                          DWORD dwProvType, DWORD dwFlags) {
    constexpr DWORD kKnownFlags = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET |
                                  CRYPT_MACHINE_KEYSET | CRYPT_SILENT;
    constexpr DWORD kMaxProvType = 999;
    constexpr std::size_t kMaxContainerName = 260;
    if (phProv == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // One provider is installed: the RSA full provider, under its default name.
    if (dwProvType == 0 || dwProvType > kMaxProvType)
        return Fail(NTE_BAD_PROV_TYPE);
    if (dwProvType != PROV_RSA_FULL)
        return Fail(NTE_PROV_TYPE_NOT_DEF);
    if (szProvider != nullptr)
        return Fail(NTE_KEYSET_NOT_DEF);

    const DWORD verifyBits = dwFlags & CRYPT_VERIFYCONTEXT;
    const bool verify = verifyBits == CRYPT_VERIFYCONTEXT;
    const bool create = (dwFlags & CRYPT_NEWKEYSET) != 0;
    const bool remove = (dwFlags & CRYPT_DELETEKEYSET) != 0;
    if ((dwFlags & ~kKnownFlags) != 0 || (verifyBits != 0 && !verify) || (create && remove) ||
        (verify && remove))
        return Fail(NTE_BAD_FLAGS);
    if (szContainer != nullptr && (verify || std::strlen(szContainer) > kMaxContainerName))
        return Fail(NTE_BAD_KEYSET_PARAM);

    if (!verify) {
        const std::string container = TContainers::Key(szContainer, dwFlags);
        if (remove) {
            if (!Containers().Delete(container))
                return Fail(NTE_BAD_KEYSET);
            *phProv = 0;
            return TRUE;
        }
        if (create ? !Containers().Create(container) : !Containers().Exists(container))
            return Fail(create ? NTE_EXISTS : NTE_BAD_KEYSET);
    }
    auto provider = std::make_shared<TProvObject>();
    provider->type = dwProvType;
    provider->flags = dwFlags;
    *phProv = Providers().Add(std::move(provider));
    // The provider keeps the registry's RNG seed, as the platform's does; upkeep never fails us.
    KeepRegistrySeed();
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
    if (hProv == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!Providers().Remove(hProv))
        return Fail(NTE_BAD_UID);
    // Flags are reserved: the platform releases the context all the same and reports them.
    return dwFlags == 0 ? TRUE : Fail(NTE_BAD_FLAGS);
}

BOOL CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer) {
    if (!KnownProv(hProv))
        return FALSE;
    if (pbBuffer == nullptr && dwLen != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    while (dwLen > 0) {
        const DWORD chunk = std::min<DWORD>(dwLen, INT_MAX);
        if (RAND_bytes(pbBuffer, static_cast<int>(chunk)) != 1)
            return Fail(NTE_FAIL);
        pbBuffer += chunk;
        dwLen -= chunk;
    }
    return TRUE;
}

// ---- Hash objects --------------------------------------------------------------------------

BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags,
                     HCRYPTHASH* phHash) {
    if (!KnownProv(hProv))
        return FALSE;
    if (phHash == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwFlags != 0)
        return Fail(NTE_BAD_FLAGS);
    // The keyed hashes need a block cipher key, which this provider never makes; the plain
    // ones take no key.
    if (Algid == CALG_MAC || Algid == CALG_HMAC)
        return Fail(NTE_BAD_KEY);
    if (!IsPlainHash(Algid))
        return Fail(NTE_BAD_ALGID);
    if (hKey != 0)
        return Fail(NTE_BAD_KEY);

    // Not zeroed first: every field is set before it is read.
    auto hash = std::make_shared_for_overwrite<THashObject>();
    hash->alg = Algid;
    if (Algid == CALG_MD2) {
        Md2Init(hash->md2);
        hash->size = kMd2DigestSize;
    } else {
        const EVP_MD* md = Digests().Find(Algid);
        if (md == nullptr)
            return Fail(NTE_BAD_ALGID);
        hash->evp = DigestContexts().Take();
        if (hash->evp == nullptr || EVP_DigestInit_ex(hash->evp.get(), md, nullptr) != 1)
            return Fail(NTE_NO_MEMORY);
        hash->size = static_cast<DWORD>(EVP_MD_get_size(md));
    }
    *phHash = Hashes().Add(std::move(hash));
    return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags) {
    const auto hash = FindHash(hHash);
    if (hash == nullptr)
        return FALSE;
    if (dwFlags != 0)
        return Fail(NTE_BAD_FLAGS);
    if (pbData == nullptr && dwDataLen != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard guard(hash->lock);
    if (hash->finished)
        return Fail(NTE_BAD_HASH_STATE);
    return HashBytes(*hash, pbData, dwDataLen) ? TRUE : Fail(NTE_FAIL);
}

BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                       DWORD dwFlags) {
    const auto hash = FindHash(hHash);
    if (hash == nullptr)
        return FALSE;
    if (pdwDataLen == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwFlags != 0)
        return Fail(NTE_BAD_FLAGS);
    std::lock_guard guard(hash->lock);
    std::array<BYTE, 4> word{};
    switch (dwParam) {
    case HP_ALGID:
        platform::Store32LE(word.data(), hash->alg);
        return PutResult(word.data(), 4, pbData, pdwDataLen);
    case HP_HASHSIZE:
        platform::Store32LE(word.data(), hash->size);
        return PutResult(word.data(), 4, pbData, pdwDataLen);
    case HP_HASHVAL:
        // Asking for the size, or offering too little room, leaves the hash open.
        if (pbData != nullptr && *pdwDataLen >= hash->size && !FinishHash(*hash))
            return Fail(NTE_FAIL);
        return PutResult(hash->value.data(), hash->size, pbData, pdwDataLen);
    default:
        return Fail(NTE_BAD_TYPE);
    }
}

BOOL CryptDestroyHash(HCRYPTHASH hHash) {
    if (hHash == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    return Hashes().Remove(hHash) ? TRUE : Fail(NTE_BAD_HASH);
}

// ---- Keys ----------------------------------------------------------------------------------

BOOL CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey) {
    if (!KnownProv(hProv))
        return FALSE;
    if (phKey == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    ALG_ID alg = 0;
    if (Algid == AT_KEYEXCHANGE || Algid == CALG_RSA_KEYX)
        alg = CALG_RSA_KEYX;
    else if (Algid == AT_SIGNATURE || Algid == CALG_RSA_SIGN)
        alg = CALG_RSA_SIGN;
    else
        return Fail(NTE_BAD_ALGID);
    // The upper half of the flags may ask for a key length; the lower half would ask for an
    // exportable private key or other options that this provider does not offer.
    DWORD bits = dwFlags >> 16;
    if (bits == 0)
        bits = kDefaultKeyBits;
    if ((dwFlags & 0xFFFFu) != 0 || bits < kMinKeyBits || bits > kMaxKeyBits || bits % 8 != 0)
        return Fail(NTE_BAD_FLAGS);

    auto key = std::make_shared<TKeyObject>();
    key->alg = alg;
    key->bits = bits;
    key->hasPrivate = true;
    if (alg == CALG_RSA_KEYX && bits == kDefaultKeyBits)
        key->pkey = PrestartedPair().Take();
    if (key->pkey == nullptr)
        key->pkey = GenerateRsa(bits);
    if (key->pkey == nullptr || !KeepPublicParts(*key))
        return Fail(NTE_FAIL);
    *phKey = Keys().Add(std::move(key));
    return TRUE;
}

BOOL CryptDestroyKey(HCRYPTKEY hKey) {
    if (hKey == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    return Keys().Remove(hKey) ? TRUE : Fail(NTE_BAD_KEY);
}

BOOL CryptExportKey(HCRYPTKEY hKey, HCRYPTKEY /*hExpKey: a public key blob is not wrapped*/,
                    DWORD dwBlobType, DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen) {
    const auto key = FindKey(hKey);
    if (key == nullptr)
        return FALSE;
    if (pdwDataLen == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwFlags != 0)
        return Fail(NTE_BAD_FLAGS);
    // The private half never leaves the provider.
    if (dwBlobType == PRIVATEKEYBLOB)
        return Fail(NTE_BAD_KEY_STATE);
    if (dwBlobType != PUBLICKEYBLOB)
        return Fail(NTE_BAD_TYPE);
    std::lock_guard guard(key->lock);
    const std::vector<BYTE> blob = PublicBlob(*key);
    return PutResult(blob.data(), static_cast<DWORD>(blob.size()), pbData, pdwDataLen);
}

BOOL CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen,
                    HCRYPTKEY /*hPubKey: a public key blob is not wrapped*/, DWORD dwFlags,
                    HCRYPTKEY* phKey) {
    if (!KnownProv(hProv))
        return FALSE;
    if (pbData == nullptr || dwDataLen == 0 || phKey == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if ((dwFlags & ~CRYPT_EXPORTABLE) != 0)
        return Fail(NTE_BAD_FLAGS);
    auto key = std::make_shared<TKeyObject>();
    const DWORD error = ImportPublicBlob(pbData, dwDataLen, *key);
    if (error != ERROR_SUCCESS)
        return Fail(error);
    *phKey = Keys().Add(std::move(key));
    return TRUE;
}

// ---- Encryption ----------------------------------------------------------------------------

// Every call makes one PKCS#1 v1.5 block, whatever Final says: the empty final call of a
// stream gives a full block of an empty message.
BOOL CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL /*Final*/, DWORD dwFlags, BYTE* pbData,
                  DWORD* pdwDataLen, DWORD dwBufLen) {
    const auto key = CipherCallKey(hKey, hHash, dwFlags, pdwDataLen);
    if (key == nullptr)
        return FALSE;
    std::lock_guard guard(key->lock);
    if (key->alg != CALG_RSA_KEYX)
        return Fail(NTE_BAD_KEY);
    const DWORD block = BlockSize(*key);
    if (pbData == nullptr) {
        *pdwDataLen = block;
        return TRUE;
    }
    const DWORD length = *pdwDataLen;
    if (length > block - kPkcs1Overhead)
        return Fail(NTE_BAD_LEN);
    if (dwBufLen < block) {
        *pdwDataLen = block;
        return Fail(ERROR_MORE_DATA);
    }
    // An imported modulus that is zero, even or below the padded blocks takes no encryption.
    if (key->pkey == nullptr)
        return Fail(NTE_BAD_KEY);
    if (!HashAlongside(hHash, pbData, length))
        return FALSE;

    std::vector<BYTE> out(block);
    std::size_t outLength = out.size();
    if (key->modulus.back() != 0) {
        const auto ctx = RsaContext(*key, true, RSA_PKCS1_PADDING);
        if (ctx == nullptr ||
            EVP_PKEY_encrypt(ctx.get(), out.data(), &outLength, pbData, length) != 1 ||
            outLength != block)
            return Fail(NTE_FAIL);
    } else {
        // The modulus is a byte short of its block: the padded block opens with that zero byte,
        // and the raw operation over the rest gives the rest of the cipher block.
        std::vector<BYTE> padded(block);
        const auto ctx = RsaContext(*key, true, RSA_NO_PADDING);
        outLength = block - 1;
        if (!PadForEncryption(pbData, length, padded) || ctx == nullptr ||
            EVP_PKEY_encrypt(ctx.get(), &out[1], &outLength, &padded[1], block - 1) != 1 ||
            outLength != block - 1)
            return Fail(NTE_FAIL);
        out[0] = 0;
    }
    // The platform writes the block least significant byte first.
    std::reverse_copy(out.begin(), out.end(), pbData);
    *pdwDataLen = block;
    return TRUE;
}

BOOL CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                  DWORD* pdwDataLen) {
    const auto key = CipherCallKey(hKey, hHash, dwFlags, pdwDataLen);
    if (key == nullptr)
        return FALSE;
    std::lock_guard guard(key->lock);
    if (!key->hasPrivate || key->alg != CALG_RSA_KEYX)
        return Fail(NTE_BAD_DATA);
    const DWORD length = *pdwDataLen;
    if (length == 0 && Final)
        return TRUE;
    if (length != BlockSize(*key))
        return Fail(NTE_BAD_DATA);
    if (pbData == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);

    std::vector<BYTE> in(pbData, pbData + length);
    std::reverse(in.begin(), in.end());
    std::vector<BYTE> out(length);
    std::size_t outLength = out.size();
    const auto ctx = RsaContext(*key, false, RSA_PKCS1_PADDING);
    if (ctx == nullptr)
        return Fail(NTE_FAIL);
    const bool decrypted =
        EVP_PKEY_decrypt(ctx.get(), out.data(), &outLength, in.data(), in.size()) == 1;
    BOOL result = FALSE;
    if (!decrypted) {
        SetLastError(NTE_BAD_DATA);
    } else if (HashAlongside(hHash, out.data(), static_cast<DWORD>(outLength))) {
        std::memcpy(pbData, out.data(), outLength);
        *pdwDataLen = static_cast<DWORD>(outLength);
        result = TRUE;
    }
    OPENSSL_cleanse(out.data(), out.size());
    return result;
}

} // namespace platform::wincrypt

// The stand-in's own call: nothing to report.
void CryptPrestartKeyGeneration() {
    PrestartedPair().Start();
}

namespace {

DWORD RawDecrypt(HCRYPTKEY hKey, const BYTE* pbCipher, DWORD dwCipherLen, BYTE* pbBlock,
                 DWORD* pdwBlockLen) {
    if (hKey == 0 || pdwBlockLen == nullptr || pbCipher == nullptr)
        return ERROR_INVALID_PARAMETER;
    const auto key = Keys().Find(hKey);
    if (key == nullptr)
        return NTE_BAD_KEY;
    std::lock_guard guard(key->lock);
    if (key->alg != CALG_RSA_KEYX)
        return NTE_BAD_KEY;
    if (!key->hasPrivate || key->pkey == nullptr)
        return NTE_BAD_KEY_STATE;
    const DWORD block = BlockSize(*key);
    if (dwCipherLen != block)
        return NTE_BAD_LEN;
    if (pbBlock == nullptr) {
        *pdwBlockLen = block;
        return ERROR_SUCCESS;
    }
    if (*pdwBlockLen < block) {
        *pdwBlockLen = block;
        return ERROR_MORE_DATA;
    }
    std::vector<BYTE> in(pbCipher, pbCipher + block);
    std::reverse(in.begin(), in.end());
    std::vector<BYTE> out(block);
    std::size_t outLength = out.size();
    const auto ctx = RsaContext(*key, false, RSA_NO_PADDING);
    if (ctx == nullptr)
        return NTE_FAIL;
    // OpenSSL refuses a value at or above the modulus, which no encryption gives.
    const bool decrypted =
        EVP_PKEY_decrypt(ctx.get(), out.data(), &outLength, in.data(), in.size()) == 1 &&
        outLength == block;
    if (decrypted) {
        std::memcpy(pbBlock, out.data(), block);
        *pdwBlockLen = block;
    }
    OPENSSL_cleanse(out.data(), out.size());
    return decrypted ? ERROR_SUCCESS : NTE_BAD_DATA;
}

} // namespace

BOOL CryptRawDecryptBlock(HCRYPTKEY hKey, const BYTE* pbCipher, DWORD dwCipherLen, BYTE* pbBlock,
                          DWORD* pdwBlockLen) {
    const DWORD error = RawDecrypt(hKey, pbCipher, dwCipherLen, pbBlock, pdwBlockLen);
    if (error != ERROR_SUCCESS)
        SetLastError(error);
    // The Inspector's own looks are not the program's calls; the lab's are counted.
    if (platform::detail::CallsWatched() && platform::detail::CallsCounted())
        platform::detail::ReportCountedCall("CryptRawDecryptBlock", error == ERROR_SUCCESS);
    return error == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CryptRawImportKeyPair(HCRYPTPROV hProv, const char* pszPem, DWORD dwPemLen, HCRYPTKEY* phKey) {
    if (pszPem == nullptr || phKey == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!KnownProv(hProv))
        return FALSE;
    SetUpOpenSsl();
    const std::unique_ptr<BIO, decltype(&BIO_free)> pem(
        BIO_new_mem_buf(pszPem, static_cast<int>(dwPemLen)), &BIO_free);
    auto key = std::make_shared<TKeyObject>();
    if (pem != nullptr)
        key->pkey.reset(PEM_read_bio_PrivateKey(pem.get(), nullptr, nullptr, nullptr));
    if (key->pkey == nullptr || EVP_PKEY_is_a(key->pkey.get(), "RSA") != 1)
        return Fail(NTE_BAD_DATA);
    key->alg = CALG_RSA_KEYX;
    key->bits = static_cast<DWORD>(EVP_PKEY_get_bits(key->pkey.get()));
    key->hasPrivate = true;
    if (key->bits < kMinKeyBits || key->bits > kMaxKeyBits || key->bits % 8 != 0 ||
        !KeepPublicParts(*key))
        return Fail(NTE_BAD_DATA);
    *phKey = Keys().Add(std::move(key));
    return TRUE;
}
