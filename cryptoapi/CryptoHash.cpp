#include "cryptoapi/CryptoHash.h"

#include "platform/bytes.h"

#include <algorithm>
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
    // The length is a DWORD: a text of 4 GiB or more goes in pieces, so that all of it counts.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
    std::size_t left = text.size();
    do {
        const std::size_t piece = std::min(left, kPiece);
        if (!CryptHashData(fHandle, bytes, static_cast<DWORD>(piece), 0))
            ECryptoException::RaiseCryptoError();
        bytes += piece;
        left -= piece;
    } while (left > 0);
    std::array<BYTE, 128> digest;
    DWORD length = digest.size();
    if (!CryptGetHashParam(fHandle, HP_HASHVAL, digest.data(), &length, 0))
        ECryptoException::RaiseCryptoError();
    return platform::HexUpper({digest.data(), std::min<std::size_t>(length, digest.size())});
}
