// The hash and key objects' code built to call the CryptoAPI stand-in directly, past the entry
// points that report calls: the program as it was before its calls were observed.
#pragma once

#include "cryptoapi/CryptoConsts.h"
#include "cryptoapi/CryptoProvider.h"

#include <memory>
#include <string>
#include <string_view>

namespace direct {

// As the Hash page does it: a hash object made, one text hashed, the object destroyed.
std::string HashString(const TCryptoProvider& provider, TCryptoHashType type,
                       std::string_view text);

// A key object holding the public key of the given Base64 blob text, encrypting one text.
class TPublicKey {
public:
    TPublicKey(const TCryptoProvider& provider, const std::string& publicKey);
    ~TPublicKey();
    TPublicKey(const TPublicKey&) = delete;
    TPublicKey& operator=(const TPublicKey&) = delete;
    std::string EncryptString(std::string_view text) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> fImpl;
};

} // namespace direct
