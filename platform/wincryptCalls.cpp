// The program's CryptoAPI entry points: each reports its call to the call observer, with the
// arguments decoded to the platform's symbolic names, and then has the stand-in carry it out (on
// Windows the system, whose functions the entry points stand before as OrmalinCrypt...).
// Unwatched, an entry point is one relaxed load and a jump to the call; the reporting is out of
// line, so that it costs the unwatched path no saved registers or stack.
#ifdef _WIN32
#define ORMALIN_SYSTEM_CRYPTOAPI
#endif
#include "platform/observerInternal.h"
#include "platform/wincrypt.h"
#ifndef _WIN32
#include "platform/wincryptInternal.h"
#endif

#include <algorithm>
#include <array>
#include <string>

#ifdef _WIN32
// The system's calls, under the names the stand-in's have here.
namespace platform::wincrypt {
using ::CryptAcquireContextA;
using ::CryptCreateHash;
using ::CryptDecrypt;
using ::CryptDestroyHash;
using ::CryptDestroyKey;
using ::CryptEncrypt;
using ::CryptExportKey;
using ::CryptGenKey;
using ::CryptGenRandom;
using ::CryptGetHashParam;
using ::CryptHashData;
using ::CryptImportKey;
using ::CryptReleaseContext;
} // namespace platform::wincrypt
// On Windows the plain names belong to the system's functions, so the entry points need names of
// their own: ORMALIN_ENTRY(CryptGenKey) becomes OrmalinCryptGenKey.
#define ORMALIN_ENTRY(name) Ormalin##name
#else
// Elsewhere the entry points take the plain API names at global scope, while the functions that do
// the work have the same names inside platform::wincrypt. Calls to those must keep the impl::
// prefix, since without it an entry point would call itself.
#define ORMALIN_ENTRY(name) name
#endif

