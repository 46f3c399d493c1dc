// The CryptoAPI calls of the program with the platform's names, types and argument orders,
// carried out on OpenSSL: provider contexts, hashing, RSA key exchange pairs with public key
// export and import, PKCS#1 v1.5 encryption and random bytes.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32
// Windows serves these calls itself. The program's code calls them through the platform's
// recording entry points (wincryptCalls.cpp), which report each call to the call observer and then
// make the system's; a source that must reach the system directly defines
// ORMALIN_SYSTEM_CRYPTOAPI before including this header.
#include <wincrypt.h>

BOOL OrmalinCryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider,
                                 DWORD dwProvType, DWORD dwFlags);
BOOL OrmalinCryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
BOOL OrmalinCryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer);
BOOL OrmalinCryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags,
                            HCRYPTHASH* phHash);
BOOL OrmalinCryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags);
BOOL OrmalinCryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                              DWORD dwFlags);
BOOL OrmalinCryptDestroyHash(HCRYPTHASH hHash);
BOOL OrmalinCryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey);
BOOL OrmalinCryptDestroyKey(HCRYPTKEY hKey);
BOOL OrmalinCryptExportKey(HCRYPTKEY hKey, HCRYPTKEY hExpKey, DWORD dwBlobType, DWORD dwFlags,
                           BYTE* pbData, DWORD* pdwDataLen);
BOOL OrmalinCryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen, HCRYPTKEY hPubKey,
                           DWORD dwFlags, HCRYPTKEY* phKey);
BOOL OrmalinCryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                         DWORD* pdwDataLen, DWORD dwBufLen);
BOOL OrmalinCryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                         DWORD* pdwDataLen);

#ifndef ORMALIN_SYSTEM_CRYPTOAPI
#define CryptAcquireContextA OrmalinCryptAcquireContextA
#define CryptReleaseContext OrmalinCryptReleaseContext
#define CryptGenRandom OrmalinCryptGenRandom
#define CryptCreateHash OrmalinCryptCreateHash
#define CryptHashData OrmalinCryptHashData
#define CryptGetHashParam OrmalinCryptGetHashParam
#define CryptDestroyHash OrmalinCryptDestroyHash
#define CryptGenKey OrmalinCryptGenKey
#define CryptDestroyKey OrmalinCryptDestroyKey
#define CryptExportKey OrmalinCryptExportKey
#define CryptImportKey OrmalinCryptImportKey
#define CryptEncrypt OrmalinCryptEncrypt
#define CryptDecrypt OrmalinCryptDecrypt
#endif
#else
// Handles are 32-bit values looked up in a table; 0 is never a valid handle.
using HCRYPTPROV = std::uint32_t;
using HCRYPTHASH = std::uint32_t;
using HCRYPTKEY = std::uint32_t;
using ALG_ID = unsigned int;

// Provider types.
inline constexpr DWORD PROV_RSA_FULL = 1;
inline constexpr DWORD PROV_RSA_SIG = 2;
inline constexpr DWORD PROV_DSS = 3;
inline constexpr DWORD PROV_FORTEZZA = 4;
inline constexpr DWORD PROV_MS_EXCHANGE = 5;
inline constexpr DWORD PROV_SSL = 6;
inline constexpr DWORD PROV_RSA_SCHANNEL = 12;
inline constexpr DWORD PROV_DSS_DH = 13;
inline constexpr DWORD PROV_DH_SCHANNEL = 18;
inline constexpr DWORD PROV_RSA_AES = 24;

// CryptAcquireContextA flags.
inline constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000u;
inline constexpr DWORD CRYPT_NEWKEYSET = 0x00000008;
inline constexpr DWORD CRYPT_DELETEKEYSET = 0x00000010;
inline constexpr DWORD CRYPT_MACHINE_KEYSET = 0x00000020;
inline constexpr DWORD CRYPT_SILENT = 0x00000040;

// Algorithm identifiers.
inline constexpr ALG_ID CALG_MD2 = 0x00008001;
inline constexpr ALG_ID CALG_MD4 = 0x00008002;
inline constexpr ALG_ID CALG_MD5 = 0x00008003;
inline constexpr ALG_ID CALG_SHA = 0x00008004;
inline constexpr ALG_ID CALG_SHA1 = 0x00008004;
inline constexpr ALG_ID CALG_MAC = 0x00008005;
inline constexpr ALG_ID CALG_HMAC = 0x00008009;
inline constexpr ALG_ID CALG_RSA_SIGN = 0x00002400;
inline constexpr ALG_ID CALG_RSA_KEYX = 0x0000A400;
// The provider's other algorithms, which this one names only to answer key imports as it does.
inline constexpr ALG_ID CALG_SSL3_SHAMD5 = 0x00008008;
inline constexpr ALG_ID CALG_DES = 0x00006601;
inline constexpr ALG_ID CALG_RC2 = 0x00006602;
inline constexpr ALG_ID CALG_3DES = 0x00006603;
inline constexpr ALG_ID CALG_3DES_112 = 0x00006609;
inline constexpr ALG_ID CALG_RC4 = 0x00006801;

