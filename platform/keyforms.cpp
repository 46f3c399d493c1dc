#include "platform/keyforms.h"

#include "platform/bytes.h"
#include "platform/digests.h"
#include "platform/keyformsInternal.h"

#include <algorithm>
#include <string_view>

namespace platform {

namespace {

using Bytes = std::vector<std::uint8_t>;

// An mpint's bytes: no leading zero bytes, and one zero byte before a set top bit.
Bytes Mpint(std::span<const std::uint8_t> bigEndian) {
    const auto first =
        std::find_if(bigEndian.begin(), bigEndian.end(), [](std::uint8_t v) { return v != 0; });
    Bytes value(first, bigEndian.end());
    if (!value.empty() && (value.front() & 0x80) != 0)
        value.insert(value.begin(), 0);
    return value;
}

// A length, four bytes most significant first, then the bytes.
void PutString(Bytes& out, std::span<const std::uint8_t> value) {
    const auto size = static_cast<std::uint32_t>(value.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.insert(out.end(), value.begin(), value.end());
}

constexpr char kSshRsa[] = "ssh-rsa";

} // namespace

std::vector<std::uint8_t> SshRsaWire(std::span<const std::uint8_t> modulus,
                                     std::span<const std::uint8_t> exponent) {
    Bytes wire;
    const std::string_view type = kSshRsa;
    PutString(wire, std::span(reinterpret_cast<const std::uint8_t*>(type.data()), type.size()));
    PutString(wire, Mpint(exponent));
    PutString(wire, Mpint(modulus));
    return wire;
}

std::string SshPublicKeyLine(std::span<const std::uint8_t> wire, const std::string& comment) {
    return std::string(kSshRsa) + " " + Base64Line(wire) + " " + comment;
}

std::string SshSha256Fingerprint(std::span<const std::uint8_t> wire) {
    std::string text = Base64Line(Sha256(wire));
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return "SHA256:" + text;
}

std::string SshMd5Fingerprint(std::span<const std::uint8_t> wire) {
    return "MD5:" + HexBytes(Md5(wire), ':', true);
}

std::string SpkiPin(std::span<const std::uint8_t> spkiDer) {
    return Base64Line(Sha256(spkiDer));
}

} // namespace platform