namespace {

namespace impl = platform::wincrypt;
using platform::HandleHex;
using platform::THandleKind;
using platform::THandleRole;
using platform::detail::BoolName;
using platform::detail::BufferOrNull;
using platform::detail::CallsWatched;
using platform::detail::Decimal;
using platform::detail::FlagNames;
using platform::detail::Hex32;
using platform::detail::TCallReport;
using platform::detail::TextOrNull;
using platform::detail::TValueName;
using platform::detail::ValueName;

// The names of wincrypt.h's constants, by the argument that takes them.
constexpr std::array kProviderTypes{TValueName{PROV_RSA_FULL, "PROV_RSA_FULL"},
                                    TValueName{PROV_RSA_SIG, "PROV_RSA_SIG"},
                                    TValueName{PROV_DSS, "PROV_DSS"},
                                    TValueName{PROV_FORTEZZA, "PROV_FORTEZZA"},
                                    TValueName{PROV_MS_EXCHANGE, "PROV_MS_EXCHANGE"},
                                    TValueName{PROV_SSL, "PROV_SSL"},
                                    TValueName{PROV_RSA_SCHANNEL, "PROV_RSA_SCHANNEL"},
                                    TValueName{PROV_DSS_DH, "PROV_DSS_DH"},
                                    TValueName{PROV_DH_SCHANNEL, "PROV_DH_SCHANNEL"},
                                    TValueName{PROV_RSA_AES, "PROV_RSA_AES"}};

// These can be combined in one argument, so the table is read through FlagNames and not ValueName,
// which names a single value.
constexpr std::array kAcquireFlags{TValueName{CRYPT_VERIFYCONTEXT, "CRYPT_VERIFYCONTEXT"},
                                   TValueName{CRYPT_NEWKEYSET, "CRYPT_NEWKEYSET"},
                                   TValueName{CRYPT_DELETEKEYSET, "CRYPT_DELETEKEYSET"},
                                   TValueName{CRYPT_MACHINE_KEYSET, "CRYPT_MACHINE_KEYSET"},
                                   TValueName{CRYPT_SILENT, "CRYPT_SILENT"}};

// CALG_SHA1 has CALG_SHA's value; the program names it CALG_SHA.
constexpr std::array kAlgorithms{
    TValueName{CALG_MD2, "CALG_MD2"},           TValueName{CALG_MD4, "CALG_MD4"},
    TValueName{CALG_MD5, "CALG_MD5"},           TValueName{CALG_SHA, "CALG_SHA"},
    TValueName{CALG_MAC, "CALG_MAC"},           TValueName{CALG_HMAC, "CALG_HMAC"},
    TValueName{CALG_RSA_SIGN, "CALG_RSA_SIGN"}, TValueName{CALG_RSA_KEYX, "CALG_RSA_KEYX"}};

// CryptGenKey's Algid takes either a key specification (AT_...) or an algorithm identifier, so it
// has its own table, apart from the one for hash algorithms.
constexpr std::array kKeyAlgorithms{
    TValueName{AT_KEYEXCHANGE, "AT_KEYEXCHANGE"}, TValueName{AT_SIGNATURE, "AT_SIGNATURE"},
    TValueName{CALG_RSA_SIGN, "CALG_RSA_SIGN"}, TValueName{CALG_RSA_KEYX, "CALG_RSA_KEYX"}};

// The values CryptGetHashParam's dwParam is looked up in.
constexpr std::array kHashParams{TValueName{HP_ALGID, "HP_ALGID"},
                                 TValueName{HP_HASHVAL, "HP_HASHVAL"},
                                 TValueName{HP_HASHSIZE, "HP_HASHSIZE"}};

// Only the export call looks names up here. On import the blob type is no argument but part of the
// blob's own header.
constexpr std::array kBlobTypes{
    TValueName{SIMPLEBLOB, "SIMPLEBLOB"}, TValueName{PUBLICKEYBLOB, "PUBLICKEYBLOB"},
    TValueName{PRIVATEKEYBLOB, "PRIVATEKEYBLOB"}, TValueName{PLAINTEXTKEYBLOB, "PLAINTEXTKEYBLOB"}};

// Used for the flags of CryptImportKey as they stand, and for the lower half of CryptGenKey's.
constexpr std::array kKeyFlags{TValueName{CRYPT_EXPORTABLE, "CRYPT_EXPORTABLE"}};

// CryptGenKey's flags: the key length in the upper half ("1024 << 16"), options in the lower.
std::string GenKeyFlags(DWORD flags) {
    // For flags 0x04000001 the upper half is 0x0400, or 1024 bits, and the lower half is 1,
    // CRYPT_EXPORTABLE. The text becomes "1024 << 16 | CRYPT_EXPORTABLE".
    const DWORD bits = flags >> 16;
    std::string options = FlagNames(flags & 0xFFFFu, kKeyFlags);
    // With no length in the upper half the provider picks its default, so a "0 << 16" would say
    // nothing and only the options are shown.
    if (bits == 0)
        return options;
    std::string text = Decimal(bits) + " << 16";
    // The text "0" stands for no options, and is dropped after a length: 0x04000000 reads "1024 <<
    // 16" and not "1024 << 16 | 0".
    return options == "0" ? text : text + " | " + options;
}

// Records a handle the call works with. Several of them are optional (hKey of CryptCreateHash,
// hHash of CryptEncrypt), and 0 then means none was given, so nothing is recorded.
void Uses(TCallReport& report, THandleKind kind, std::uint64_t handle) {
    if (handle != 0)
        report.Handle(kind, THandleRole::Used, handle);
}

// Records the handle a successful call stored through its out parameter. It is a template so that
// a pointer to whichever handle type the call returns can be passed without a cast. It must run
// after the call, since before it the variable holds whatever the caller left there.
template <class THandle>
void Makes(TCallReport& report, THandleKind kind, BOOL ok, const THandle* handle) {
    // The order of the tests matters: after a failure the out parameter may never have been
    // written, so it is read only once ok is known and the pointer is known not to be null.
    if (ok && handle != nullptr && *handle != 0)
        report.Handle(kind, THandleRole::Made, *handle);
}

// Records the handle given to a destroying call. If the object was not destroyed the handle is
// still live, so it is reported as merely used.
void Destroys(TCallReport& report, THandleKind kind, bool destroyed, std::uint64_t handle) {
    // A zero handle names no object, so neither role applies.
    if (handle != 0)
        report.Handle(kind, destroyed ? THandleRole::Destroyed : THandleRole::Used, handle);
}

// The calls as reported: out of line, so that an unwatched call pays nothing for them.

// ---- Provider contexts ---------------------------------------------------------------------

[[gnu::noinline]] BOOL WatchedCryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer,
                                                   LPCSTR szProvider, DWORD dwProvType,
                                                   DWORD dwFlags) {
    // The watched functions share one order: arguments first, then the handles and data going in,
    // then the call, then what came out, and Finish last with the outcome.
    TCallReport report("CryptAcquireContextA");
    report.Argument("szContainer", TextOrNull(szContainer));
    report.Argument("szProvider", TextOrNull(szProvider));
    report.Argument("dwProvType", ValueName(dwProvType, kProviderTypes));
    report.Argument("dwFlags", FlagNames(dwFlags, kAcquireFlags));
    // When FailedByTest answers true the real call is not made at all, and the caller gets FALSE
    // as from a call that failed.
    const BOOL ok =
        report.FailedByTest()
            ? FALSE
            : impl::CryptAcquireContextA(phProv, szContainer, szProvider, dwProvType, dwFlags);
    // The new context is known only now. After a failure, including one made by a test, Makes
    // records nothing.
    Makes(report, THandleKind::Provider, ok, phProv);
    report.Finish(ok != FALSE);
    return ok;
}

