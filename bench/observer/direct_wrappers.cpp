// The very source files of the hash and key objects, compiled here with every CryptoAPI call
// they make spelled as the stand-in's own function and their classes renamed, so that the
// program's build and this one link side by side.
#include "bench/observer/DirectWrappers.h"
#include "cryptoapi/CryptoWrapper.h"
#include "platform/rtl.h"
#include "platform/wincryptInternal.h"

#define TCryptoHash TDirectCryptoHash
#define TCryptoKey TDirectCryptoKey
#define CryptCreateHash platform::wincrypt::CryptCreateHash
#define CryptHashData platform::wincrypt::CryptHashData
#define CryptGetHashParam platform::wincrypt::CryptGetHashParam
#define CryptDestroyHash platform::wincrypt::CryptDestroyHash
#define CryptGenKey platform::wincrypt::CryptGenKey
#define CryptDestroyKey platform::wincrypt::CryptDestroyKey
#define CryptExportKey platform::wincrypt::CryptExportKey
#define CryptImportKey platform::wincrypt::CryptImportKey
#define CryptEncrypt platform::wincrypt::CryptEncrypt
#define CryptDecrypt platform::wincrypt::CryptDecrypt

#include "cryptoapi/CryptoHash.cpp"
#include "cryptoapi/CryptoKey.cpp"

namespace direct {

std::string HashString(const TCryptoProvider& provider, TCryptoHashType type,
                       std::string_view text) {
    TCryptoHash hash(provider, type);
    return hash.HashString(text);
}

struct TPublicKey::TImpl {
    explicit TImpl(const TCryptoProvider& provider) : key(provider, cktKeyExchange) {}
    TCryptoKey key;
};

TPublicKey::TPublicKey(const TCryptoProvider& provider, const std::string& publicKey)
    : fImpl(std::make_unique<TImpl>(provider)) {
    fImpl->key.ImportKey(publicKey);
}

TPublicKey::~TPublicKey() = default;

std::string TPublicKey::EncryptString(std::string_view text) const {
    return fImpl->key.EncryptString(text);
}

} // namespace direct
