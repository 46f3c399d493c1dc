#include "entropy/EWCrypt.h"

#include "entropy/EWCryptInternal.h"
#include "platform/bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if EWCRYPT_HAVE_AESNI
#include <cpuid.h>
#include <immintrin.h>
#endif

#define EW_INLINE [[gnu::always_inline]] inline

namespace {

using platform::Load32LE;
using platform::Store32LE;

// =============================================================================================
// HAVAL-256

// HAVAL's initial chaining value: 32-bit words 1 to 8 of the fractional part of pi.
constexpr std::array<std::uint32_t, 8> kHavalInitialState = {
    0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89,
};

// The step constants of passes 2 to 5: 32-bit words 9 to 136 of the fractional part of pi.
constexpr std::array<std::uint32_t, 128> kPassConstants = {
    0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917,
    0x9216D5D9, 0x8979FB1B, 0xD1310BA6, 0x98DFB5AC, 0x2FFD72DB, 0xD01ADFB7, 0xB8E1AFED, 0x6A267E96,
    0xBA7C9045, 0xF12C7F99, 0x24A19947, 0xB3916CF7, 0x0801F2E2, 0x858EFC16, 0x636920D8, 0x71574E69,
    0xA458FEA3, 0xF4933D7E, 0x0D95748F, 0x728EB658, 0x718BCD58, 0x82154AEE, 0x7B54A41D, 0xC25A59B5,
    0x9C30D539, 0x2AF26013, 0xC5D1B023, 0x286085F0, 0xCA417918, 0xB8DB38EF, 0x8E79DCB0, 0x603A180E,
    0x6C9E0E8B, 0xB01E8A3E, 0xD71577C1, 0xBD314B27, 0x78AF2FDA, 0x55605C60, 0xE65525F3, 0xAA55AB94,
    0x57489862, 0x63E81440, 0x55CA396A, 0x2AAB10B6, 0xB4CC5C34, 0x1141E8CE, 0xA15486AF, 0x7C72E993,
    0xB3EE1411, 0x636FBC2A, 0x2BA9C55D, 0x741831F6, 0xCE5C3E16, 0x9B87931E, 0xAFD6BA33, 0x6C24CF5C,
    0x7A325381, 0x28958677, 0x3B8F4898, 0x6B4BB9AF, 0xC4BFE81B, 0x66282193, 0x61D809CC, 0xFB21A991,
    0x487CAC60, 0x5DEC8032, 0xEF845D5D, 0xE98575B1, 0xDC262302, 0xEB651B88, 0x23893E81, 0xD396ACC5,
    0x0F6D6FF3, 0x83F44239, 0x2E0B4482, 0xA4842004, 0x69C8F04A, 0x9E1F9B5E, 0x21C66842, 0xF6E96C9A,
    0x670C9C61, 0xABD388F0, 0x6A51A0D2, 0xD8542F68, 0x960FA728, 0xAB5133A3, 0x6EEF0B6C, 0x137A3BE4,
    0xBA3BF050, 0x7EFB2A98, 0xA1F1651D, 0x39AF0176, 0x66CA593E, 0x82430E88, 0x8CEE8619, 0x456F9FB4,
    0x7D84A5C3, 0x3B8B5EBE, 0xE06F75D8, 0x85C12073, 0x401A449F, 0x56C16AA6, 0x4ED3AA62, 0x363F7706,
    0x1BFEDF72, 0x429B023D, 0x37D0D724, 0xD00A1248, 0xDB0FEAD3, 0x49F1C09B, 0x075372C9, 0x80991B7B,
    0x25D479D8, 0xF6E8DEF7, 0xE3FE501A, 0xB6794C3B, 0x976CE0BD, 0x04C006BA, 0xC1A94FB6, 0x409F60C4,
};

// HAVAL's Boolean functions, in the published argument order (x6 first), reduced to fewer
// operations than the sums of products they stand for. The steps form one long dependent chain,
// and the word replaced one step earlier arrives last: under the five-pass permutations it is
// x3 of F1 and F2, x4 of F3 and F5, x2 of F4. Each function is arranged so that this word goes
// through one AND and one XOR only; F2 and F4 are factored for that (equal as functions).
EW_INLINE std::uint32_t F1(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3,
                           std::uint32_t x2, std::uint32_t x1, std::uint32_t x0) {
    return ((x1 & (x0 ^ x4)) ^ (x2 & x5) ^ x0) ^ (x3 & x6);
}

EW_INLINE std::uint32_t F2(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3,
                           std::uint32_t x2, std::uint32_t x1, std::uint32_t x0) {
    // (x1 & x2 & ~x3) ^ (x3 & x5) selects x5 or x1 & x2 by x3.
    const std::uint32_t a = x1 & x2;
    const std::uint32_t rest = (x2 & ((x4 & x5) ^ x6 ^ x0)) ^ (x4 & (x1 ^ x5)) ^ x0;
    return (rest ^ a) ^ (x3 & (a ^ x5));
}

EW_INLINE std::uint32_t F3(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3,
                           std::uint32_t x2, std::uint32_t x1, std::uint32_t x0) {
    return ((x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x2 & x5) ^ x0) ^ (x1 & x4);
}

EW_INLINE std::uint32_t F4(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3,
                           std::uint32_t x2, std::uint32_t x1, std::uint32_t x0) {
    // Every term with x2 collected into one product with x2.
    const std::uint32_t rest = (x4 & ((x3 & ~x6) ^ x1 ^ x6 ^ x0 ^ x5)) ^ (x3 & (x5 ^ x6)) ^ x0;
    return rest ^ (x2 & ((x4 & x5) ^ (x1 & x3) ^ x6));
}

EW_INLINE std::uint32_t F5(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3,
                           std::uint32_t x2, std::uint32_t x1, std::uint32_t x0) {
    return ((x0 & ((x1 & x2 & x3) ^ ~x5)) ^ (x2 & x5) ^ (x3 & x6)) ^ (x1 & x4);
}

// One step: x7 is the word replaced, x6 to x0 the other seven in HAVAL's rotating order. Each
// pass feeds its function through the five-pass input permutation.
EW_INLINE void Step1(std::uint32_t& x7, std::uint32_t x6, std::uint32_t x5, std::uint32_t x4,
                     std::uint32_t x3, std::uint32_t x2, std::uint32_t x1, std::uint32_t x0,
                     std::uint32_t w) {
    const std::uint32_t f = F1(x3, x4, x1, x0, x5, x2, x6);
    x7 = std::rotr(f, 7) + std::rotr(x7, 11) + w;
}

EW_INLINE void Step2(std::uint32_t& x7, std::uint32_t x6, std::uint32_t x5, std::uint32_t x4,
                     std::uint32_t x3, std::uint32_t x2, std::uint32_t x1, std::uint32_t x0,
                     std::uint32_t w, std::uint32_t k) {
    const std::uint32_t f = F2(x6, x2, x1, x0, x3, x4, x5);
    x7 = std::rotr(f, 7) + std::rotr(x7, 11) + w + k;
}

EW_INLINE void Step3(std::uint32_t& x7, std::uint32_t x6, std::uint32_t x5, std::uint32_t x4,
                     std::uint32_t x3, std::uint32_t x2, std::uint32_t x1, std::uint32_t x0,
                     std::uint32_t w, std::uint32_t k) {
    const std::uint32_t f = F3(x2, x6, x0, x4, x3, x1, x5);
    x7 = std::rotr(f, 7) + std::rotr(x7, 11) + w + k;
}

EW_INLINE void Step4(std::uint32_t& x7, std::uint32_t x6, std::uint32_t x5, std::uint32_t x4,
                     std::uint32_t x3, std::uint32_t x2, std::uint32_t x1, std::uint32_t x0,
                     std::uint32_t w, std::uint32_t k) {
    const std::uint32_t f = F4(x1, x5, x3, x2, x0, x4, x6);
    x7 = std::rotr(f, 7) + std::rotr(x7, 11) + w + k;
}

EW_INLINE void Step5(std::uint32_t& x7, std::uint32_t x6, std::uint32_t x5, std::uint32_t x4,
                     std::uint32_t x3, std::uint32_t x2, std::uint32_t x1, std::uint32_t x0,
                     std::uint32_t w, std::uint32_t k) {
    const std::uint32_t f = F5(x2, x5, x0, x6, x4, x3, x1);
    x7 = std::rotr(f, 7) + std::rotr(x7, 11) + w + k;
}

// The five-pass compression of one 128-byte block into the state. Passes 2 to 5 take the
// message words in HAVAL's word orders, which are the indices written in their steps.
void CompressBlock(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
    std::array<std::uint32_t, 32> w;
    for (std::size_t i = 0; i < 32; ++i) {
        w[i] = Load32LE(block + 4 * i);
    }
    std::uint32_t t0 = state[0], t1 = state[1], t2 = state[2], t3 = state[3];
    std::uint32_t t4 = state[4], t5 = state[5], t6 = state[6], t7 = state[7];

    // Pass 1.
    Step1(t7, t6, t5, t4, t3, t2, t1, t0, w[0]);
    Step1(t6, t5, t4, t3, t2, t1, t0, t7, w[1]);
    Step1(t5, t4, t3, t2, t1, t0, t7, t6, w[2]);
    Step1(t4, t3, t2, t1, t0, t7, t6, t5, w[3]);
    Step1(t3, t2, t1, t0, t7, t6, t5, t4, w[4]);
    Step1(t2, t1, t0, t7, t6, t5, t4, t3, w[5]);
    Step1(t1, t0, t7, t6, t5, t4, t3, t2, w[6]);
    Step1(t0, t7, t6, t5, t4, t3, t2, t1, w[7]);
    Step1(t7, t6, t5, t4, t3, t2, t1, t0, w[8]);
    Step1(t6, t5, t4, t3, t2, t1, t0, t7, w[9]);
    Step1(t5, t4, t3, t2, t1, t0, t7, t6, w[10]);
    Step1(t4, t3, t2, t1, t0, t7, t6, t5, w[11]);
    Step1(t3, t2, t1, t0, t7, t6, t5, t4, w[12]);
    Step1(t2, t1, t0, t7, t6, t5, t4, t3, w[13]);
    Step1(t1, t0, t7, t6, t5, t4, t3, t2, w[14]);
    Step1(t0, t7, t6, t5, t4, t3, t2, t1, w[15]);
    Step1(t7, t6, t5, t4, t3, t2, t1, t0, w[16]);
    Step1(t6, t5, t4, t3, t2, t1, t0, t7, w[17]);
    Step1(t5, t4, t3, t2, t1, t0, t7, t6, w[18]);
    Step1(t4, t3, t2, t1, t0, t7, t6, t5, w[19]);
    Step1(t3, t2, t1, t0, t7, t6, t5, t4, w[20]);
    Step1(t2, t1, t0, t7, t6, t5, t4, t3, w[21]);
    Step1(t1, t0, t7, t6, t5, t4, t3, t2, w[22]);
    Step1(t0, t7, t6, t5, t4, t3, t2, t1, w[23]);
    Step1(t7, t6, t5, t4, t3, t2, t1, t0, w[24]);
    Step1(t6, t5, t4, t3, t2, t1, t0, t7, w[25]);
    Step1(t5, t4, t3, t2, t1, t0, t7, t6, w[26]);
    Step1(t4, t3, t2, t1, t0, t7, t6, t5, w[27]);
    Step1(t3, t2, t1, t0, t7, t6, t5, t4, w[28]);
    Step1(t2, t1, t0, t7, t6, t5, t4, t3, w[29]);
    Step1(t1, t0, t7, t6, t5, t4, t3, t2, w[30]);
    Step1(t0, t7, t6, t5, t4, t3, t2, t1, w[31]);
    // Pass 2.
    Step2(t7, t6, t5, t4, t3, t2, t1, t0, w[5], kPassConstants[0]);
    Step2(t6, t5, t4, t3, t2, t1, t0, t7, w[14], kPassConstants[1]);
    Step2(t5, t4, t3, t2, t1, t0, t7, t6, w[26], kPassConstants[2]);
    Step2(t4, t3, t2, t1, t0, t7, t6, t5, w[18], kPassConstants[3]);
    Step2(t3, t2, t1, t0, t7, t6, t5, t4, w[11], kPassConstants[4]);
    Step2(t2, t1, t0, t7, t6, t5, t4, t3, w[28], kPassConstants[5]);
    Step2(t1, t0, t7, t6, t5, t4, t3, t2, w[7], kPassConstants[6]);
    Step2(t0, t7, t6, t5, t4, t3, t2, t1, w[16], kPassConstants[7]);
    Step2(t7, t6, t5, t4, t3, t2, t1, t0, w[0], kPassConstants[8]);
    Step2(t6, t5, t4, t3, t2, t1, t0, t7, w[23], kPassConstants[9]);
    Step2(t5, t4, t3, t2, t1, t0, t7, t6, w[20], kPassConstants[10]);
    Step2(t4, t3, t2, t1, t0, t7, t6, t5, w[22], kPassConstants[11]);
    Step2(t3, t2, t1, t0, t7, t6, t5, t4, w[1], kPassConstants[12]);
    Step2(t2, t1, t0, t7, t6, t5, t4, t3, w[10], kPassConstants[13]);
    Step2(t1, t0, t7, t6, t5, t4, t3, t2, w[4], kPassConstants[14]);
    Step2(t0, t7, t6, t5, t4, t3, t2, t1, w[8], kPassConstants[15]);
    Step2(t7, t6, t5, t4, t3, t2, t1, t0, w[30], kPassConstants[16]);
    Step2(t6, t5, t4, t3, t2, t1, t0, t7, w[3], kPassConstants[17]);
    Step2(t5, t4, t3, t2, t1, t0, t7, t6, w[21], kPassConstants[18]);
    Step2(t4, t3, t2, t1, t0, t7, t6, t5, w[9], kPassConstants[19]);
    Step2(t3, t2, t1, t0, t7, t6, t5, t4, w[17], kPassConstants[20]);
    Step2(t2, t1, t0, t7, t6, t5, t4, t3, w[24], kPassConstants[21]);
    Step2(t1, t0, t7, t6, t5, t4, t3, t2, w[29], kPassConstants[22]);
    Step2(t0, t7, t6, t5, t4, t3, t2, t1, w[6], kPassConstants[23]);
    Step2(t7, t6, t5, t4, t3, t2, t1, t0, w[19], kPassConstants[24]);
    Step2(t6, t5, t4, t3, t2, t1, t0, t7, w[12], kPassConstants[25]);
    Step2(t5, t4, t3, t2, t1, t0, t7, t6, w[15], kPassConstants[26]);
    Step2(t4, t3, t2, t1, t0, t7, t6, t5, w[13], kPassConstants[27]);
    Step2(t3, t2, t1, t0, t7, t6, t5, t4, w[2], kPassConstants[28]);
    Step2(t2, t1, t0, t7, t6, t5, t4, t3, w[25], kPassConstants[29]);
    Step2(t1, t0, t7, t6, t5, t4, t3, t2, w[31], kPassConstants[30]);
    Step2(t0, t7, t6, t5, t4, t3, t2, t1, w[27], kPassConstants[31]);
    // Pass 3.
    Step3(t7, t6, t5, t4, t3, t2, t1, t0, w[19], kPassConstants[32]);
    Step3(t6, t5, t4, t3, t2, t1, t0, t7, w[9], kPassConstants[33]);
    Step3(t5, t4, t3, t2, t1, t0, t7, t6, w[4], kPassConstants[34]);
    Step3(t4, t3, t2, t1, t0, t7, t6, t5, w[20], kPassConstants[35]);
    Step3(t3, t2, t1, t0, t7, t6, t5, t4, w[28], kPassConstants[36]);
    Step3(t2, t1, t0, t7, t6, t5, t4, t3, w[17], kPassConstants[37]);
    Step3(t1, t0, t7, t6, t5, t4, t3, t2, w[8], kPassConstants[38]);
    Step3(t0, t7, t6, t5, t4, t3, t2, t1, w[22], kPassConstants[39]);
    Step3(t7, t6, t5, t4, t3, t2, t1, t0, w[29], kPassConstants[40]);
    Step3(t6, t5, t4, t3, t2, t1, t0, t7, w[14], kPassConstants[41]);
    Step3(t5, t4, t3, t2, t1, t0, t7, t6, w[25], kPassConstants[42]);
    Step3(t4, t3, t2, t1, t0, t7, t6, t5, w[12], kPassConstants[43]);
    Step3(t3, t2, t1, t0, t7, t6, t5, t4, w[24], kPassConstants[44]);
    Step3(t2, t1, t0, t7, t6, t5, t4, t3, w[30], kPassConstants[45]);
    Step3(t1, t0, t7, t6, t5, t4, t3, t2, w[16], kPassConstants[46]);
    Step3(t0, t7, t6, t5, t4, t3, t2, t1, w[26], kPassConstants[47]);
    Step3(t7, t6, t5, t4, t3, t2, t1, t0, w[31], kPassConstants[48]);
    Step3(t6, t5, t4, t3, t2, t1, t0, t7, w[15], kPassConstants[49]);
    Step3(t5, t4, t3, t2, t1, t0, t7, t6, w[7], kPassConstants[50]);
    Step3(t4, t3, t2, t1, t0, t7, t6, t5, w[3], kPassConstants[51]);
    Step3(t3, t2, t1, t0, t7, t6, t5, t4, w[1], kPassConstants[52]);
    Step3(t2, t1, t0, t7, t6, t5, t4, t3, w[0], kPassConstants[53]);
    Step3(t1, t0, t7, t6, t5, t4, t3, t2, w[18], kPassConstants[54]);
    Step3(t0, t7, t6, t5, t4, t3, t2, t1, w[27], kPassConstants[55]);
    Step3(t7, t6, t5, t4, t3, t2, t1, t0, w[13], kPassConstants[56]);
    Step3(t6, t5, t4, t3, t2, t1, t0, t7, w[6], kPassConstants[57]);
    Step3(t5, t4, t3, t2, t1, t0, t7, t6, w[21], kPassConstants[58]);
    Step3(t4, t3, t2, t1, t0, t7, t6, t5, w[10], kPassConstants[59]);
    Step3(t3, t2, t1, t0, t7, t6, t5, t4, w[23], kPassConstants[60]);
    Step3(t2, t1, t0, t7, t6, t5, t4, t3, w[11], kPassConstants[61]);
    Step3(t1, t0, t7, t6, t5, t4, t3, t2, w[5], kPassConstants[62]);
    Step3(t0, t7, t6, t5, t4, t3, t2, t1, w[2], kPassConstants[63]);
    // Pass 4.
    Step4(t7, t6, t5, t4, t3, t2, t1, t0, w[24], kPassConstants[64]);
    Step4(t6, t5, t4, t3, t2, t1, t0, t7, w[4], kPassConstants[65]);
    Step4(t5, t4, t3, t2, t1, t0, t7, t6, w[0], kPassConstants[66]);
    Step4(t4, t3, t2, t1, t0, t7, t6, t5, w[14], kPassConstants[67]);
    Step4(t3, t2, t1, t0, t7, t6, t5, t4, w[2], kPassConstants[68]);
    Step4(t2, t1, t0, t7, t6, t5, t4, t3, w[7], kPassConstants[69]);
    Step4(t1, t0, t7, t6, t5, t4, t3, t2, w[28], kPassConstants[70]);
    Step4(t0, t7, t6, t5, t4, t3, t2, t1, w[23], kPassConstants[71]);
    Step4(t7, t6, t5, t4, t3, t2, t1, t0, w[26], kPassConstants[72]);
    Step4(t6, t5, t4, t3, t2, t1, t0, t7, w[6], kPassConstants[73]);
    Step4(t5, t4, t3, t2, t1, t0, t7, t6, w[30], kPassConstants[74]);
    Step4(t4, t3, t2, t1, t0, t7, t6, t5, w[20], kPassConstants[75]);
    Step4(t3, t2, t1, t0, t7, t6, t5, t4, w[18], kPassConstants[76]);
    Step4(t2, t1, t0, t7, t6, t5, t4, t3, w[25], kPassConstants[77]);
    Step4(t1, t0, t7, t6, t5, t4, t3, t2, w[19], kPassConstants[78]);
    Step4(t0, t7, t6, t5, t4, t3, t2, t1, w[3], kPassConstants[79]);
    Step4(t7, t6, t5, t4, t3, t2, t1, t0, w[22], kPassConstants[80]);
    Step4(t6, t5, t4, t3, t2, t1, t0, t7, w[11], kPassConstants[81]);
    Step4(t5, t4, t3, t2, t1, t0, t7, t6, w[31], kPassConstants[82]);
    Step4(t4, t3, t2, t1, t0, t7, t6, t5, w[21], kPassConstants[83]);
    Step4(t3, t2, t1, t0, t7, t6, t5, t4, w[8], kPassConstants[84]);
    Step4(t2, t1, t0, t7, t6, t5, t4, t3, w[27], kPassConstants[85]);
    Step4(t1, t0, t7, t6, t5, t4, t3, t2, w[12], kPassConstants[86]);
    Step4(t0, t7, t6, t5, t4, t3, t2, t1, w[9], kPassConstants[87]);
    Step4(t7, t6, t5, t4, t3, t2, t1, t0, w[1], kPassConstants[88]);
    Step4(t6, t5, t4, t3, t2, t1, t0, t7, w[29], kPassConstants[89]);
    Step4(t5, t4, t3, t2, t1, t0, t7, t6, w[5], kPassConstants[90]);
    Step4(t4, t3, t2, t1, t0, t7, t6, t5, w[15], kPassConstants[91]);
    Step4(t3, t2, t1, t0, t7, t6, t5, t4, w[17], kPassConstants[92]);
    Step4(t2, t1, t0, t7, t6, t5, t4, t3, w[10], kPassConstants[93]);
    Step4(t1, t0, t7, t6, t5, t4, t3, t2, w[16], kPassConstants[94]);
    Step4(t0, t7, t6, t5, t4, t3, t2, t1, w[13], kPassConstants[95]);
    // Pass 5.
    Step5(t7, t6, t5, t4, t3, t2, t1, t0, w[27], kPassConstants[96]);
    Step5(t6, t5, t4, t3, t2, t1, t0, t7, w[3], kPassConstants[97]);
    Step5(t5, t4, t3, t2, t1, t0, t7, t6, w[21], kPassConstants[98]);
    Step5(t4, t3, t2, t1, t0, t7, t6, t5, w[26], kPassConstants[99]);
    Step5(t3, t2, t1, t0, t7, t6, t5, t4, w[17], kPassConstants[100]);
    Step5(t2, t1, t0, t7, t6, t5, t4, t3, w[11], kPassConstants[101]);
    Step5(t1, t0, t7, t6, t5, t4, t3, t2, w[20], kPassConstants[102]);
    Step5(t0, t7, t6, t5, t4, t3, t2, t1, w[29], kPassConstants[103]);
    Step5(t7, t6, t5, t4, t3, t2, t1, t0, w[19], kPassConstants[104]);
    Step5(t6, t5, t4, t3, t2, t1, t0, t7, w[0], kPassConstants[105]);
    Step5(t5, t4, t3, t2, t1, t0, t7, t6, w[12], kPassConstants[106]);
    Step5(t4, t3, t2, t1, t0, t7, t6, t5, w[7], kPassConstants[107]);
    Step5(t3, t2, t1, t0, t7, t6, t5, t4, w[13], kPassConstants[108]);
    Step5(t2, t1, t0, t7, t6, t5, t4, t3, w[8], kPassConstants[109]);
    Step5(t1, t0, t7, t6, t5, t4, t3, t2, w[31], kPassConstants[110]);
    Step5(t0, t7, t6, t5, t4, t3, t2, t1, w[10], kPassConstants[111]);
    Step5(t7, t6, t5, t4, t3, t2, t1, t0, w[5], kPassConstants[112]);
    Step5(t6, t5, t4, t3, t2, t1, t0, t7, w[9], kPassConstants[113]);
    Step5(t5, t4, t3, t2, t1, t0, t7, t6, w[14], kPassConstants[114]);
    Step5(t4, t3, t2, t1, t0, t7, t6, t5, w[30], kPassConstants[115]);
    Step5(t3, t2, t1, t0, t7, t6, t5, t4, w[18], kPassConstants[116]);
    Step5(t2, t1, t0, t7, t6, t5, t4, t3, w[6], kPassConstants[117]);
    Step5(t1, t0, t7, t6, t5, t4, t3, t2, w[28], kPassConstants[118]);
    Step5(t0, t7, t6, t5, t4, t3, t2, t1, w[24], kPassConstants[119]);
    Step5(t7, t6, t5, t4, t3, t2, t1, t0, w[2], kPassConstants[120]);
    Step5(t6, t5, t4, t3, t2, t1, t0, t7, w[23], kPassConstants[121]);
    Step5(t5, t4, t3, t2, t1, t0, t7, t6, w[16], kPassConstants[122]);
    Step5(t4, t3, t2, t1, t0, t7, t6, t5, w[22], kPassConstants[123]);
    Step5(t3, t2, t1, t0, t7, t6, t5, t4, w[4], kPassConstants[124]);
    Step5(t2, t1, t0, t7, t6, t5, t4, t3, w[1], kPassConstants[125]);
    Step5(t1, t0, t7, t6, t5, t4, t3, t2, w[25], kPassConstants[126]);
    Step5(t0, t7, t6, t5, t4, t3, t2, t1, w[15], kPassConstants[127]);

    state[0] += t0;
    state[1] += t1;
    state[2] += t2;
    state[3] += t3;
    state[4] += t4;
    state[5] += t5;
    state[6] += t6;
    state[7] += t7;
    platform::SecureWipe(w.data(), sizeof w);
}

} // namespace