// Differs from the other destroying calls in that a FALSE result does not always mean that the
// handle is still live, so the outcome and the handle's fate are worked out separately.
[[gnu::noinline]] BOOL WatchedCryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
    TCallReport report("CryptReleaseContext");
    report.Argument("hProv", HandleHex(hProv));
    report.Argument("dwFlags", Hex32(dwFlags));
    // This case returns early because the test further down reads the last error. With no real
    // call made, an NTE_BAD_FLAGS left by an earlier call could pass for this one's, and a context
    // that is still open would be reported destroyed.
    if (report.FailedByTest()) {
        Destroys(report, THandleKind::Provider, false, hProv);
        report.Finish(false);
        return FALSE;
    }
    // The last error examined next is the one this call leaves, so no other call that could change
    // it may come between the two.
    const BOOL ok = impl::CryptReleaseContext(hProv, dwFlags);
    // Flags other than 0 are reported, but the context is released all the same.
    Destroys(report, THandleKind::Provider,
             ok || (dwFlags != 0 && GetLastError() == static_cast<DWORD>(NTE_BAD_FLAGS)), hProv);
    report.Finish(ok != FALSE);
    return ok;
}

// The provider goes in as a used handle and the random bytes come out as data, so the report holds
// what the caller received.
[[gnu::noinline]] BOOL WatchedCryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer) {
    TCallReport report("CryptGenRandom");
    report.Argument("hProv", HandleHex(hProv));
    report.Argument("dwLen", Decimal(dwLen));
    report.Argument("pbBuffer", BufferOrNull(pbBuffer));
    Uses(report, THandleKind::Provider, hProv);
    const BOOL ok = report.FailedByTest() ? FALSE : impl::CryptGenRandom(hProv, dwLen, pbBuffer);
    // Only a successful call is known to have filled the buffer. After a failure its contents are
    // not this call's output.
    if (ok)
        report.DataOut(pbBuffer, dwLen);
    report.Finish(ok != FALSE);
    return ok;
}

// ---- Hash objects --------------------------------------------------------------------------

