// The raw block on Windows: the system's provider is asked for it the only way it has, a
// decryption with the padding check turned off. Where it refuses that (as it does for the
// program's keys), the call fails with the system's own error and the tools say the block is
// hidden.
#include "platform/rawrsa.h"

#include <algorithm>
#include <vector>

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
