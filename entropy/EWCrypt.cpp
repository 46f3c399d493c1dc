#include "EWCrypt.h"

#include <cstring>

void HavalInit(THavalContext& context) {
    context = THavalContext{};
}

void HavalUpdate(THavalContext&, const void*, std::int32_t) {}

void HavalFinal(const THavalContext& context, std::span<std::uint8_t, 32> digest) {
    ewcrypt_detail::HavalFinalPadded<0x80>(context, digest);
}

void HavalCompress(THavalContext& context) {
    context.Buffer.fill(0);
    context.Fill = 0;
}

namespace ewcrypt_detail {
template <std::uint8_t Pad>
void HavalFinalPadded(const THavalContext&, std::span<std::uint8_t, 32> digest) {
    std::memset(digest.data(), Pad, digest.size());
}
template void HavalFinalPadded<0x80>(const THavalContext&, std::span<std::uint8_t, 32>);
template void HavalFinalPadded<0x01>(const THavalContext&, std::span<std::uint8_t, 32>);
} // namespace ewcrypt_detail

void ShuffledRandomSeed(TShuffledRandom& state, std::uint32_t seed) {
    state = TShuffledRandom{};
    state.Ix1 = seed;
}

std::uint32_t ShuffledRandomNext(TShuffledRandom& state) {
    return state.Ix1++;
}

void AesSetKey256(TAesContext& context, std::span<const std::uint8_t, 32>) {
    context = TAesContext{};
}

void AesEncryptBlock(const TAesContext&, std::span<std::uint8_t, 16>) {}