[[gnu::noinline]] BOOL WatchedCryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey,
                                              DWORD dwFlags, HCRYPTHASH* phHash) {
    TCallReport report("CryptCreateHash");
    report.Argument("hProv", HandleHex(hProv));
    report.Argument("Algid", ValueName(Algid, kAlgorithms));
    report.Argument("hKey", HandleHex(hKey));
    report.Argument("dwFlags", Hex32(dwFlags));
    // Both handles are recorded as used before the call, so that they show even if it fails. hKey
    // is 0 for unkeyed hashes such as CALG_MD5 and then leaves no entry.
    Uses(report, THandleKind::Provider, hProv);
    Uses(report, THandleKind::Key, hKey);
    const BOOL ok =
        report.FailedByTest() ? FALSE : impl::CryptCreateHash(hProv, Algid, hKey, dwFlags, phHash);
    // The hash made here is the handle later calls to CryptHashData, CryptGetHashParam and
    // CryptDestroyHash show as used or destroyed.
    Makes(report, THandleKind::Hash, ok, phHash);
    report.Finish(ok != FALSE);
    return ok;
}

[[gnu::noinline]] BOOL WatchedCryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen,
                                            DWORD dwFlags) {
    TCallReport report("CryptHashData");
    report.Argument("hHash", HandleHex(hHash));
    report.Argument("pbData", BufferOrNull(pbData));
    report.Argument("dwDataLen", Decimal(dwDataLen));
    report.Argument("dwFlags", Hex32(dwFlags));
    Uses(report, THandleKind::Hash, hHash);
    // The input is recorded before the call and whatever its outcome, so a call failed by a test
    // still shows the data it was given.
    report.DataIn(pbData, dwDataLen);
    const BOOL ok =
        report.FailedByTest() ? FALSE : impl::CryptHashData(hHash, pbData, dwDataLen, dwFlags);
    report.Finish(ok != FALSE);
    return ok;
}

// Callers often use this twice: first with a null pbData to learn the size, then with a buffer.
// Each of the two is a call, and a report, of its own.
[[gnu::noinline]] BOOL WatchedCryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData,
                                                DWORD* pdwDataLen, DWORD dwFlags) {
    TCallReport report("CryptGetHashParam");
    report.Argument("hHash", HandleHex(hHash));
    report.Argument("dwParam", ValueName(dwParam, kHashParams));
    report.Argument("pbData", BufferOrNull(pbData));
    report.Argument("dwFlags", Hex32(dwFlags));
    Uses(report, THandleKind::Hash, hHash);
    // *pdwDataLen is both input (the buffer's size) and output (the size of the value). It has to
    // be recorded here, before the call overwrites it.
    report.LengthIn(pdwDataLen);
    const BOOL ok = report.FailedByTest()
                        ? FALSE
                        : impl::CryptGetHashParam(hHash, dwParam, pbData, pdwDataLen, dwFlags);
    // Recorded after failures too: a call whose buffer is too small fails but still stores the
    // size it needs.
    report.LengthOut(pdwDataLen);
    // A size query succeeds without writing data. Asking for an MD5 value with a null pbData sets
    // the length to 16, and there are no 16 bytes to report.
    if (ok && pbData != nullptr)
        report.DataOut(pbData, *pdwDataLen);
    report.Finish(ok != FALSE);
    return ok;
}

[[gnu::noinline]] BOOL WatchedCryptDestroyHash(HCRYPTHASH hHash) {
    TCallReport report("CryptDestroyHash");
    report.Argument("hHash", HandleHex(hHash));
    const BOOL ok = report.FailedByTest() ? FALSE : impl::CryptDestroyHash(hHash);
    // Runs after the call because the role depends on its result. Only the handle's number is
    // recorded, so it does not matter that the object may be gone.
    Destroys(report, THandleKind::Hash, ok != FALSE, hHash);
    report.Finish(ok != FALSE);
    return ok;
}

// ---- Keys ----------------------------------------------------------------------------------

