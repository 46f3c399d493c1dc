// The key forms that need an encoder of DER and PEM, from OpenSSL.
#include "platform/keyforms.h"

#include "platform/keyformsInternal.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace platform {

namespace {

struct TFree {
    void operator()(BIGNUM* p) const noexcept { BN_free(p); }
    void operator()(BIO* p) const noexcept { BIO_free(p); }
    void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const noexcept { EVP_PKEY_CTX_free(p); }
    void operator()(OSSL_PARAM* p) const noexcept { OSSL_PARAM_free(p); }
    void operator()(OSSL_PARAM_BLD* p) const noexcept { OSSL_PARAM_BLD_free(p); }
};
template <class T> using TOwned = std::unique_ptr<T, TFree>;

TOwned<BIGNUM> Number(std::span<const std::uint8_t> bigEndian) {
    return TOwned<BIGNUM>(BN_bin2bn(bigEndian.data(), static_cast<int>(bigEndian.size()), nullptr));
}

TOwned<EVP_PKEY> RsaPublicKey(std::span<const std::uint8_t> modulus,
                              std::span<const std::uint8_t> exponent) {
    const TOwned<BIGNUM> n = Number(modulus);
    const TOwned<BIGNUM> e = Number(exponent);
    // OpenSSL would encode such parts, but no tool could use the key they make.
    if (n == nullptr || e == nullptr || !BN_is_odd(n.get()) || BN_is_one(n.get()) ||
        !BN_is_odd(e.get()) || BN_is_one(e.get()))
        return nullptr;
    const TOwned<OSSL_PARAM_BLD> build(OSSL_PARAM_BLD_new());
    if (build == nullptr ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        return nullptr;
    const TOwned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(build.get()));
    const TOwned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (params == nullptr || ctx == nullptr || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return TOwned<EVP_PKEY>(key);
}

} // namespace

// Padded Base64 on one line.
std::string Base64Line(std::span<const std::uint8_t> bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

std::vector<std::uint8_t> RsaSubjectPublicKeyInfo(std::span<const std::uint8_t> modulus,
                                                  std::span<const std::uint8_t> exponent) {
    const TOwned<EVP_PKEY> key = RsaPublicKey(modulus, exponent);
    if (key == nullptr)
        return {};
    const int length = i2d_PUBKEY(key.get(), nullptr);
    if (length <= 0)
        return {};
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    if (i2d_PUBKEY(key.get(), &out) != length)
        return {};
    return der;
}

std::string RsaPublicKeyPem(std::span<const std::uint8_t> modulus,
                            std::span<const std::uint8_t> exponent) {
    const TOwned<EVP_PKEY> key = RsaPublicKey(modulus, exponent);
    const TOwned<BIO> bio(BIO_new(BIO_s_mem()));
    if (key == nullptr || bio == nullptr || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

} // namespace platform
