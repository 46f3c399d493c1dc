// Fuzz target of CryptImportKey's key blob parser: any bytes as a blob are refused with an error
// or give a key handle; an accepted key then encrypts, fails to decrypt (it has no private half),
// exports a blob that imports to the same key, and is destroyed once, after which its handle is
// refused. Encryption is tried with the buffer sizes and lengths at the edges the window uses.
#include "platform/wincrypt.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

HCRYPTPROV gProv = 0;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

struct TEncryptCase {
    DWORD Length;
    DWORD BufLen;
    BOOL Final;
};

// The window's chunks (64 bytes into 128), an empty final block, the largest and one past the
// largest PKCS#1 v1.5 message of a 1024-bit key, and a buffer smaller than that key's block.
constexpr TEncryptCase kCases[] = {
    {64, 128, FALSE}, {0, 128, TRUE}, {117, 128, FALSE}, {118, 128, FALSE}, {10, 64, FALSE},
};

void Encrypt(HCRYPTKEY key, const TEncryptCase& c) {
    auto buffer = std::make_unique<BYTE[]>(c.BufLen);
    for (DWORD i = 0; i < c.BufLen; ++i)
        buffer[i] = static_cast<BYTE>(i);
    DWORD length = c.Length;
    SetLastError(ERROR_SUCCESS);
    if (CryptEncrypt(key, 0, c.Final, 0, buffer.get(), &length, c.BufLen)) {
        Check(length > 0 && length <= c.BufLen);
        return;
    }
    const DWORD error = GetLastError();
    Check(error == NTE_BAD_LEN || error == ERROR_MORE_DATA || error == NTE_BAD_KEY ||
          error == NTE_BAD_DATA);
    if (error == ERROR_MORE_DATA)
        Check(length > c.BufLen);
}

std::vector<BYTE> Export(HCRYPTKEY key) {
    std::vector<BYTE> blob(1 << 16);
    auto length = static_cast<DWORD>(blob.size());
    Check(CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob.data(), &length) != FALSE);
    Check(length <= blob.size());
    blob.resize(length);
    return blob;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Check(CryptAcquireContextA(&gProv, nullptr, nullptr, PROV_RSA_FULL,
                               CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET) != FALSE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The blob in a block of its own size, so that a read past its end is caught.
    auto blob = std::make_unique<BYTE[]>(size);
    std::memcpy(blob.get(), data, size);
    HCRYPTKEY key = 0;
    SetLastError(ERROR_SUCCESS);
    if (!CryptImportKey(gProv, blob.get(), static_cast<DWORD>(size), 0, 0, &key)) {
        const DWORD error = GetLastError();
        Check(error != ERROR_SUCCESS);
        if (size == 0)
            Check(error == ERROR_INVALID_PARAMETER);
        return 0;
    }
    Check(size > 0 && key != 0);

    for (const TEncryptCase& c : kCases)
        Encrypt(key, c);

    BYTE block[128] = {};
    DWORD length = sizeof block;
    SetLastError(ERROR_SUCCESS);
    Check(CryptDecrypt(key, 0, FALSE, 0, block, &length) == FALSE);
    Check(GetLastError() != ERROR_SUCCESS);

    // The exported blob is the key's own form: importing it gives a key that exports the same.
    const std::vector<BYTE> exported = Export(key);
    HCRYPTKEY copy = 0;
    Check(CryptImportKey(gProv, exported.data(), static_cast<DWORD>(exported.size()), 0, 0,
                         &copy) != FALSE);
    Check(Export(copy) == exported);
    Check(CryptDestroyKey(copy) != FALSE);

    Check(CryptDestroyKey(key) != FALSE);
    SetLastError(ERROR_SUCCESS);
    Check(CryptDestroyKey(key) == FALSE && GetLastError() == NTE_BAD_KEY);
    return 0;
}