// Key kinds that CryptGenKey takes in place of an algorithm, standing for the RSA algorithms.
inline constexpr ALG_ID AT_KEYEXCHANGE = 1;
inline constexpr ALG_ID AT_SIGNATURE = 2;

// CryptGenKey flags.
inline constexpr DWORD CRYPT_EXPORTABLE = 0x00000001;

// CryptGetHashParam parameters.
inline constexpr DWORD HP_ALGID = 0x0001;
inline constexpr DWORD HP_HASHVAL = 0x0002;
inline constexpr DWORD HP_HASHSIZE = 0x0004;

// Key blob types and the version the export writes.
inline constexpr DWORD SIMPLEBLOB = 0x1;
inline constexpr DWORD PUBLICKEYBLOB = 0x6;
inline constexpr DWORD PRIVATEKEYBLOB = 0x7;
inline constexpr DWORD PLAINTEXTKEYBLOB = 0x8;
inline constexpr BYTE CUR_BLOB_VERSION = 2;

// The header that opens every key blob, and the RSA part that follows it in a PUBLICKEYBLOB
// (then the modulus, least significant byte first). Both are packed, little-endian.
struct BLOBHEADER {
    BYTE bType;
    BYTE bVersion;
    WORD reserved;
    ALG_ID aiKeyAlg;
};
using PUBLICKEYSTRUC = BLOBHEADER;

struct RSAPUBKEY {
    DWORD magic; // "RSA1" for a public key
    DWORD bitlen;
    DWORD pubexp;
};

static_assert(sizeof(BLOBHEADER) == 8 && sizeof(RSAPUBKEY) == 12);

// CryptoAPI error codes, as the last error holds them.
inline constexpr DWORD NTE_BAD_UID = 0x80090001u;
inline constexpr DWORD NTE_BAD_HASH = 0x80090002u;
inline constexpr DWORD NTE_BAD_KEY = 0x80090003u;
inline constexpr DWORD NTE_BAD_LEN = 0x80090004u;
inline constexpr DWORD NTE_BAD_DATA = 0x80090005u;
inline constexpr DWORD NTE_BAD_SIGNATURE = 0x80090006u;
inline constexpr DWORD NTE_BAD_VER = 0x80090007u;
inline constexpr DWORD NTE_BAD_ALGID = 0x80090008u;
inline constexpr DWORD NTE_BAD_FLAGS = 0x80090009u;
inline constexpr DWORD NTE_BAD_TYPE = 0x8009000Au;
inline constexpr DWORD NTE_BAD_KEY_STATE = 0x8009000Bu;
inline constexpr DWORD NTE_BAD_HASH_STATE = 0x8009000Cu;
inline constexpr DWORD NTE_NO_KEY = 0x8009000Du;
inline constexpr DWORD NTE_NO_MEMORY = 0x8009000Eu;
inline constexpr DWORD NTE_EXISTS = 0x8009000Fu;
inline constexpr DWORD NTE_PERM = 0x80090010u;
inline constexpr DWORD NTE_NOT_FOUND = 0x80090011u;
inline constexpr DWORD NTE_DOUBLE_ENCRYPT = 0x80090012u;
inline constexpr DWORD NTE_BAD_PROVIDER = 0x80090013u;
inline constexpr DWORD NTE_BAD_PROV_TYPE = 0x80090014u;
inline constexpr DWORD NTE_BAD_PUBLIC_KEY = 0x80090015u;
inline constexpr DWORD NTE_BAD_KEYSET = 0x80090016u;
inline constexpr DWORD NTE_PROV_TYPE_NOT_DEF = 0x80090017u;
inline constexpr DWORD NTE_PROV_TYPE_ENTRY_BAD = 0x80090018u;
inline constexpr DWORD NTE_KEYSET_NOT_DEF = 0x80090019u;
inline constexpr DWORD NTE_KEYSET_ENTRY_BAD = 0x8009001Au;
inline constexpr DWORD NTE_PROV_TYPE_NO_MATCH = 0x8009001Bu;
inline constexpr DWORD NTE_SIGNATURE_FILE_BAD = 0x8009001Cu;
inline constexpr DWORD NTE_PROVIDER_DLL_FAIL = 0x8009001Du;
inline constexpr DWORD NTE_PROV_DLL_NOT_FOUND = 0x8009001Eu;
inline constexpr DWORD NTE_BAD_KEYSET_PARAM = 0x8009001Fu;
inline constexpr DWORD NTE_FAIL = 0x80090020u;
inline constexpr DWORD NTE_SYS_ERR = 0x80090021u;

// Every call returns non-zero on success; on failure it returns FALSE with the reason in the
// thread's last error. A handle argument of 0 fails with ERROR_INVALID_PARAMETER, a stale or
// forged one with NTE_BAD_UID (provider), NTE_BAD_HASH (hash) or NTE_BAD_KEY (key).

