// MD2 message digest (RFC 1319) for the CryptoAPI stand-in, whose OpenSSL has dropped it.
// The context is a plain value: it may be copied mid-message. Internal to the platform library:
// no other folder's code may include it.
#pragma once

#ifndef ORMALIN_PLATFORM_INTERNAL
#error "platform/internal/ headers belong to the platform library alone"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct TMd2Context {
    std::array<std::uint8_t, 48> x;        // state block: state, input, state XOR input
    std::array<std::uint8_t, 16> checksum; // running checksum of the padded message
    std::array<std::uint8_t, 16> buffer;   // bytes of an unfinished input block
    std::size_t count;                     // how many bytes of buffer are filled
};
static_assert(std::is_trivially_copyable_v<TMd2Context>);

inline constexpr std::size_t kMd2DigestSize = 16;

void Md2Init(TMd2Context& ctx);
void Md2Update(TMd2Context& ctx, const std::uint8_t* data, std::size_t length);
// Pads, folds in the checksum and writes the digest; the context must be initialised again
// before further use.
void Md2Final(TMd2Context& ctx, std::array<std::uint8_t, kMd2DigestSize>& digest);