void HavalInit(THavalContext& context) {
    context.BitCountHigh = 0;
    context.BitCountLow = 0;
    context.Fill = 0;
    context.State = kHavalInitialState;
    context.Buffer.fill(0);
}

void HavalUpdate(THavalContext& context, const void* data, std::int32_t length) {
    // A length of zero or less absorbs nothing and must not move the bit count either, or the
    // digest would count bytes that never arrived.
    if (length <= 0) {
        return;
    }
    const auto n = static_cast<std::uint32_t>(length);
    const std::uint32_t low = context.BitCountLow + (n << 3);
    if (low < context.BitCountLow) {
        ++context.BitCountHigh;
    }
    context.BitCountLow = low;
    context.BitCountHigh += n >> 29;

    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t remaining = n;
    if (context.Fill > 0) {
        const std::uint32_t space = 128 - context.Fill;
        if (space > remaining) {
            std::memcpy(context.Buffer.data() + context.Fill, p, remaining);
            context.Fill += remaining;
            return;
        }
        std::memcpy(context.Buffer.data() + context.Fill, p, space);
        HavalCompress(context);
        p += space;
        remaining -= space;
    }
    // The buffer is empty and all zero here, so whole blocks can be compressed straight from
    // the caller's bytes with the same result as copying them in first.
    while (remaining >= 128) {
        CompressBlock(context.State, p);
        p += 128;
        remaining -= 128;
    }
    if (remaining > 0) {
        std::memcpy(context.Buffer.data(), p, remaining);
        context.Fill = remaining;
    }
}

