// The reader of PUBLICKEYBLOB key blobs that CryptImportKey uses, open to other modules so that
// a view of a blob can show its fields and which byte breaks which rule with the very answers the
// import gives.
#pragma once

#include "platform/wincrypt.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// Where a blob first breaks the rules of a PUBLICKEYBLOB, or of a key that can encrypt.
struct TKeyBlobRule {
    DWORD error = ERROR_SUCCESS; // the code the call fails with; ERROR_SUCCESS: nothing broken
    std::size_t offset = 0;      // the first byte of the field at fault (the blob's length
                                 // when the blob ends before the field)
    const char* rule = "";       // the rule in a few words, for people
};

// The fields of a blob as far as it reaches; fields past its end are 0.
struct TPublicKeyBlob {
    BLOBHEADER header{};
    RSAPUBKEY rsa{};
    DWORD keyBits = 0;              // the key's length as imported: bitlen, 0 read as 1024
    std::size_t modulusOffset = 20; // the modulus, least significant byte first
    std::size_t modulusLength = 0;  // keyBits / 8 bytes when the blob holds them all

    // The first rule that refuses the blob at import; error ERROR_SUCCESS when it imports.
    TKeyBlobRule import;
    // For a blob that imports: the first rule that keeps the key from encrypting (an all-zero or
    // even modulus, or one too small for the padded block), which then fails at CryptEncrypt.
    TKeyBlobRule encrypt;
};

// Reads a PUBLICKEYBLOB the way CryptImportKey does: a pure function of the bytes, never reading
// past them. Bytes after the modulus are ignored.
TPublicKeyBlob ParsePublicKeyBlob(std::span<const std::uint8_t> blob) noexcept;

} // namespace platform