[[gnu::noinline]] BOOL WatchedCryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags,
                                          HCRYPTKEY* phKey) {
    TCallReport report("CryptGenKey");
    report.Argument("hProv", HandleHex(hProv));
    report.Argument("Algid", ValueName(Algid, kKeyAlgorithms));
    // The raw dwFlags still goes to the call. Only the report gets the split text from
    // GenKeyFlags.
    report.Argument("dwFlags", GenKeyFlags(dwFlags));
    Uses(report, THandleKind::Provider, hProv);
    const BOOL ok = report.FailedByTest() ? FALSE : impl::CryptGenKey(hProv, Algid, dwFlags, phKey);
    // A generated key is recorded just like an imported one, as a made handle of kind Key.
    Makes(report, THandleKind::Key, ok, phKey);
    report.Finish(ok != FALSE);
    return ok;
}

[[gnu::noinline]] BOOL WatchedCryptDestroyKey(HCRYPTKEY hKey) {
    TCallReport report("CryptDestroyKey");
    report.Argument("hKey", HandleHex(hKey));
    const BOOL ok = report.FailedByTest() ? FALSE : impl::CryptDestroyKey(hKey);
    // If the call fails, by itself or through a test, the key is recorded as used and so still
    // counts as live.
    Destroys(report, THandleKind::Key, ok != FALSE, hKey);
    report.Finish(ok != FALSE);
    return ok;
}

[[gnu::noinline]] BOOL WatchedCryptExportKey(HCRYPTKEY hKey, HCRYPTKEY hExpKey, DWORD dwBlobType,
                                             DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen) {
    TCallReport report("CryptExportKey");
    report.Argument("hKey", HandleHex(hKey));
    report.Argument("hExpKey", HandleHex(hExpKey));
    report.Argument("dwBlobType", ValueName(dwBlobType, kBlobTypes));
    report.Argument("dwFlags", Hex32(dwFlags));
    report.Argument("pbData", BufferOrNull(pbData));
    Uses(report, THandleKind::Key, hKey);
    // hExpKey is the key that encrypts the exported blob. It is 0 where none is needed, as for a
    // PUBLICKEYBLOB, and is then left out.
    Uses(report, THandleKind::Key, hExpKey);
    report.LengthIn(pdwDataLen);
    const BOOL ok = report.FailedByTest() ? FALSE
                                          : impl::CryptExportKey(hKey, hExpKey, dwBlobType, dwFlags,
                                                                 pbData, pdwDataLen);
    report.LengthOut(pdwDataLen);
    // As with hash parameters, a null pbData only asks for the blob's size, so there are bytes to
    // report only when a buffer was given. Their count is the length as the call left it, not the
    // buffer's size.
    if (ok && pbData != nullptr)
        report.DataOut(pbData, *pdwDataLen);
    report.Finish(ok != FALSE);
    return ok;
}

[[gnu::noinline]] BOOL WatchedCryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen,
                                             HCRYPTKEY hPubKey, DWORD dwFlags, HCRYPTKEY* phKey) {
    TCallReport report("CryptImportKey");
    report.Argument("hProv", HandleHex(hProv));
    report.Argument("pbData", BufferOrNull(pbData));
    report.Argument("dwDataLen", Decimal(dwDataLen));
    report.Argument("hPubKey", HandleHex(hPubKey));
    // Unlike CryptGenKey's, these flags are named directly, without splitting off a key length.
    report.Argument("dwFlags", FlagNames(dwFlags, kKeyFlags));
    Uses(report, THandleKind::Provider, hProv);
    Uses(report, THandleKind::Key, hPubKey);
    // The whole key blob is recorded as it was passed in, before the provider has had a chance to
    // reject it.
    report.DataIn(pbData, dwDataLen);
    const BOOL ok = report.FailedByTest()
                        ? FALSE
                        : impl::CryptImportKey(hProv, pbData, dwDataLen, hPubKey, dwFlags, phKey);
    Makes(report, THandleKind::Key, ok, phKey);
    report.Finish(ok != FALSE);
    return ok;
}

// ---- Encryption ----------------------------------------------------------------------------

