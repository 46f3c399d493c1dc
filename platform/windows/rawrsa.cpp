// The raw block on Windows: the system's provider is asked for it the only way it has, a
// decryption with the padding check turned off. Where it refuses that (as it does for the
// program's keys), the call fails with the system's own error and the tools say the block is
// hidden. A known key pair is read from its PEM by crypt32 and imported as the system's own.
#include "platform/rawrsa.h"

#include <wincrypt.h>

#include <algorithm>
#include <vector>

namespace {

// The DER of a PEM's one object, or nothing.
std::vector<BYTE> PemToDer(const char* pem, DWORD length) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem, length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                              nullptr))
        return {};
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem, length, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                              nullptr))
        return {};
    der.resize(size);
    return der;
}

// crypt32's decoding of one structure into a buffer of its own, or nothing.
std::vector<BYTE> Decode(LPCSTR structure, const std::vector<BYTE>& der) {
    DWORD size = 0;
    if (der.empty() ||
        !CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, structure, der.data(),
                             static_cast<DWORD>(der.size()), 0, nullptr, nullptr, &size))
        return {};
    std::vector<BYTE> decoded(size);
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, structure, der.data(),
                             static_cast<DWORD>(der.size()), 0, nullptr, decoded.data(), &size))
        return {};
    decoded.resize(size);
    return decoded;
}

} // namespace

BOOL CryptRawDecryptBlock(HCRYPTKEY hKey, const BYTE* pbCipher, DWORD dwCipherLen, BYTE* pbBlock,
                          DWORD* pdwBlockLen) {
    if (hKey == 0 || pbCipher == nullptr || pdwBlockLen == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<BYTE> block(pbCipher, pbCipher + dwCipherLen);
    DWORD length = dwCipherLen;
    if (!CryptDecrypt(hKey, 0, TRUE, CRYPT_DECRYPT_RSA_NO_PADDING_CHECK, block.data(), &length))
        return FALSE;
    // The provider writes numbers least significant byte first: the block reads the other way.
    std::reverse(block.begin(), block.begin() + length);
    const DWORD room = *pdwBlockLen;
    *pdwBlockLen = length;
    if (pbBlock == nullptr)
        return TRUE;
    if (room < length) {
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    std::copy_n(block.begin(), length, pbBlock);
    return TRUE;
}

BOOL CryptRawImportKeyPair(HCRYPTPROV hProv, const char* pszPem, DWORD dwPemLen, HCRYPTKEY* phKey) {
    if (pszPem == nullptr || phKey == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<BYTE> der = PemToDer(pszPem, dwPemLen);
    // "PRIVATE KEY" wraps the RSA key of "RSA PRIVATE KEY" in a PKCS#8 structure.
    if (const std::vector<BYTE> info = Decode(PKCS_PRIVATE_KEY_INFO, der); !info.empty()) {
        const auto* wrapped = reinterpret_cast<const CRYPT_PRIVATE_KEY_INFO*>(info.data());
        der.assign(wrapped->PrivateKey.pbData,
                   wrapped->PrivateKey.pbData + wrapped->PrivateKey.cbData);
    }
    // A PRIVATEKEYBLOB: its header, then RSAPUBKEY with the modulus's bits and the exponent.
    std::vector<BYTE> blob = Decode(PKCS_RSA_PRIVATE_KEY, der);
    if (blob.size() < sizeof(BLOBHEADER) + sizeof(RSAPUBKEY)) {
        SetLastError(static_cast<DWORD>(NTE_BAD_DATA));
        return FALSE;
    }
    auto* header = reinterpret_cast<BLOBHEADER*>(blob.data());
    const auto* rsa = reinterpret_cast<const RSAPUBKEY*>(blob.data() + sizeof(BLOBHEADER));
    if (rsa->bitlen < 512 || rsa->bitlen > 16384 || rsa->bitlen % 8 != 0) {
        SetLastError(static_cast<DWORD>(NTE_BAD_DATA));
        return FALSE;
    }
    // The key exchange pair, as CryptGenKey(AT_KEYEXCHANGE) makes it.
    header->aiKeyAlg = CALG_RSA_KEYX;
    return CryptImportKey(hProv, blob.data(), static_cast<DWORD>(blob.size()), 0, CRYPT_EXPORTABLE,
                          phKey);
}
