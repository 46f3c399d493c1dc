// The inner steps of the entropy library's primitives, apart from EWCrypt.h because only the
// primitives themselves, their tests and their benchmarks use them.
#pragma once

#include "entropy/EWCrypt.h"

#include <cstdint>
#include <span>

// Compresses the buffer as one block into the state and empties the buffer.
void HavalCompress(THavalContext& context);

namespace ewcrypt_detail {

// The finishing step with a chosen pad byte; HavalFinal is this with 0x80. Instantiated for
// 0x80 and for 0x01, the pad byte of the published hash, which checks the compression function
// against published digests.
template <std::uint8_t Pad>
void HavalFinalPadded(const THavalContext& context, std::span<std::uint8_t, 32> digest);

// One step of generator 1, 2 or 3 from a state below its modulus, as seeding and output use it.
std::uint32_t ShuffledRandomStep(int generator, std::uint32_t x);

} // namespace ewcrypt_detail
