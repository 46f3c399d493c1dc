// The wrappers' enumerations of provider types, provider flags, hash algorithms and key kinds,
// and the tables that give the CryptoAPI constant for each of their members.
#pragma once

#include "platform/wincrypt.h"

#include <array>
#include <cstdint>
#include <initializer_list>

enum TCryptoProviderType : std::uint8_t {
    cptRSAFull,
    cptRSASig,
    cptDSS,
    cptFortezza,
    cptMSExchange,
    cptSSL,
};

enum TCryptoProviderFlag : std::uint8_t {
    cpfVerifyContext,
    cpfNewKeySet,
    cpfDeleteKeySet,
    cpfMachineKeySet,
};

// A set of provider flags in one byte, bit n standing for the member of ordinal n.
class TCryptoProviderFlags {
public:
    constexpr TCryptoProviderFlags() = default;
    constexpr TCryptoProviderFlags(std::initializer_list<TCryptoProviderFlag> members) {
        for (const TCryptoProviderFlag member : members)
            fBits = static_cast<std::uint8_t>(fBits | 1u << member);
    }

    constexpr bool Contains(TCryptoProviderFlag member) const {
        return (fBits >> member & 1u) != 0;
    }
    constexpr std::uint8_t Bits() const { return fBits; }
    constexpr bool operator==(const TCryptoProviderFlags&) const = default;

private:
    std::uint8_t fBits = 0;
};

enum TCryptoHashType : std::uint8_t {
    chtMD2,
    chtMD4,
    chtMD5,
    chtSHA,
    chtSHA1,
    chtMAC,
};

enum TCryptoKeyType : std::uint8_t {
    cktKeyExchange,
    cktSignature,
};

// Indexed by the enumerator's ordinal.
extern const std::array<DWORD, 6> CryptoProviderTypes;
extern const std::array<DWORD, 4> CryptoProviderFlagValues;
extern const std::array<ALG_ID, 6> CryptoHashAlgorithms;
extern const std::array<DWORD, 2> CryptoKeyTypes;