void HavalCompress(THavalContext& context) {
    CompressBlock(context.State, context.Buffer.data());
    context.Buffer.fill(0);
    context.Fill = 0;
}

namespace ewcrypt_detail {

template <std::uint8_t Pad>
void HavalFinalPadded(const THavalContext& context, std::span<std::uint8_t, 32> digest) {
    // Work on a copy so that the caller's context can go on absorbing.
    THavalContext last = context;
    last.Buffer[last.Fill] = Pad;
    if (last.Fill >= 118) {
        HavalCompress(last);
    }
    // Version 1, 5 passes, output length 256 bits (modulo 4 in bits 6 and 7, divided by 4 next).
    last.Buffer[118] = 0x29;
    last.Buffer[119] = 0x40;
    Store32LE(last.Buffer.data() + 120, last.BitCountLow);
    Store32LE(last.Buffer.data() + 124, last.BitCountHigh);
    HavalCompress(last);
    for (std::size_t i = 0; i < 8; ++i) {
        Store32LE(digest.data() + 4 * i, last.State[i]);
    }
    platform::SecureWipe(&last, sizeof last);
}

template void HavalFinalPadded<0x80>(const THavalContext&, std::span<std::uint8_t, 32>);
template void HavalFinalPadded<0x01>(const THavalContext&, std::span<std::uint8_t, 32>);

} // namespace ewcrypt_detail

void HavalFinal(const THavalContext& context, std::span<std::uint8_t, 32> digest) {
    ewcrypt_detail::HavalFinalPadded<0x80>(context, digest);
}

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
