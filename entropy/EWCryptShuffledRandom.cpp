#include "entropy/EWCrypt.h"

#include "entropy/EWCryptInternal.h"
#include "platform/bytes.h"

#include <algorithm>
#include <array>
#include <cstring>

using platform::Load32LE;
using platform::Store32LE;

// =============================================================================================
// Shuffled congruential generator

namespace {

constexpr std::uint32_t kM1 = 259200, kA1 = 7141, kC1 = 54773;
constexpr std::uint32_t kM2 = 134456, kA2 = 8121, kC2 = 28411;
constexpr std::uint32_t kM3 = 243000, kA3 = 4561, kC3 = 51349;
constexpr std::uint32_t kTableSize = 97;

// For a state below its modulus the product and sum stay below 2^31, so no step wraps.
static_assert(std::uint64_t{kA1} * (kM1 - 1) + kC1 < (std::uint64_t{1} << 31));
static_assert(std::uint64_t{kA2} * (kM2 - 1) + kC2 < (std::uint64_t{1} << 31));
static_assert(std::uint64_t{kA3} * (kM3 - 1) + kC3 < (std::uint64_t{1} << 31));

// One generator with its step precomputed for a remainder by multiplication (Lemire, Kaser and
// Kurz, "Faster remainder by direct computation"): the 64-bit fraction of x / m comes from one
// multiply-add, and its product with m gives x mod m. Seeding is a chain of dependent steps, and
// this is about half as long as the usual division by a constant.
struct TLcg {
    std::uint64_t MulFraction; // ceil(2^64 / m) * multiplier, modulo 2^64
    std::uint64_t AddFraction; // ceil(2^64 / m) * increment, modulo 2^64
    std::uint32_t Modulus;
};

constexpr TLcg MakeLcg(std::uint32_t a, std::uint32_t c, std::uint32_t m) {
    const std::uint64_t inverse = UINT64_MAX / m + 1;
    return {inverse * a, inverse * c, m};
}

// The top 64 bits of fraction * m, for m below 2^32.
EW_INLINE constexpr std::uint64_t MulHigh(std::uint64_t fraction, std::uint32_t m) {
#ifdef __SIZEOF_INT128__
    __extension__ typedef unsigned __int128 TUInt128;
    return static_cast<std::uint64_t>((static_cast<TUInt128>(fraction) * m) >> 64);
#else
    // 32-bit targets have no 128-bit integers: the product in two halves is as exact.
    const std::uint64_t low = (fraction & 0xFFFFFFFFu) * m;
    return ((fraction >> 32) * m + (low >> 32)) >> 32;
#endif
}

EW_INLINE constexpr std::uint32_t Step(const TLcg& g, std::uint32_t x) {
    const std::uint64_t fraction = g.MulFraction * x + g.AddFraction;
    return static_cast<std::uint32_t>(MulHigh(fraction, g.Modulus));
}

constexpr TLcg kG1 = MakeLcg(kA1, kC1, kM1);
constexpr TLcg kG2 = MakeLcg(kA2, kC2, kM2);
constexpr TLcg kG3 = MakeLcg(kA3, kC3, kM3);

// The method is exact for every 32-bit dividend when the fraction has 64 bits; the tests also
// compare every state of every generator with (a * x + c) mod m.
static_assert(Step(kG1, 0) == kC1 && Step(kG1, kM1 - 1) == (kA1 * (kM1 - 1) + kC1) % kM1);
static_assert(Step(kG2, 0) == kC2 && Step(kG2, kM2 - 1) == (kA2 * (kM2 - 1) + kC2) % kM2);
static_assert(Step(kG3, 0) == kC3 && Step(kG3, kM3 - 1) == (kA3 * (kM3 - 1) + kC3) % kM3);

// Every operation rounds to the 64-bit significand of long double, and the store to binary64
// rounds once more; both roundings are part of the generator's output. Only run under
// TExtendedPrecision.
EW_INLINE double Entry(std::uint32_t ix1, std::uint32_t ix2) {
    const long double v = (static_cast<long double>(ix2) / static_cast<long double>(kM2) +
                           static_cast<long double>(ix1)) /
                          static_cast<long double>(kM1);
    return static_cast<double>(v);
}

// The floating-point state the generator's arithmetic needs (64-bit significand, round to
// nearest), from construction to destruction, whatever the calling thread's own: threads that
// Windows starts itself run the x87 unit at a 53-bit significand (control word 027F, where the C
// runtime's threads have 037F), and fesetround changes the rounding on any thread. Where the
// caller's state already fits, which is the usual case, this costs one read of the control word;
// otherwise the caller's control word, or its whole environment, is given back at the end.
#if defined(__i386__) || defined(__x86_64__)
// long double is the x87 format on every x86 target built here, so its arithmetic follows the x87
// control word alone; SSE's MXCSR does not take part.
class TExtendedPrecision {
public:
    TExtendedPrecision() noexcept {
        __asm__ volatile("fnstcw %0" : "=m"(fCallerWord));
        if ((fCallerWord & kRelevant) == (kNeeded & kRelevant)) [[likely]] {
            fRestore = TRestore::Nothing;
        } else if ((fCallerWord & kExceptionMasks) == kExceptionMasks) {
            // Only the precision or the rounding differ: the control word is all there is to undo.
            fRestore = TRestore::ControlWord;
            __asm__ volatile("fldcw %0" : : "m"(kNeeded) : "memory");
        } else {
            // The caller lets some exception trap, and the inexact results here raise their flag:
            // the whole environment goes back, flags included, so nothing traps later. fnstenv
            // also masks every exception, so nothing traps before the new word is in.
            fRestore = TRestore::Environment;
            __asm__ volatile("fnstenv %0\n\tfldcw %1" : "=m"(fCaller) : "m"(kNeeded) : "memory");
        }
    }
    ~TExtendedPrecision() {
        if (fRestore == TRestore::ControlWord) [[unlikely]] {
            __asm__ volatile("fldcw %0" : : "m"(fCallerWord) : "memory");
        } else if (fRestore == TRestore::Environment) [[unlikely]] {
            __asm__ volatile("fldenv %0" : : "m"(fCaller) : "memory");
        }
    }
    TExtendedPrecision(const TExtendedPrecision&) = delete;
    TExtendedPrecision& operator=(const TExtendedPrecision&) = delete;

private:
    enum class TRestore : std::uint8_t { Nothing, ControlWord, Environment };
    // Every exception masked, 64-bit significand, round to nearest.
    static constexpr std::uint16_t kNeeded = 0x037F;
    // The exception masks, precision and rounding fields; the rest is reserved or unused.
    static constexpr std::uint16_t kRelevant = 0x0F3F;
    static constexpr std::uint16_t kExceptionMasks = 0x003F;
    std::array<std::uint8_t, 28> fCaller; // the x87 environment in its 32-bit protected-mode form
    std::uint16_t fCallerWord;
    TRestore fRestore;
};
#else
#error "the shuffled generator's extended evaluation is written for the x87 unit"
#endif

// An empty step that the compiler must keep in place among the state switches above, with v as
// its input and output: what is computed from v cannot move above it, nor what v depends on
// below it, so no arithmetic of the generator runs outside its floating-point state.
template <typename T> EW_INLINE void Pin(T& v) {
    __asm__ volatile("" : "+r"(v));
}

} // namespace

