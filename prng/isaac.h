// The ISAAC pseudo-random generator with 256-word state, whose outputs fill the PRNG page.
// Batches are made by ISAAC's published routines and handed out in ascending index order.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

class TIsaac {
public:
    // A new generator is in its reset state: unseeded, but Next works at once.
    TIsaac() noexcept;

    // Zeroes the whole state and initialises without a seed.
    void Reset() noexcept;

    // Seeds from values[0] to values[highIndex] (highIndex -1 for no words). Words past the 256th
    // are never read; missing ones count as zero. Discards everything that came before.
    void Seed(const std::uint32_t* values, std::int32_t highIndex) noexcept;
    void Seed(std::span<const std::uint32_t> values) noexcept;

    // The next 32-bit output. A new batch is made right after the last output of a batch is taken.
    std::uint32_t Next() noexcept {
        // Inline: 255 of 256 calls are one read, and a call would cost more than the read.
        const std::uint32_t result = fResults[static_cast<std::size_t>(fIndex)];
        ++fIndex;
        if (fIndex > 255) {
            Generate();
        }
        return result;
    }

private:
    // Lets the benchmarks time one batch on its own.
    friend struct TIsaacProbe;

    void Init(bool useSeed) noexcept;
    void Generate() noexcept;

    std::array<std::uint32_t, 256> fResults;
    std::array<std::uint32_t, 256> fMemory;
    std::int32_t fIndex;
    std::uint32_t fA;
    std::uint32_t fB;
    std::uint32_t fC;
};
static_assert(std::is_trivially_copyable_v<TIsaac>);

// One line of the PRNG page's Isaac list: the generator's next eight outputs, each stored
// least significant byte first.
std::array<std::uint8_t, 32> IsaacLine(TIsaac& isaac) noexcept;
