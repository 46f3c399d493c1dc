#include "prng/isaac.h"

#include "platform/bytes.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kGoldenRatio = 0x9E3779B9u;

// ISAAC's mix of eight words; shifts are logical, additions wrap.
inline void Mix(std::array<std::uint32_t, 8>& w) noexcept {
    auto& [a, b, c, d, e, f, g, h] = w;
    a ^= b << 11;
    d += a;
    b += c;
    b ^= c >> 2;
    e += b;
    c += d;
    c ^= d << 8;
    f += c;
    d += e;
    d ^= e >> 16;
    g += d;
    e += f;
    e ^= f << 10;
    h += e;
    f += g;
    f ^= g >> 4;
    a += f;
    g += h;
    g ^= h << 8;
    b += g;
    h += a;
    h ^= a >> 9;
    c += h;
    a += b;
}

} // namespace

TIsaac::TIsaac() noexcept {
    Reset();
}

void TIsaac::Reset() noexcept {
    fMemory.fill(0);
    fResults.fill(0);
    Init(false);
}

void TIsaac::Seed(const std::uint32_t* values, std::int32_t highIndex) noexcept {
    fMemory.fill(0);
    fResults.fill(0);
    // Compared before adding one, so that no highIndex can overflow the count.
    const std::int32_t count = highIndex < 0 ? 0 : std::min<std::int32_t>(highIndex, 255) + 1;
    if (values != nullptr && count > 0) {
        std::copy_n(values, count, fResults.begin());
    }
    Init(true);
}

void TIsaac::Seed(std::span<const std::uint32_t> values) noexcept {
    const std::size_t count = std::min<std::size_t>(values.size(), 256);
    Seed(values.data(), static_cast<std::int32_t>(count) - 1);
}

void TIsaac::Init(bool useSeed) noexcept {
    fA = 0;
    fB = 0;
    fC = 0;
    std::array<std::uint32_t, 8> w;
    w.fill(kGoldenRatio);
    for (int i = 0; i < 4; ++i) {
        Mix(w);
    }
    for (std::size_t i = 0; i < 256; i += 8) {
        if (useSeed) {
            for (std::size_t k = 0; k < 8; ++k) {
                w[k] += fResults[i + k];
            }
        }
        Mix(w);
        std::copy(w.begin(), w.end(), fMemory.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (useSeed) {
        // The second pass spreads every seed word over the whole memory.
        for (std::size_t i = 0; i < 256; i += 8) {
            for (std::size_t k = 0; k < 8; ++k) {
                w[k] += fMemory[i + k];
            }
            Mix(w);
            std::copy(w.begin(), w.end(), fMemory.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    Generate();
    fIndex = 0;
}

void TIsaac::Generate() noexcept {
    ++fC;
    fB += fC;
    std::uint32_t a = fA;
    std::uint32_t b = fB;
    auto step = [&](std::size_t i, std::uint32_t mixed) {
        const std::uint32_t x = fMemory[i];
        a = mixed + fMemory[(i + 128) & 255];
        const std::uint32_t y = fMemory[(x >> 2) & 255] + a + b;
        fMemory[i] = y;
        b = fMemory[(y >> 10) & 255] + x;
        fResults[i] = b;
    };
    for (std::size_t i = 0; i < 256; i += 4) {
        step(i, a ^ (a << 13));
        step(i + 1, a ^ (a >> 6));
        step(i + 2, a ^ (a << 2));
        step(i + 3, a ^ (a >> 16));
    }
    fA = a;
    fB = b;
    fIndex = 0;
}

std::array<std::uint8_t, 32> IsaacLine(TIsaac& isaac) noexcept {
    std::array<std::uint8_t, 32> line{};
    for (std::size_t i = 0; i < 8; ++i)
        platform::Store32LE(&line[4 * i], isaac.Next());
    return line;
}
