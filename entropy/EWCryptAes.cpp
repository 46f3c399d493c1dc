#include "entropy/EWCrypt.h"

#include "entropy/EWCryptInternal.h"
#include "platform/bytes.h"

#include <array>
#include <bit>
#include <cstring>

#if EWCRYPT_HAVE_AESNI
#include <cpuid.h>
#include <immintrin.h>
#endif

using platform::Load32LE;
using platform::Store32LE;

// =============================================================================================
// AES-256
//
// Two forms, both free of table lookups and branches that depend on the key or the data: the
// processor's AES instructions where it has them, and elsewhere a bitsliced form in which each
// of eight words holds one bit of all sixteen state bytes, so that SubBytes is a fixed circuit of
// logic operations rather than an S-box indexed by secret bytes.

namespace {

// Round constants of FIPS-197 5.2, in the first (least significant) byte of the word.
constexpr std::array<std::uint32_t, 7> kRcon = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};

// The state as bit planes: plane p holds bit p of every state byte, state byte k in its bit k
// (row k mod 4, column k div 4). Word 0 holds planes 0 to 3 and word 1 planes 4 to 7, plane p in
// the 16-bit lane p mod 4, so that ShiftRows and MixColumns move the bits of four planes at once.
using TSliced = std::array<std::uint64_t, 2>;

// A 16-bit mask in each of the four lanes.
constexpr std::uint64_t Lanes(std::uint64_t mask) {
    return mask * 0x0001000100010001ull;
}