// The one provider is PROV_RSA_FULL under its default name (szProvider null); other installed
// types are absent (NTE_PROV_TYPE_NOT_DEF). CRYPT_VERIFYCONTEXT gives a context without a key
// container and takes no container name. Without it a named (or, for null, the default)
// container must exist (NTE_BAD_KEYSET); CRYPT_NEWKEYSET makes one and CRYPT_DELETEKEYSET
// removes it, setting *phProv to 0. Containers hold no keys and last for the run only.
BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider,
                          DWORD dwProvType, DWORD dwFlags);
// Releases the context even when dwFlags is not 0, and then reports NTE_BAD_FLAGS. Hash and key
// objects made on it stay usable until destroyed.
BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
BOOL CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer);

// MD2, MD4, MD5 and SHA hash without a key; CALG_MAC and CALG_HMAC would need a block cipher
// key, which this provider does not make, and fail with NTE_BAD_KEY.
BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags,
                     HCRYPTHASH* phHash);
// Fails with NTE_BAD_HASH_STATE once the hash value was read.
BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags);
// HP_ALGID and HP_HASHSIZE give a DWORD, HP_HASHVAL the digest. A null pbData asks for the
// length; a buffer shorter than the value gives ERROR_MORE_DATA with the length needed. Reading
// HP_HASHVAL closes the hash to further data; it may be read again.
BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                       DWORD dwFlags);
BOOL CryptDestroyHash(HCRYPTHASH hHash);

// Makes an RSA pair with exponent 65537: AT_KEYEXCHANGE (or CALG_RSA_KEYX) for key exchange,
// AT_SIGNATURE (or CALG_RSA_SIGN) for signing. The upper 16 bits of dwFlags may give the
// modulus length (512 to 16384 bits, a multiple of 8); 0 means 1024. The private half can never
// be exported, so CRYPT_EXPORTABLE and the other lower flags are refused (NTE_BAD_FLAGS).
BOOL CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey);
// The stand-in's own, not the platform's: begins making one 1024-bit key exchange pair on a
// worker thread, so that a program can call it first thing and find its first pair ready. The
// first CryptGenKey for a 1024-bit key exchange pair takes it after its usual checks (waiting
// for it if it is not done); later pairs are made on demand. Calls after the first do nothing.
// At exit a pair still being made is abandoned and freed.
void CryptPrestartKeyGeneration();
BOOL CryptDestroyKey(HCRYPTKEY hKey);
// Writes a PUBLICKEYBLOB (148 bytes for 1024 bits); a null pbData asks for the length, a short
// buffer gives ERROR_MORE_DATA with it. PRIVATEKEYBLOB fails with NTE_BAD_KEY_STATE, any other
// type with NTE_BAD_TYPE.
BOOL CryptExportKey(HCRYPTKEY hKey, HCRYPTKEY hExpKey, DWORD dwBlobType, DWORD dwFlags,
                    BYTE* pbData, DWORD* pdwDataLen);
// Reads a PUBLICKEYBLOB of any supported length (platform/keyblob.h reads it, and says which
// byte breaks which rule); bytes after the modulus are ignored. No bytes is
// ERROR_INVALID_PARAMETER; a SIMPLEBLOB is NTE_BAD_PUBLIC_KEY, a private or plain-text key blob
// NTE_BAD_DATA, another unknown type NTE_BAD_TYPE; key algorithm 0 is NTE_BAD_ALGID; a short or
// damaged blob, a reserved field not 0 among them, is NTE_BAD_DATA. As on the platform, the
// modulus need not fill the stated bit length, whose bits / 8 bytes make the block, and a bit
// length of 0 stands for 1024. A zero or even modulus, or one below the padded blocks, imports
// but fails at encryption with NTE_BAD_KEY. The key encrypts only.
BOOL CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen, HCRYPTKEY hPubKey,
                    DWORD dwFlags, HCRYPTKEY* phKey);
// Encrypts *pdwDataLen bytes in place into one PKCS#1 v1.5 block of the key's length, least
// significant byte first, whatever Final says (0 bytes give a full block). More than the block
// length less 11 bytes is NTE_BAD_LEN; dwBufLen short of the block is ERROR_MORE_DATA with the
// block length in *pdwDataLen; a null pbData asks for that length. A hash handle, when given, is
// fed the plaintext. Signature keys do not encrypt (NTE_BAD_KEY).
BOOL CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                  DWORD* pdwDataLen, DWORD dwBufLen);
// Decrypts one block written as CryptEncrypt writes it. An empty final call gives 0 bytes; a
// block that is not a valid encryption, or a key without its private half, fails with
// NTE_BAD_DATA. So does every length but the key's block length: the platform decrypts the
// block-long buffer whenever the length is at least the plaintext's, so that its answer then
// hangs on whatever bytes were left in the buffer past the length, which no caller can rely on.
BOOL CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                  DWORD* pdwDataLen);

#endif // _WIN32
