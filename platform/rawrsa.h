// The stand-in's own look inside RSA decryption, not a call of the platform: the raw private-key
// operation that gives the PKCS#1 v1.5 encoded block a cipher block decrypts to, before any of
// the checks CryptDecrypt makes. Only the holder of the private key can see that block; the
// stand-in holds the key pairs, so it can show them to the developer tools that explain the
// padding (the Inspector and the padding-oracle lab). It also takes a known key pair in, so that
// the lab's tests and benchmarks attack the same pair every run and cost the same every run.
//
// The window's commands must never reach it: the header refuses to compile unless the target
// including it was given ORMALIN_RAW_RSA_ACCESS, which only those tools' targets are.
#pragma once

#if !defined(ORMALIN_RAW_RSA_ACCESS) && !defined(ORMALIN_PLATFORM_INTERNAL)
#error "platform/rawrsa.h is for the Inspector and the lab only"
#endif

#include "platform/wincrypt.h"

// Decrypts one cipher block with the private half of hKey and writes the encoded block EM,
// unchecked, in RFC 8017's byte order (the leading 00 first) to pbBlock. pbCipher holds the
// block as CryptEncrypt writes it (least significant byte first) and dwCipherLen must be the
// key's block length. *pdwBlockLen holds the room in pbBlock on entry and the block length on
// return; a null pbBlock asks for the length. Fails, with the last error:
// - ERROR_INVALID_PARAMETER: a handle of 0, or a null length or cipher pointer;
// - NTE_BAD_KEY: a stale handle or a signature key;
// - NTE_BAD_KEY_STATE: a key without its private half (an imported public key): its owner
//   holds the private half elsewhere, so nobody here can see the block;
// - NTE_BAD_LEN: a cipher block of another length than the key's;
// - NTE_BAD_DATA: a cipher block whose value is not below the modulus (no RSA cipher text);
// - ERROR_MORE_DATA: pbBlock shorter than the block, with the length needed in *pdwBlockLen.
// Not reported to the call observer, except inside a TCallCountScope (platform/observer.h),
// where it is counted as the lab's.
BOOL CryptRawDecryptBlock(HCRYPTKEY hKey, const BYTE* pbCipher, DWORD dwCipherLen, BYTE* pbBlock,
                          DWORD* pdwBlockLen);

// Makes a key exchange pair of hProv from an RSA private key in PEM (as `openssl genrsa` writes
// it), as CryptGenKey would have made it. Fails, with the last error:
// - ERROR_INVALID_PARAMETER: a null pointer;
// - NTE_BAD_UID: an unknown provider handle;
// - NTE_BAD_DATA: no RSA private key, or one whose modulus is not 512 to 16384 bits, a
//   multiple of 8, or whose public exponent does not fit 32 bits.
BOOL CryptRawImportKeyPair(HCRYPTPROV hProv, const char* pszPem, DWORD dwPemLen, HCRYPTKEY* phKey);