// Transposes the 8 x 8 bit matrix whose rows are the bytes of x: bit i of byte j becomes bit j of
// byte i (Hacker's Delight, 7-3). It is its own inverse.
EW_INLINE constexpr std::uint64_t Transpose8x8(std::uint64_t x) {
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

EW_INLINE std::uint64_t Load64LE(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(Load32LE(p)) | static_cast<std::uint64_t>(Load32LE(p + 4))
                                                         << 32;
}

// The low four bytes of x to the low bytes of the four lanes, and back.
EW_INLINE std::uint64_t Spread(std::uint64_t x) {
    x &= 0xFFFFFFFFull;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    return (x | (x << 8)) & 0x00FF00FF00FF00FFull;
}
EW_INLINE std::uint64_t Gather(std::uint64_t x) {
    x &= 0x00FF00FF00FF00FFull;
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    return (x | (x >> 16)) & 0xFFFFFFFFull;
}

// Bytes 0 to 7 (low, least significant first) and 8 to 15 (high) into planes, and back.
EW_INLINE TSliced Pack(std::uint64_t low, std::uint64_t high) {
    low = Transpose8x8(low); // byte p: plane p of bytes 0 to 7
    high = Transpose8x8(high);
    return {Spread(low) | Spread(high) << 8, Spread(low >> 32) | Spread(high >> 32) << 8};
}
EW_INLINE void Unpack(const TSliced& s, std::uint64_t& low, std::uint64_t& high) {
    low = Transpose8x8(Gather(s[0]) | Gather(s[1]) << 32);
    high = Transpose8x8(Gather(s[0] >> 8) | Gather(s[1] >> 8) << 32);
}

// The AES S-box on every byte at once: Boyar and Peralta's circuit of 113 gates ("A new
// combinational logic minimization technique with applications to cryptology", 2010), a linear
// layer, the inversion in GF(2^8) as ANDs and XORs, and a linear layer with the affine constant.
// Its inputs u0 to u7 are the byte's bits from the most significant down; each works on all 64
// bits of a word, and only the low lane of each is kept.
EW_INLINE void SubBytes(TSliced& s) {
    const std::uint64_t u7 = s[0], u6 = s[0] >> 16, u5 = s[0] >> 32, u4 = s[0] >> 48;
    const std::uint64_t u3 = s[1], u2 = s[1] >> 16, u1 = s[1] >> 32, u0 = s[1] >> 48;

    const std::uint64_t t1 = u0 ^ u3, t2 = u0 ^ u5, t3 = u0 ^ u6, t4 = u3 ^ u5, t5 = u4 ^ u6;
    const std::uint64_t t6 = t1 ^ t5, t7 = u1 ^ u2, t8 = u7 ^ t6, t9 = u7 ^ t7, t10 = t6 ^ t7;
    const std::uint64_t t11 = u1 ^ u5, t12 = u2 ^ u5, t13 = t3 ^ t4, t14 = t6 ^ t11;
    const std::uint64_t t15 = t5 ^ t11, t16 = t5 ^ t12, t17 = t9 ^ t16, t18 = u3 ^ u7;
    const std::uint64_t t19 = t7 ^ t18, t20 = t1 ^ t19, t21 = u6 ^ u7, t22 = t7 ^ t21;
    const std::uint64_t t23 = t2 ^ t22, t24 = t2 ^ t10, t25 = t20 ^ t17, t26 = t3 ^ t16;
    const std::uint64_t t27 = t1 ^ t12;

    const std::uint64_t m1 = t13 & t6, m2 = t23 & t8, m3 = t14 ^ m1, m4 = t19 & u7;
    const std::uint64_t m5 = m4 ^ m1, m6 = t3 & t16, m7 = t22 & t9, m8 = t26 ^ m6;
    const std::uint64_t m9 = t20 & t17, m10 = m9 ^ m6, m11 = t1 & t15, m12 = t4 & t27;
    const std::uint64_t m13 = m12 ^ m11, m14 = t2 & t10, m15 = m14 ^ m11, m16 = m3 ^ m2;
    const std::uint64_t m17 = m5 ^ t24, m18 = m8 ^ m7, m19 = m10 ^ m15, m20 = m16 ^ m13;
    const std::uint64_t m21 = m17 ^ m15, m22 = m18 ^ m13, m23 = m19 ^ t25, m24 = m22 ^ m23;
    const std::uint64_t m25 = m22 & m20, m26 = m21 ^ m25, m27 = m20 ^ m21, m28 = m23 ^ m25;
    const std::uint64_t m29 = m28 & m27, m30 = m26 & m24, m31 = m20 & m23, m32 = m27 & m31;
    const std::uint64_t m33 = m27 ^ m25, m34 = m21 & m22, m35 = m24 & m34, m36 = m24 ^ m25;
    const std::uint64_t m37 = m21 ^ m29, m38 = m32 ^ m33, m39 = m23 ^ m30, m40 = m35 ^ m36;
    const std::uint64_t m41 = m38 ^ m40, m42 = m37 ^ m39, m43 = m37 ^ m38, m44 = m39 ^ m40;
    const std::uint64_t m45 = m42 ^ m41, m46 = m44 & t6, m47 = m40 & t8, m48 = m39 & u7;
    const std::uint64_t m49 = m43 & t16, m50 = m38 & t9, m51 = m37 & t17, m52 = m42 & t15;
    const std::uint64_t m53 = m45 & t27, m54 = m41 & t10, m55 = m44 & t13, m56 = m40 & t23;
    const std::uint64_t m57 = m39 & t19, m58 = m43 & t3, m59 = m38 & t22, m60 = m37 & t20;
    const std::uint64_t m61 = m42 & t1, m62 = m45 & t4, m63 = m41 & t2;

    const std::uint64_t l0 = m61 ^ m62, l1 = m50 ^ m56, l2 = m46 ^ m48, l3 = m47 ^ m55;
    const std::uint64_t l4 = m54 ^ m58, l5 = m49 ^ m61, l6 = m62 ^ l5, l7 = m46 ^ l3;
    const std::uint64_t l8 = m51 ^ m59, l9 = m52 ^ m53, l10 = m53 ^ l4, l11 = m60 ^ l2;
    const std::uint64_t l12 = m48 ^ m51, l13 = m50 ^ l0, l14 = m52 ^ m61, l15 = m55 ^ l1;
    const std::uint64_t l16 = m56 ^ l0, l17 = m57 ^ l1, l18 = m58 ^ l8, l19 = m63 ^ l4;
    const std::uint64_t l20 = l0 ^ l1, l21 = l1 ^ l7, l22 = l3 ^ l12, l23 = l18 ^ l2;
    const std::uint64_t l24 = l15 ^ l9, l25 = l6 ^ l10, l26 = l7 ^ l9, l27 = l8 ^ l10;
    const std::uint64_t l28 = l11 ^ l14, l29 = l11 ^ l17;

    constexpr std::uint64_t kLane = 0xFFFF;
    const std::uint64_t p0 = ~(l6 ^ l23), p1 = ~(l13 ^ l27), p2 = l25 ^ l29, p3 = l20 ^ l22;
    const std::uint64_t p4 = l6 ^ l21, p5 = ~(l19 ^ l28), p6 = ~(l16 ^ l26), p7 = l6 ^ l24;
    s[0] = (p0 & kLane) | (p1 & kLane) << 16 | (p2 & kLane) << 32 | p3 << 48;
    s[1] = (p4 & kLane) | (p5 & kLane) << 16 | (p6 & kLane) << 32 | p7 << 48;
}

// Row r of column c is bit r + 4c of a lane; ShiftRows moves row r left by r columns, so bit
// r + 4c takes the bit 4r positions up, cyclically within the lane.
EW_INLINE std::uint64_t ShiftRowsWord(std::uint64_t x) {
    return (x & Lanes(0x1111)) | ((x >> 4) & Lanes(0x0222)) | ((x << 12) & Lanes(0x2000)) |
           ((x >> 8) & Lanes(0x0044)) | ((x << 8) & Lanes(0x4400)) | ((x << 4) & Lanes(0x8880)) |
           ((x >> 12) & Lanes(0x0008));
}

EW_INLINE void ShiftRows(TSliced& s) {
    s[0] = ShiftRowsWord(s[0]);
    s[1] = ShiftRowsWord(s[1]);
}

// Row r + n of each column moved to row r.
EW_INLINE std::uint64_t RotateRows1(std::uint64_t x) {
    return ((x >> 1) & Lanes(0x7777)) | ((x << 3) & Lanes(0x8888));
}
EW_INLINE std::uint64_t RotateRows2(std::uint64_t x) {
    return ((x >> 2) & Lanes(0x3333)) | ((x << 2) & Lanes(0xCCCC));
}

// Row r of a column becomes 2(a_r + a_r+1) + a_r+1 + a_r+2 + a_r+3 in GF(2^8). The doubling
// moves each plane one up, one lane further, and folds the top plane back into planes 0, 1, 3
// and 4 (x^8 = x^4 + x^3 + x + 1).
EW_INLINE void MixColumns(TSliced& s) {
    const std::uint64_t r0 = RotateRows1(s[0]), r1 = RotateRows1(s[1]);
    const std::uint64_t sum0 = s[0] ^ r0, sum1 = s[1] ^ r1; // a_r + a_r+1
    const std::uint64_t rest0 = r0 ^ RotateRows2(sum0);     // a_r+1 + a_r+2 + a_r+3
    const std::uint64_t rest1 = r1 ^ RotateRows2(sum1);
    const std::uint64_t top = sum1 >> 48; // plane 7 of the sums
    s[0] = ((sum0 << 16) | top) ^ (top << 16) ^ (top << 48) ^ rest0;
    s[1] = ((sum1 << 16) | (sum0 >> 48)) ^ top ^ rest1;
}

EW_INLINE TSliced SlicedRoundKey(const std::uint32_t* words) {
    return Pack(static_cast<std::uint64_t>(words[0]) | static_cast<std::uint64_t>(words[1]) << 32,
                static_cast<std::uint64_t>(words[2]) | static_cast<std::uint64_t>(words[3]) << 32);
}

// k is the caller's scratch for the sliced round key, wiped once when the block is done.
EW_INLINE void AddRoundKey(TSliced& s, TSliced& k, const std::uint32_t* words) {
    k = SlicedRoundKey(words);
    s[0] ^= k[0];
    s[1] ^= k[1];
}

// SubWord of the key expansion through the same circuit, the word's four bytes in bytes 0 to 3.
std::uint32_t SubWord(std::uint32_t w) {
    TSliced s = Pack(w, 0);
    SubBytes(s);
    std::uint64_t low, high;
    Unpack(s, low, high);
    platform::SecureWipeObject(s);
    return static_cast<std::uint32_t>(low);
}

} // namespace

