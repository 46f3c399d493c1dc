// The CryptoAPI provider context that hash and key objects are made on, and the random text
// drawn from the provider's generator.
#pragma once

#include "cryptoapi/CryptoConsts.h"
#include "cryptoapi/CryptoWrapper.h"

#include <cstdint>
#include <string>

// Acquired at construction (raising ECryptoException when the system refuses the type or flag
// set) and released at destruction. Hash and key objects refer to it: it must outlive them.
class TCryptoProvider : public TCryptoWrapper {
public:
    TCryptoProvider(TCryptoProviderType providerType, TCryptoProviderFlags flags);
    ~TCryptoProvider() override;

    HCRYPTPROV Handle() const { return fHandle; }

    // count random bytes as Base64 text. Drawn and encoded in chunks of up to 1024 bytes whose
    // texts are joined as they are, so past 1024 bytes the line breaks restart at each chunk.
    // A count of 0 or less gives the empty text without touching the generator.
    std::string GetRandomText(std::int32_t count) const;

    // The CryptAcquireContext flag word of a set.
    static DWORD FlagsToDWord(TCryptoProviderFlags flags);

private:
    HCRYPTPROV fHandle = 0;
    TCryptoProviderFlags fFlags;
    TCryptoProviderType fProviderType;
};
