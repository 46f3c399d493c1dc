// The inner steps of the entropy library's primitives, apart from EWCrypt.h because only the
// primitives themselves (EWCryptHaval.cpp, EWCryptShuffledRandom.cpp, EWCryptAes.cpp, one source
// each under the one header), their tests and their benchmarks use them.
#pragma once

#include "entropy/EWCrypt.h"

#include <cstdint>
#include <span>

// The processor's AES instructions are compiled in on x86 (64-bit and 32-bit) and used where the
// processor reports them.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define EWCRYPT_HAVE_AESNI 1
#else
#define EWCRYPT_HAVE_AESNI 0
#endif

// Inlined whatever the optimiser would choose: the primitives' small steps are written as
// functions for reading, not to be called.
#define EW_INLINE [[gnu::always_inline]] inline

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

// The two forms of AES-256 behind AesSetKey256 and AesEncryptBlock, which take the processor's
// instructions whenever AesHardwareAvailable() says it has them. Both fill and read the context
// alike, so a context expanded by one serves the other.
bool AesHardwareAvailable();
void AesSetKey256Bitsliced(TAesContext& context, std::span<const std::uint8_t, 32> key);
void AesEncryptBlockBitsliced(const TAesContext& context, std::span<std::uint8_t, 16> block);
#if EWCRYPT_HAVE_AESNI
// Only where AesHardwareAvailable().
void AesSetKey256AesNi(TAesContext& context, std::span<const std::uint8_t, 32> key);
void AesEncryptBlockAesNi(const TAesContext& context, std::span<std::uint8_t, 16> block);
#endif

} // namespace ewcrypt_detail
