/*
 * Each digest is one OpenSSL call over the whole input, its result returned by value; the unkeyed
 * three share a template, and the keyed one calls HMAC directly.
 */
#include "platform/digests.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace platform {

namespace {

// N must be the output length of md, such as 32 for SHA-256, because EVP_Digest writes that many
// bytes without being told the size of out.
template <std::size_t N>
std::array<std::uint8_t, N> Digest(const EVP_MD* md, std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, md, nullptr);
    return out;
}

} // namespace

std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes) {
    return Digest<32>(EVP_sha256(), bytes);
}

std::array<std::uint8_t, 20> Sha1(std::span<const std::uint8_t> bytes) {
    return Digest<20>(EVP_sha1(), bytes);
}

std::array<std::uint8_t, 16> Md5(std::span<const std::uint8_t> bytes) {
    return Digest<16>(EVP_md5(), bytes);
}

std::array<std::uint8_t, 32> HmacSha256(std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> message) {
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    // An empty span may carry a null pointer, which HMAC takes for "no key given".
    static constexpr std::uint8_t kNone = 0;
    // For an empty key the length passed is still 0, so the byte of kNone does not become part of
    // the key.
    HMAC(EVP_sha256(), key.empty() ? &kNone : key.data(), static_cast<int>(key.size()),
         message.data(), message.size(), out.data(), &length);
    return out;
}

} // namespace platform
