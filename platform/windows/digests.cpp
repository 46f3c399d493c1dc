// The general-purpose digests on Windows, from the system's own CNG (BCrypt) providers.
#include "platform/digests.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include <new>

namespace platform {

namespace {

// The digest of bytes, keyed (HMAC) when a key is given.
template <std::size_t N>
std::array<std::uint8_t, N> Digest(LPCWSTR algorithm, std::span<const std::uint8_t> bytes,
                                   const std::span<const std::uint8_t>* key = nullptr) {
    // N must be the algorithm's exact digest length, since BCryptFinishHash rejects any other
    // output size.
    std::array<std::uint8_t, N> out{};
    BCRYPT_ALG_HANDLE provider = nullptr;
    // Whether key is null decides between plain digest and HMAC. An empty key still means HMAC.
    const ULONG flags = key != nullptr ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, flags)))
        throw std::bad_alloc();
    BCRYPT_HASH_HANDLE hash = nullptr;
    static UCHAR kNone = 0;
    // Three cases: no key passes null, an empty key passes the address of a dummy byte with length
    // 0, and any other key passes its own bytes.
    PUCHAR secret = key == nullptr || key->empty() ? (key != nullptr ? &kNone : nullptr)
                                                   : const_cast<PUCHAR>(key->data());
    const auto secretLength = key != nullptr ? static_cast<ULONG>(key->size()) : 0;
    bool ok =
        BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, secret, secretLength, 0));
    // BCryptHashData takes a ULONG length: longer inputs go in pieces.
    constexpr std::size_t kPiece = 1u << 30;
    // An input of 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB. An empty one skips the loop and
    // gets the digest of no data.
    for (std::size_t at = 0; ok && at < bytes.size(); at += kPiece) {
        const std::size_t length = std::min(kPiece, bytes.size() - at);
        ok = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(bytes.data() + at),
                                           static_cast<ULONG>(length), 0));
    }
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(N), 0));
    // Both handles are released before a failure is thrown, the hash ahead of the provider it came
    // from.
    if (hash != nullptr)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(provider, 0);
    if (!ok)
        throw std::bad_alloc();
    return out;
}

} // namespace

std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes) {
    return Digest<32>(BCRYPT_SHA256_ALGORITHM, bytes);
}

std::array<std::uint8_t, 20> Sha1(std::span<const std::uint8_t> bytes) {
    return Digest<20>(BCRYPT_SHA1_ALGORITHM, bytes);
}

std::array<std::uint8_t, 16> Md5(std::span<const std::uint8_t> bytes) {
    return Digest<16>(BCRYPT_MD5_ALGORITHM, bytes);
}

std::array<std::uint8_t, 32> HmacSha256(std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> message) {
    // The address of key is never null, so even an empty key selects HMAC.
    return Digest<32>(BCRYPT_SHA256_ALGORITHM, message, &key);
}

} // namespace platform
