#include "cryptoapi/CryptoProvider.h"

#include <algorithm>
#include <array>

TCryptoProvider::TCryptoProvider(TCryptoProviderType providerType, TCryptoProviderFlags flags)
    : fFlags(flags), fProviderType(providerType) {
    const DWORD flagWord = FlagsToDWord(fFlags);
    if (!CryptAcquireContextA(&fHandle, nullptr, nullptr, CryptoProviderTypes.at(fProviderType),
                              flagWord))
        ECryptoException::RaiseCryptoError();
}

TCryptoProvider::~TCryptoProvider() {
    CryptReleaseContext(fHandle, 0);
}

DWORD TCryptoProvider::FlagsToDWord(TCryptoProviderFlags flags) {
    DWORD word = 0;
    for (std::size_t member = 0; member < CryptoProviderFlagValues.size(); ++member)
        if (flags.Contains(static_cast<TCryptoProviderFlag>(member)))
            word |= CryptoProviderFlagValues[member];
    return word;
}

std::string TCryptoProvider::GetRandomText(std::int32_t count) const {
    std::string text;
    std::array<BYTE, 1024> buffer;
    for (std::int32_t done = 0; done < count;) {
        const auto n =
            std::min<std::int32_t>(count - done, static_cast<std::int32_t>(buffer.size()));
        if (!CryptGenRandom(fHandle, static_cast<DWORD>(n), buffer.data()))
            ECryptoException::RaiseCryptoError();
        text += BytesToBase64(buffer.data(), n);
        done += n;
    }
    return text;
}
