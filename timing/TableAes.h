// A table-driven AES-256 forward cipher, the customary form with four 256-entry tables that
// combine SubBytes, ShiftRows and MixColumns. Kept only in the timing lab, as the target whose
// time depends on its data (which table entries, so which cache lines and banks, a block
// touches): the program itself never uses it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace timing {

struct TTableAes {
    std::array<std::uint32_t, 60> roundKeys; // column words, row 0 in the low byte
};

// The FIPS-197 key expansion for a 32-byte key; byte k of the key is FIPS-197's key byte k.
void TableAesSetKey(TTableAes& context, std::span<const std::uint8_t, 32> key);
// Encrypts one block in place; block byte k is FIPS-197's input byte in_k.
void TableAesEncrypt(const TTableAes& context, std::span<std::uint8_t, 16> block);

} // namespace timing