// Both work in place: the buffer's first *pdwDataLen bytes go in, as many come out.
[[gnu::noinline]] BOOL WatchedCryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final,
                                           DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen,
                                           DWORD dwBufLen) {
    TCallReport report("CryptEncrypt");
    report.Argument("hKey", HandleHex(hKey));
    report.Argument("hHash", HandleHex(hHash));
    report.Argument("Final", BoolName(Final));
    report.Argument("dwFlags", Hex32(dwFlags));
    report.Argument("pbData", BufferOrNull(pbData));
    report.Argument("dwBufLen", Decimal(dwBufLen));
    Uses(report, THandleKind::Key, hKey);
    Uses(report, THandleKind::Hash, hHash);
    report.LengthIn(pdwDataLen);
    // The plain text must be recorded before the call, which overwrites it in place. The smaller
    // of the two lengths keeps the report within the buffer: with *pdwDataLen at 200 and dwBufLen
    // at 128, 128 bytes are read.
    if (pbData != nullptr && pdwDataLen != nullptr)
        report.DataIn(pbData, std::min(*pdwDataLen, dwBufLen));
    const BOOL ok = report.FailedByTest() ? FALSE
                                          : impl::CryptEncrypt(hKey, hHash, Final, dwFlags, pbData,
                                                               pdwDataLen, dwBufLen);
    report.LengthOut(pdwDataLen);
    // *pdwDataLen now holds the length of the cipher text, which can exceed the input's: with a
    // 1024-bit RSA key, 5 bytes go in and 128 come out.
    if (ok && pbData != nullptr)
        report.DataOut(pbData, *pdwDataLen);
    report.Finish(ok != FALSE);
    return ok;
}

[[gnu::noinline]] BOOL WatchedCryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final,
                                           DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen) {
    TCallReport report("CryptDecrypt");
    report.Argument("hKey", HandleHex(hKey));
    report.Argument("hHash", HandleHex(hHash));
    report.Argument("Final", BoolName(Final));
    report.Argument("dwFlags", Hex32(dwFlags));
    report.Argument("pbData", BufferOrNull(pbData));
    Uses(report, THandleKind::Key, hKey);
    Uses(report, THandleKind::Hash, hHash);
    report.LengthIn(pdwDataLen);
    // The cipher text is recorded before it is replaced by the plain text. This call has no buffer
    // size argument, so *pdwDataLen alone bounds the read.
    if (pbData != nullptr && pdwDataLen != nullptr)
        report.DataIn(pbData, *pdwDataLen);
    const BOOL ok = report.FailedByTest()
                        ? FALSE
                        : impl::CryptDecrypt(hKey, hHash, Final, dwFlags, pbData, pdwDataLen);
    report.LengthOut(pdwDataLen);
    // The length was updated by the call, so only the recovered text is reported: of a 128-byte
    // RSA block that held 5 bytes, those 5.
    if (ok && pbData != nullptr)
        report.DataOut(pbData, *pdwDataLen);
    report.Finish(ok != FALSE);
    return ok;
}

} // namespace

// ---- The entry points ----------------------------------------------------------------------

BOOL ORMALIN_ENTRY(CryptAcquireContextA)(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider,
                                         DWORD dwProvType, DWORD dwFlags) {
    // Whether to report is settled once, at the start of each call. One that began unwatched stays
    // unreported even if watching begins while it runs.
    if (!CallsWatched())
        return impl::CryptAcquireContextA(phProv, szContainer, szProvider, dwProvType, dwFlags);
    return WatchedCryptAcquireContextA(phProv, szContainer, szProvider, dwProvType, dwFlags);
}

BOOL ORMALIN_ENTRY(CryptReleaseContext)(HCRYPTPROV hProv, DWORD dwFlags) {
    if (!CallsWatched())
        return impl::CryptReleaseContext(hProv, dwFlags);
    return WatchedCryptReleaseContext(hProv, dwFlags);
}

BOOL ORMALIN_ENTRY(CryptGenRandom)(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer) {
    // Failures asked for by tests are decided in the watched functions, so a test can make a call
    // fail only while calls are watched.
    if (!CallsWatched())
        return impl::CryptGenRandom(hProv, dwLen, pbBuffer);
    return WatchedCryptGenRandom(hProv, dwLen, pbBuffer);
}

