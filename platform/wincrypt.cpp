#include "wincrypt.h"

namespace {
BOOL NotYet() {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
} // namespace

BOOL CryptAcquireContextA(HCRYPTPROV*, LPCSTR, LPCSTR, DWORD, DWORD) {
    return NotYet();
}
BOOL CryptReleaseContext(HCRYPTPROV, DWORD) {
    return NotYet();
}
BOOL CryptGenRandom(HCRYPTPROV, DWORD, BYTE*) {
    return NotYet();
}
BOOL CryptCreateHash(HCRYPTPROV, ALG_ID, HCRYPTKEY, DWORD, HCRYPTHASH*) {
    return NotYet();
}
BOOL CryptHashData(HCRYPTHASH, const BYTE*, DWORD, DWORD) {
    return NotYet();
}
BOOL CryptGetHashParam(HCRYPTHASH, DWORD, BYTE*, DWORD*, DWORD) {
    return NotYet();
}
BOOL CryptDestroyHash(HCRYPTHASH) {
    return NotYet();
}
BOOL CryptGenKey(HCRYPTPROV, ALG_ID, DWORD, HCRYPTKEY*) {
    return NotYet();
}
BOOL CryptDestroyKey(HCRYPTKEY) {
    return NotYet();
}
BOOL CryptExportKey(HCRYPTKEY, HCRYPTKEY, DWORD, DWORD, BYTE*, DWORD*) {
    return NotYet();
}
BOOL CryptImportKey(HCRYPTPROV, const BYTE*, DWORD, HCRYPTKEY, DWORD, HCRYPTKEY*) {
    return NotYet();
}
BOOL CryptEncrypt(HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*, DWORD) {
    return NotYet();
}
BOOL CryptDecrypt(HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*) {
    return NotYet();
}
