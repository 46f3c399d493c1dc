#include "cryptoapi/CryptoWrapper.h"

#include "cryptoapi/OrmalinErrors.h"
#include "platform/win32.h"

#include <array>
#include <cstring>

ECryptoException::ECryptoException(std::int32_t code)
    : Exception(std::string()), ErrorCode(code), Description(CryptoErrorMessage(code)) {
    Message = CryptoErrorName(code);
}

void ECryptoException::RaiseCryptoError() {
    const DWORD code = GetLastError();
    throw ECryptoException(static_cast<std::int32_t>(code));
}

namespace {

// RFC 4648, section 4.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int kLineChars = 76;
constexpr int kGroupsPerLine = kLineChars / 4;

// Two output characters for every 12-bit value, so a group of three bytes costs two lookups.
constexpr auto kPairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    return pairs;
}();

void EncodeGroup(const std::uint8_t* in, char* out) {
    const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    std::memcpy(out, kPairs[v >> 12].data(), 2);
    std::memcpy(out + 2, kPairs[v & 0xFFF].data(), 2);
}

constexpr std::uint8_t kPad = 0x40;
constexpr std::uint8_t kSkip = 0x80;

// Six-bit values of the alphabet; "=" and the skipped characters are marked in the high bits,
// so one OR over a group tells whether it holds plain data only.
constexpr auto kDecode = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(kSkip);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    table['='] = kPad;
    return table;
}();

// Bytes a complete group gives: three, or two or one when it ends in "=" or "==".
template <bool Write>
void EmitGroup(const std::array<std::uint8_t, 4>& group, std::uint8_t* out, std::size_t& written) {
    const std::size_t count = group[3] != kPad ? 3 : group[2] != kPad ? 2 : 1;
    if constexpr (Write) {
        std::uint32_t v = 0;
        for (const std::uint8_t c : group)
            v = v << 6 | (c == kPad ? 0u : c);
        for (std::size_t i = 0; i < count; ++i)
            out[written + i] = static_cast<std::uint8_t>(v >> (16 - 8 * i));
    }
    written += count;
}

// Decodes (Write) or only measures the text; both walk it the same way, so the measured count
// is exactly what a decode writes.
template <bool Write> std::size_t Decode(std::string_view text, std::uint8_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    std::size_t written = 0;
    std::array<std::uint8_t, 4> group{};
    std::size_t filled = 0;
    while (p != end) {
        if (filled == 0) {
            // The common case: whole groups of data with nothing to skip.
            while (end - p >= 4) {
                const std::uint8_t a = kDecode[p[0]], b = kDecode[p[1]], c = kDecode[p[2]],
                                   d = kDecode[p[3]];
                if ((a | b | c | d) & (kPad | kSkip))
                    break;
                if constexpr (Write) {
                    const std::uint32_t v =
                        std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{c} << 6 | d;
                    out[written] = static_cast<std::uint8_t>(v >> 16);
                    out[written + 1] = static_cast<std::uint8_t>(v >> 8);
                    out[written + 2] = static_cast<std::uint8_t>(v);
                }
                written += 3;
                p += 4;
            }
            if (p == end)
                break;
        }
        const std::uint8_t v = kDecode[*p++];
        if (v & kSkip)
            continue;
        group[filled++] = v;
        if (filled == group.size()) {
            EmitGroup<Write>(group, out, written);
            filled = 0;
        }
    }
    if (filled >= 2) {
        // Unpadded tail: read as if the missing characters were "=".
        for (std::size_t i = filled; i < group.size(); ++i)
            group[i] = kPad;
        EmitGroup<Write>(group, out, written);
    }
    return written;
}

// No text of this length can decode to more bytes than this.
std::size_t DecodedBound(std::size_t length) {
    return length / 4 * 3 + 2;
}

} // namespace

std::string BytesToBase64(const void* buffer, std::int32_t count) {
    if (count <= 0)
        return {};
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    const auto n = static_cast<std::size_t>(count);
    const std::size_t chars = (n + 2) / 3 * 4;
    std::string text(chars + chars / kLineChars * 2, '\0');
    char* out = text.data();

    std::size_t groups = n / 3;
    while (groups >= kGroupsPerLine) {
        for (int i = 0; i < kGroupsPerLine; ++i, in += 3, out += 4)
            EncodeGroup(in, out);
        *out++ = '\r';
        *out++ = '\n';
        groups -= kGroupsPerLine;
    }
    std::size_t column = groups * 4;
    for (; groups > 0; --groups, in += 3, out += 4)
        EncodeGroup(in, out);

    const std::size_t rest = n % 3;
    if (rest != 0) {
        const std::array<std::uint8_t, 3> last = {in[0], rest == 2 ? in[1] : std::uint8_t{0}, 0};
        EncodeGroup(last.data(), out);
        out[3] = '=';
        if (rest == 1)
            out[2] = '=';
        out += 4;
        column += 4;
    }
    if (column == kLineChars) {
        *out++ = '\r';
        *out++ = '\n';
    }
    return text;
}

std::int32_t Base64ToBytes(std::string_view text, std::span<std::uint8_t> buffer) {
    // Measuring first is only needed when the text might not fit; a refused text writes nothing.
    if (DecodedBound(text.size()) > buffer.size() && Decode<false>(text, nullptr) > buffer.size())
        return -1;
    return static_cast<std::int32_t>(Decode<true>(text, buffer.data()));
}

std::vector<std::uint8_t> Base64ToBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes(DecodedBound(text.size()));
    bytes.resize(Decode<true>(text, bytes.data()));
    return bytes;
}
