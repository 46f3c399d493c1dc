// Fuzz target of CryptDecrypt with the window's real key pair: any bytes of any length up to 128
// are refused with NTE_BAD_DATA or give at most a block's message, written inside the bytes
// given; a block made by encryption gives its message back, and the same block damaged is
// refused or gives some message, never more.
//
// The first input byte is the mode: bit 0 clear takes the rest (at most 128 bytes) as a cipher
// block, sent with Final as bit 1 says; bit 0 set encrypts the rest after two bytes (at most 117)
// and, when the second of those bytes is not 0, XORs it into the block at the place the first
// one names, before decrypting.
#include "platform/wincrypt.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr DWORD kBlock = 128;
constexpr DWORD kMaxMessage = 117;

HCRYPTPROV gProv = 0;
HCRYPTKEY gPair = 0;
HCRYPTKEY gPublic = 0;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void DecryptAny(const std::uint8_t* bytes, std::size_t size, BOOL final) {
    const auto length = static_cast<DWORD>(std::min<std::size_t>(size, kBlock));
    auto buffer = std::make_unique<BYTE[]>(length);
    std::memcpy(buffer.get(), bytes, length);
    DWORD out = length;
    SetLastError(ERROR_SUCCESS);
    if (CryptDecrypt(gPair, 0, final, 0, buffer.get(), &out)) {
        Check(out <= length && out <= kMaxMessage);
        if (length == 0)
            Check(out == 0);
        return;
    }
    Check(GetLastError() == NTE_BAD_DATA);
    Check(length != 0 || !final);
}

void DecryptMade(const std::uint8_t* bytes, std::size_t size) {
    if (size < 2)
        return;
    const std::size_t place = bytes[0] % kBlock;
    const BYTE damage = bytes[1];
    const auto message = static_cast<DWORD>(std::min<std::size_t>(size - 2, kMaxMessage));

    std::vector<BYTE> block(kBlock);
    std::memcpy(block.data(), bytes + 2, message);
    DWORD length = message;
    Check(CryptEncrypt(gPublic, 0, FALSE, 0, block.data(), &length, kBlock) != FALSE);
    Check(length == kBlock);
    block[place] ^= damage;

    auto buffer = std::make_unique<BYTE[]>(kBlock);
    std::memcpy(buffer.get(), block.data(), kBlock);
    DWORD out = kBlock;
    SetLastError(ERROR_SUCCESS);
    if (!CryptDecrypt(gPair, 0, FALSE, 0, buffer.get(), &out)) {
        Check(damage != 0 && GetLastError() == NTE_BAD_DATA);
        return;
    }
    Check(out <= kMaxMessage);
    if (damage == 0)
        Check(out == message && std::memcmp(buffer.get(), bytes + 2, message) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Check(CryptAcquireContextA(&gProv, nullptr, nullptr, PROV_RSA_FULL,
                               CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET) != FALSE);
    Check(CryptGenKey(gProv, AT_KEYEXCHANGE, 0, &gPair) != FALSE);
    // Encryption goes through the exported public key, as the window's Encrypt command does.
    BYTE blob[256];
    DWORD length = sizeof blob;
    Check(CryptExportKey(gPair, 0, PUBLICKEYBLOB, 0, blob, &length) != FALSE);
    Check(CryptImportKey(gProv, blob, length, 0, 0, &gPublic) != FALSE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    if (data[0] & 1)
        DecryptMade(data + 1, size - 1);
    else
        DecryptAny(data + 1, size - 1, (data[0] & 2) != 0 ? TRUE : FALSE);
    return 0;
}
