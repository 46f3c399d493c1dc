#include "cryptoapi/CryptoConsts.h"

// Provider types of wincrypt.h, in the order of TCryptoProviderType.
constexpr std::array<DWORD, 6> CryptoProviderTypes = {
    PROV_RSA_FULL, PROV_RSA_SIG, PROV_DSS, PROV_FORTEZZA, PROV_MS_EXCHANGE, PROV_SSL,
};

// CryptAcquireContext flags of wincrypt.h, in the order of TCryptoProviderFlag.
constexpr std::array<DWORD, 4> CryptoProviderFlagValues = {
    CRYPT_VERIFYCONTEXT,
    CRYPT_NEWKEYSET,
    CRYPT_DELETEKEYSET,
    CRYPT_MACHINE_KEYSET,
};

// Hash algorithm identifiers of wincrypt.h; SHA and SHA-1 are one algorithm.
constexpr std::array<ALG_ID, 6> CryptoHashAlgorithms = {
    CALG_MD2, CALG_MD4, CALG_MD5, CALG_SHA, CALG_SHA1, CALG_MAC,
};

// Key kinds of wincrypt.h (AT_*), in the order of TCryptoKeyType.
constexpr std::array<DWORD, 2> CryptoKeyTypes = {AT_KEYEXCHANGE, AT_SIGNATURE};
