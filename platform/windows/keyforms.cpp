// The key forms that need an encoder of DER and PEM, from the system's own (crypt32's
// CryptEncodeObjectEx and CryptBinaryToStringA).
#include "platform/keyforms.h"

#include "platform/keyformsInternal.h"

#include <windows.h>

#include <wincrypt.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The value's bytes without leading zeros, least significant first, as crypt32 takes integers.
Bytes LittleEndian(std::span<const std::uint8_t> bigEndian) {
    const auto first =
        std::find_if(bigEndian.begin(), bigEndian.end(), [](std::uint8_t v) { return v != 0; });
    return Bytes(std::make_reverse_iterator(bigEndian.end()), std::make_reverse_iterator(first));
}

// An odd value above 1: what a modulus and a public exponent must be for a usable key.
bool OddAboveOne(const Bytes& littleEndian) {
    return !littleEndian.empty() && (littleEndian.front() & 1) != 0 &&
           !(littleEndian.size() == 1 && littleEndian.front() == 1);
}

Bytes Encode(LPCSTR structType, const void* value) {
    DWORD length = 0;
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, structType, value, 0, nullptr, nullptr, &length))
        return {};
    Bytes der(length);
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, structType, value, 0, nullptr, der.data(), &length))
        return {};
    der.resize(length);
    return der;
}

Bytes UnsignedInteger(Bytes& littleEndian) {
    CRYPT_UINT_BLOB blob{static_cast<DWORD>(littleEndian.size()), littleEndian.data()};
    return Encode(X509_MULTI_BYTE_UINT, &blob);
}

std::string Base64(std::span<const std::uint8_t> bytes, DWORD flags) {
    if (bytes.empty())
        return {};
    DWORD length = 0;
    auto* data = const_cast<BYTE*>(bytes.data());
    const auto size = static_cast<DWORD>(bytes.size());
    if (!CryptBinaryToStringA(data, size, flags, nullptr, &length))
        return {};
    std::string text(length, '\0');
    if (!CryptBinaryToStringA(data, size, flags, text.data(), &length))
        return {};
    text.resize(length);
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

std::string Base64Line(std::span<const std::uint8_t> bytes) {
    return Base64(bytes, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF);
}

std::vector<std::uint8_t> RsaSubjectPublicKeyInfo(std::span<const std::uint8_t> modulus,
                                                  std::span<const std::uint8_t> exponent) {
    Bytes n = LittleEndian(modulus);
    Bytes e = LittleEndian(exponent);
    // The system would encode such parts, but no tool could use the key they make.
    if (!OddAboveOne(n) || !OddAboveOne(e))
        return {};
    // RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER } (RFC 8017, A.1.1).
    Bytes nDer = UnsignedInteger(n);
    Bytes eDer = UnsignedInteger(e);
    if (nDer.empty() || eDer.empty())
        return {};
    CRYPT_DER_BLOB parts[2] = {{static_cast<DWORD>(nDer.size()), nDer.data()},
                               {static_cast<DWORD>(eDer.size()), eDer.data()}};
    CRYPT_SEQUENCE_OF_ANY sequence{2, parts};
    Bytes rsaKey = Encode(X509_SEQUENCE_OF_ANY, &sequence);
    if (rsaKey.empty())
        return {};
    static BYTE kNull[] = {0x05, 0x00};
    CERT_PUBLIC_KEY_INFO info{};
    info.Algorithm.pszObjId = const_cast<LPSTR>(szOID_RSA_RSA);
    info.Algorithm.Parameters = {sizeof kNull, kNull};
    info.PublicKey = {static_cast<DWORD>(rsaKey.size()), rsaKey.data(), 0};
    return Encode(X509_PUBLIC_KEY_INFO, &info);
}

std::string RsaPublicKeyPem(std::span<const std::uint8_t> modulus,
                            std::span<const std::uint8_t> exponent) {
    const Bytes der = RsaSubjectPublicKeyInfo(modulus, exponent);
    if (der.empty())
        return {};
    // 64 characters a line, LF line ends.
    std::string body = Base64(der, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCR);
    if (body.empty())
        return {};
    return "-----BEGIN PUBLIC KEY-----\n" + body + "\n-----END PUBLIC KEY-----\n";
}

} // namespace platform
