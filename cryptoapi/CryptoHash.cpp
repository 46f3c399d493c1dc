#include "cryptoapi/CryptoHash.h"

#include <array>

TCryptoHash::TCryptoHash(const TCryptoProvider& provider, TCryptoHashType hashType)
    : fProvider(provider), fHashType(hashType) {
    if (!CryptCreateHash(fProvider.Handle(), CryptoHashAlgorithms.at(fHashType), 0, 0, &fHandle))
        ECryptoException::RaiseCryptoError();
}

TCryptoHash::~TCryptoHash() {
    CryptDestroyHash(fHandle);
}

std::string TCryptoHash::HashString(std::string_view text) {
    if (!CryptHashData(fHandle, reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size()), 0))
        ECryptoException::RaiseCryptoError();
    std::array<BYTE, 128> digest;
    DWORD length = digest.size();
    if (!CryptGetHashParam(fHandle, HP_HASHVAL, digest.data(), &length, 0))
        ECryptoException::RaiseCryptoError();

    static constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * length);
    for (DWORD i = 0; i < length && i < digest.size(); ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}