std::uint32_t ewcrypt_detail::ShuffledRandomStep(int generator, std::uint32_t x) {
    switch (generator) {
    case 1:
        return Step(kG1, x);
    case 2:
        return Step(kG2, x);
    default:
        return Step(kG3, x);
    }
}

void ShuffledRandomSeed(TShuffledRandom& state, std::uint32_t seed) {
    const TExtendedPrecision precision;
    Pin(seed);
    std::uint32_t ix1 = (seed + kC1) % kM1;
    ix1 = Step(kG1, ix1);
    std::uint32_t ix2 = ix1 % kM2;
    ix1 = Step(kG1, ix1);
    state.Ix3 = ix1 % kM3;
    for (std::size_t i = 0; i < kTableSize; ++i) {
        ix1 = Step(kG1, ix1);
        ix2 = Step(kG2, ix2);
        state.Table[i] = Entry(ix1, ix2);
    }
    state.Ix1 = ix1;
    state.Ix2 = ix2;
}

std::uint32_t ShuffledRandomNext(TShuffledRandom& state) {
    const TExtendedPrecision precision;
    state.Ix1 = Step(kG1, state.Ix1);
    state.Ix2 = Step(kG2, state.Ix2);
    state.Ix3 = Step(kG3, state.Ix3);
    const std::uint32_t j = (kTableSize * state.Ix3) / kM3;
    const long double scaled = static_cast<long double>(state.Table[j]) * 4294967295.0L;
    auto output = static_cast<std::uint32_t>(scaled);
    state.Table[j] = Entry(state.Ix1, state.Ix2);
    Pin(output);
    return output;
}
