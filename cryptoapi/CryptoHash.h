// A CryptoAPI hash object made on a provider, turning one text into its digest in hexadecimal.
#pragma once

#include "cryptoapi/CryptoConsts.h"
#include "cryptoapi/CryptoProvider.h"
#include "cryptoapi/CryptoWrapper.h"

#include <string>
#include <string_view>

// Made on a provider that must outlive it; raises ECryptoException when the system cannot make
// the hash object (chtMAC, which needs a key, among them). Serves one HashString call.
class TCryptoHash : public TCryptoWrapper {
public:
    TCryptoHash(const TCryptoProvider& provider, TCryptoHashType hashType);
    ~TCryptoHash() override;

    // The digest of the text's bytes as uppercase hexadecimal, two digits a byte.
    std::string HashString(std::string_view text);

private:
    const TCryptoProvider& fProvider;
    HCRYPTHASH fHandle = 0;
    TCryptoHashType fHashType;
};
