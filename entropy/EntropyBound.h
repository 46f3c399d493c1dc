// What can be said about the entropy the pool gathered: the pool's sizes as named constants, an
// upper bound on the bits gathered from the nibbles taken, and beside it the bound that follows
// from each source's measured entropy.
#pragma once

#include <cstdint>
#include <span>

struct TEntropySnapshot;

// Each sample nibble is the low 4 bits of a timer or cursor reading.
inline constexpr std::uint32_t kBitsPerNibble = 4;
// A sample word is made of this many nibbles, and a batch of this many words.
inline constexpr std::uint32_t kNibblesPerWord = 8;
inline constexpr std::uint32_t kWordsPerBatch = 8;
// A key drawn from the pool, and the most keys the pool holds ready.
inline constexpr std::uint32_t kPoolKeyBits = 256;
inline constexpr std::uint32_t kMaxKeysReady = 8;

// The upper bound on the entropy gathered, in bits: 4 bits at most for each nibble taken (those
// absorbed in batches, in the current batch and in the two words being filled), never more than
// a key holds (256).
std::uint32_t EntropyUpperBoundBits(const TEntropySnapshot& snapshot) noexcept;

// What a source contributed by measurement: its assessed entropy (bits a sample, the initial
// estimate) and the samples it ever delivered.
struct TSourceMeasure {
    double BitsPerSample = 0;
    std::uint64_t Taken = 0;
};

// The measured bound of the pool's entropy: min(256, sum of bits a sample x samples taken). A
// source without an assessment counts nothing (BitsPerSample 0).
double MeasuredBoundBits(std::span<const TSourceMeasure> sources) noexcept;
