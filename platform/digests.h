// The general-purpose digests other modules show or compare bytes by (SHA-256, SHA-1, MD5), and a
// keyed one (HMAC-SHA-256), computed by OpenSSL on Linux and by the system's CNG on Windows: not
// the CryptoAPI's hash objects, which the program's commands use.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace platform {

std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, 20> Sha1(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, 16> Md5(std::span<const std::uint8_t> bytes);
// HMAC (RFC 2104) with SHA-256 of the message under the key.
std::array<std::uint8_t, 32> HmacSha256(std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> message);

} // namespace platform
