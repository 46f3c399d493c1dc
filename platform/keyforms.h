// The standard forms of an RSA public key that other tools print and read: the DER
// SubjectPublicKeyInfo and its PEM text, and the digests their fingerprints are made of. The
// Inspector shows a CryptoAPI key blob in these forms so that a user can match it elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// The DER SubjectPublicKeyInfo (rsaEncryption, NULL parameters) of the key with the given
// modulus and exponent, both most significant byte first. Empty when they make no RSA key
// (a zero or even modulus, an exponent below 3).
std::vector<std::uint8_t> RsaSubjectPublicKeyInfo(std::span<const std::uint8_t> modulus,
                                                  std::span<const std::uint8_t> exponent);

// The same key as PEM text ("-----BEGIN PUBLIC KEY-----", 64 characters a line, LF line ends),
// or "" when the parts make no RSA key.
std::string RsaPublicKeyPem(std::span<const std::uint8_t> modulus,
                            std::span<const std::uint8_t> exponent);

std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, 20> Sha1(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, 16> Md5(std::span<const std::uint8_t> bytes);

} // namespace platform