void ewcrypt_detail::AesSetKey256Bitsliced(TAesContext& context,
                                           std::span<const std::uint8_t, 32> key) {
    auto& w = context.RoundKeys;
    for (std::size_t i = 0; i < 8; ++i) {
        w[i] = Load32LE(key.data() + 4 * i);
    }
    for (std::size_t i = 8; i < 60; ++i) {
        std::uint32_t temp = w[i - 1];
        if (i % 8 == 0) {
            // RotWord moves byte 1 to byte 0, which is a right rotation of an LSB-first word.
            temp = SubWord(std::rotr(temp, 8)) ^ kRcon[i / 8 - 1];
        } else if (i % 8 == 4) {
            temp = SubWord(temp);
        }
        w[i] = w[i - 8] ^ temp;
    }
}

void ewcrypt_detail::AesEncryptBlockBitsliced(const TAesContext& context,
                                              std::span<std::uint8_t, 16> block) {
    const auto& rk = context.RoundKeys;
    TSliced s = Pack(Load64LE(block.data()), Load64LE(block.data() + 8));
    TSliced k;
    AddRoundKey(s, k, &rk[0]);
    for (std::size_t r = 1; r < 14; ++r) {
        SubBytes(s);
        ShiftRows(s);
        MixColumns(s);
        AddRoundKey(s, k, &rk[4 * r]);
    }
    SubBytes(s);
    ShiftRows(s);
    AddRoundKey(s, k, &rk[56]);
    std::uint64_t low, high;
    Unpack(s, low, high);
    Store32LE(block.data(), static_cast<std::uint32_t>(low));
    Store32LE(block.data() + 4, static_cast<std::uint32_t>(low >> 32));
    Store32LE(block.data() + 8, static_cast<std::uint32_t>(high));
    Store32LE(block.data() + 12, static_cast<std::uint32_t>(high >> 32));
    platform::SecureWipeObject(s);
    platform::SecureWipeObject(k);
}

