/*
 * Reduces a pool snapshot's counts, or measured per-source rates, to a figure in bits that stops
 * at one key's 256.
 */
#include "entropy/EntropyBound.h"

#include "entropy/EntropyWell.h"

#include <algorithm>

std::uint32_t EntropyUpperBoundBits(const TEntropySnapshot& s) noexcept {
    // 64 nibbles, which a single absorbed batch (8 x 8) already reaches.
    constexpr std::uint64_t kCap = kPoolKeyBits / kBitsPerNibble;
    // Saturated before multiplying: a long run's batch count must not wrap into a small figure.
    const std::uint64_t batchNibbles =
        std::min<std::uint64_t>(s.BatchesAbsorbed, kCap) * kWordsPerBatch * kNibblesPerWord;
    const std::uint64_t nibbles = batchNibbles + std::uint64_t{s.BatchWords} * kNibblesPerWord +
                                  s.MouseNibbles + s.KeyNibbles;
    // Without a full batch, 3 words, 5 mouse and 2 key nibbles give 24 + 5 + 2 = 31, so 124 bits.
    return static_cast<std::uint32_t>(std::min(nibbles, kCap) * kBitsPerNibble);
}

double MeasuredBoundBits(std::span<const TSourceMeasure> sources) noexcept {
    double bits = 0;
    // A negative assessment counts as zero, so it cannot lower what other sources add.
    for (const TSourceMeasure& source : sources)
        bits += std::max(source.BitsPerSample, 0.0) * static_cast<double>(source.Taken);
    return std::min(bits, static_cast<double>(kPoolKeyBits));
}