BOOL ORMALIN_ENTRY(CryptCreateHash)(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags,
                                    HCRYPTHASH* phHash) {
    if (!CallsWatched())
        return impl::CryptCreateHash(hProv, Algid, hKey, dwFlags, phHash);
    return WatchedCryptCreateHash(hProv, Algid, hKey, dwFlags, phHash);
}

BOOL ORMALIN_ENTRY(CryptHashData)(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen,
                                  DWORD dwFlags) {
    if (!CallsWatched())
        return impl::CryptHashData(hHash, pbData, dwDataLen, dwFlags);
    return WatchedCryptHashData(hHash, pbData, dwDataLen, dwFlags);
}

BOOL ORMALIN_ENTRY(CryptGetHashParam)(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData,
                                      DWORD* pdwDataLen, DWORD dwFlags) {
    if (!CallsWatched())
        return impl::CryptGetHashParam(hHash, dwParam, pbData, pdwDataLen, dwFlags);
    return WatchedCryptGetHashParam(hHash, dwParam, pbData, pdwDataLen, dwFlags);
}

BOOL ORMALIN_ENTRY(CryptDestroyHash)(HCRYPTHASH hHash) {
    // Watching can begin between a hash's creation and its destruction, so a report may show a
    // handle destroyed that no report showed being made.
    if (!CallsWatched())
        return impl::CryptDestroyHash(hHash);
    return WatchedCryptDestroyHash(hHash);
}

BOOL ORMALIN_ENTRY(CryptGenKey)(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey) {
    // The flags' text is built only on the watched path; here the number is passed on untouched.
    if (!CallsWatched())
        return impl::CryptGenKey(hProv, Algid, dwFlags, phKey);
    return WatchedCryptGenKey(hProv, Algid, dwFlags, phKey);
}

BOOL ORMALIN_ENTRY(CryptDestroyKey)(HCRYPTKEY hKey) {
    if (!CallsWatched())
        return impl::CryptDestroyKey(hKey);
    return WatchedCryptDestroyKey(hKey);
}

BOOL ORMALIN_ENTRY(CryptExportKey)(HCRYPTKEY hKey, HCRYPTKEY hExpKey, DWORD dwBlobType,
                                   DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen) {
    if (!CallsWatched())
        return impl::CryptExportKey(hKey, hExpKey, dwBlobType, dwFlags, pbData, pdwDataLen);
    return WatchedCryptExportKey(hKey, hExpKey, dwBlobType, dwFlags, pbData, pdwDataLen);
}

BOOL ORMALIN_ENTRY(CryptImportKey)(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen,
                                   HCRYPTKEY hPubKey, DWORD dwFlags, HCRYPTKEY* phKey) {
    if (!CallsWatched())
        return impl::CryptImportKey(hProv, pbData, dwDataLen, hPubKey, dwFlags, phKey);
    return WatchedCryptImportKey(hProv, pbData, dwDataLen, hPubKey, dwFlags, phKey);
}

BOOL ORMALIN_ENTRY(CryptEncrypt)(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags,
                                 BYTE* pbData, DWORD* pdwDataLen, DWORD dwBufLen) {
    // The limit that dwBufLen sets on the recorded input concerns the report alone. Both paths
    // hand the caller's lengths to the call unchanged.
    if (!CallsWatched())
        return impl::CryptEncrypt(hKey, hHash, Final, dwFlags, pbData, pdwDataLen, dwBufLen);
    return WatchedCryptEncrypt(hKey, hHash, Final, dwFlags, pbData, pdwDataLen, dwBufLen);
}

BOOL ORMALIN_ENTRY(CryptDecrypt)(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags,
                                 BYTE* pbData, DWORD* pdwDataLen) {
    if (!CallsWatched())
        return impl::CryptDecrypt(hKey, hHash, Final, dwFlags, pbData, pdwDataLen);
    return WatchedCryptDecrypt(hKey, hHash, Final, dwFlags, pbData, pdwDataLen);
}