#if EWCRYPT_HAVE_AESNI

namespace {

// One step of the key expansion for the words i to i + 3 from the four words eight back and the
// assist word (SubWord, with RotWord and the round constant for i a multiple of 8): each word is
// the one eight back XOR the word before it, so the four are prefix sums of the old ones.
[[gnu::target("aes,sse2")]] EW_INLINE __m128i ExpandStep(__m128i old, __m128i assist) {
    old = _mm_xor_si128(old, _mm_slli_si128(old, 4));
    old = _mm_xor_si128(old, _mm_slli_si128(old, 8));
    return _mm_xor_si128(old, assist);
}

} // namespace

bool ewcrypt_detail::AesHardwareAvailable() {
    static const bool available = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_AES) != 0 &&
               (edx & bit_SSE2) != 0;
    }();
    return available;
}

// 32-bit Windows keeps its stack 4-byte aligned; the vector spills need 16.
#ifdef __i386__
#define EW_ALIGN_STACK [[gnu::force_align_arg_pointer]]
#else
#define EW_ALIGN_STACK
#endif

// The expansion's words are the round keys' bytes in order on this little-endian processor, so
// both forms fill the context alike.
[[gnu::target("aes,sse2")]] EW_ALIGN_STACK void
ewcrypt_detail::AesSetKey256AesNi(TAesContext& context, std::span<const std::uint8_t, 32> key) {
    auto* out = reinterpret_cast<__m128i*>(context.RoundKeys.data());
    __m128i even = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key.data()));
    __m128i odd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key.data() + 16));
    _mm_storeu_si128(out, even);
    _mm_storeu_si128(out + 1, odd);
#define EW_EXPAND(n, rcon)                                                                         \
    even = ExpandStep(even, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(odd, rcon), 0xFF));        \
    _mm_storeu_si128(out + 2 * (n), even);                                                         \
    if ((n) < 7) {                                                                                 \
        odd = ExpandStep(odd, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(even, 0), 0xAA));        \
        _mm_storeu_si128(out + 2 * (n) + 1, odd);                                                  \
    }
    EW_EXPAND(1, 0x01)
    EW_EXPAND(2, 0x02)
    EW_EXPAND(3, 0x04)
    EW_EXPAND(4, 0x08)
    EW_EXPAND(5, 0x10)
    EW_EXPAND(6, 0x20)
    EW_EXPAND(7, 0x40)
#undef EW_EXPAND
}

[[gnu::target("aes,sse2")]] EW_ALIGN_STACK void
ewcrypt_detail::AesEncryptBlockAesNi(const TAesContext& context,
                                     std::span<std::uint8_t, 16> block) {
    const auto* rk = reinterpret_cast<const __m128i*>(context.RoundKeys.data());
    auto* data = reinterpret_cast<__m128i*>(block.data());
    __m128i x = _mm_xor_si128(_mm_loadu_si128(data), _mm_loadu_si128(rk));
    for (int r = 1; r < 14; ++r) {
        x = _mm_aesenc_si128(x, _mm_loadu_si128(rk + r));
    }
    _mm_storeu_si128(data, _mm_aesenclast_si128(x, _mm_loadu_si128(rk + 14)));
}

#else

bool ewcrypt_detail::AesHardwareAvailable() {
    return false;
}

#endif

void AesSetKey256(TAesContext& context, std::span<const std::uint8_t, 32> key) {
#if EWCRYPT_HAVE_AESNI
    if (ewcrypt_detail::AesHardwareAvailable()) {
        ewcrypt_detail::AesSetKey256AesNi(context, key);
        return;
    }
#endif
    ewcrypt_detail::AesSetKey256Bitsliced(context, key);
}

void AesEncryptBlock(const TAesContext& context, std::span<std::uint8_t, 16> block) {
#if EWCRYPT_HAVE_AESNI
    if (ewcrypt_detail::AesHardwareAvailable()) {
        ewcrypt_detail::AesEncryptBlockAesNi(context, block);
        return;
    }
#endif
    ewcrypt_detail::AesEncryptBlockBitsliced(context, block);
}
