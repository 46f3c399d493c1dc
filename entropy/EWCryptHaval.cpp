/*
 * Computes a 256-bit digest of a byte stream with five-pass HAVAL. HavalInit has to run first,
 * because it sets the chaining state and the zeroed buffer that the other functions rely on.
 * HavalUpdate counts the bits, tops up a partly filled buffer, compresses whole 128-byte blocks
 * and keeps the tail, so a message may be split over calls in any way with the same result.
 * HavalFinal pads and finishes on a copy of the context, so a digest can be taken midway and
 * absorbing can continue. The bytes of the buffer beyond Fill stay zero between calls, and the
 * padding depends on that.
 */
#include "entropy/EWCrypt.h"

#include "entropy/EWCryptInternal.h"
#include "platform/bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>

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
    // The published terms x1x4 and x0x1 share one AND here, as x1 & (x0 ^ x4). The parentheses
    // keep x3 & x6 for last, so regrouping leaves the value alone but can lengthen the dependency
    // chain.
    return ((x1 & (x0 ^ x4)) ^ (x2 & x5) ^ x0) ^ (x3 & x6);
}

EW_INLINE std::uint32_t F2(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3,
                           std::uint32_t x2, std::uint32_t x1, std::uint32_t x0) {
    // (x1 & x2 & ~x3) ^ (x3 & x5) selects x5 or x1 & x2 by x3.
    const std::uint32_t a = x1 & x2;
    // This gathers the terms without x3: x2x4x5, x2x6 and x0x2 under one AND with x2, x1x4 and
    // x4x5 under one AND with x4, and the lone x0.
    const std::uint32_t rest = (x2 & ((x4 & x5) ^ x6 ^ x0)) ^ (x4 & (x1 ^ x5)) ^ x0;
    // Where a bit of x3 is 0, the last AND gives 0 and a stays. Where it is 1, a ^ (a ^ x5)
    // cancels to x5. This takes one AND with x3 in place of the two in the sum of products.
    return (rest ^ a) ^ (x3 & (a ^ x5));
}

EW_INLINE std::uint32_t F3(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3,
                           std::uint32_t x2, std::uint32_t x1, std::uint32_t x0) {
    // The terms x1x2x3, x3x6 and x0x3 are factored into one AND with x3. Only x1x4 holds x4, which
    // is why it stands outside the parentheses.
    return ((x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x2 & x5) ^ x0) ^ (x1 & x4);
}

EW_INLINE std::uint32_t F4(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3,
                           std::uint32_t x2, std::uint32_t x1, std::uint32_t x0) {
    // Every term with x2 collected into one product with x2.
    const std::uint32_t rest = (x4 & ((x3 & ~x6) ^ x1 ^ x6 ^ x0 ^ x5)) ^ (x3 & (x5 ^ x6)) ^ x0;
    // The factor of x2 stands for the terms x2x4x5, x1x2x3 and x2x6. In the line above, x3 & ~x6
    // equals x3 ^ (x3 & x6), so its product with x4 supplies both x3x4 and x3x4x6.
    return rest ^ (x2 & ((x4 & x5) ^ (x1 & x3) ^ x6));
}

EW_INLINE std::uint32_t F5(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3,
                           std::uint32_t x2, std::uint32_t x1, std::uint32_t x0) {
    // The complement folds two terms into one: x0 & ~x5 equals x0 ^ (x0 & x5), so the lone x0 and
    // x0x5 need no operations of their own.
    return ((x0 & ((x1 & x2 & x3) ^ ~x5)) ^ (x2 & x5) ^ (x3 & x6)) ^ (x1 & x4);
}

// One step: x7 is the word replaced, x6 to x0 the other seven in HAVAL's rotating order. Each
// pass feeds its function through the five-pass input permutation.
EW_INLINE void Step1(std::uint32_t& x7, std::uint32_t x6, std::uint32_t x5, std::uint32_t x4,
                     std::uint32_t x3, std::uint32_t x2, std::uint32_t x1, std::uint32_t x0,
                     std::uint32_t w) {
    // The argument order is the pass's permutation and part of the hash, so swapping two arguments
    // changes the digests. The caller's x0 is the word written one step earlier, and it lands here
    // as the x3 of F1.
    const std::uint32_t f = F1(x3, x4, x1, x0, x5, x2, x6);
    // The old x7 is read before it is overwritten, and it takes no part in f. The additions wrap
    // modulo 2^32, as HAVAL requires, which unsigned arithmetic guarantees. Pass 1 adds no
    // constant, unlike the four later passes.
    x7 = std::rotr(f, 7) + std::rotr(x7, 11) + w;
}

EW_INLINE void Step2(std::uint32_t& x7, std::uint32_t x6, std::uint32_t x5, std::uint32_t x4,
                     std::uint32_t x3, std::uint32_t x2, std::uint32_t x1, std::uint32_t x0,
                     std::uint32_t w, std::uint32_t k) {
    // The previous step's word x0 becomes the selector x3 of F2: its 1 bits pick x2 and its 0 bits
    // pick x3 & x4, both in the names of this step.
    const std::uint32_t f = F2(x6, x2, x1, x0, x3, x4, x5);
    x7 = std::rotr(f, 7) + std::rotr(x7, 11) + w + k;
}

EW_INLINE void Step3(std::uint32_t& x7, std::uint32_t x6, std::uint32_t x5, std::uint32_t x4,
                     std::uint32_t x3, std::uint32_t x2, std::uint32_t x1, std::uint32_t x0,
                     std::uint32_t w, std::uint32_t k) {
    // Here x0, the newest word, is passed as the x4 of F3, where it meets only x1.
    const std::uint32_t f = F3(x2, x6, x0, x4, x3, x1, x5);
    x7 = std::rotr(f, 7) + std::rotr(x7, 11) + w + k;
}

EW_INLINE void Step4(std::uint32_t& x7, std::uint32_t x6, std::uint32_t x5, std::uint32_t x4,
                     std::uint32_t x3, std::uint32_t x2, std::uint32_t x1, std::uint32_t x0,
                     std::uint32_t w, std::uint32_t k) {
    // F4 receives the newest word x0 as its x2, the input that its factored form applies last.
    const std::uint32_t f = F4(x1, x5, x3, x2, x0, x4, x6);
    x7 = std::rotr(f, 7) + std::rotr(x7, 11) + w + k;
}

EW_INLINE void Step5(std::uint32_t& x7, std::uint32_t x6, std::uint32_t x5, std::uint32_t x4,
                     std::uint32_t x3, std::uint32_t x2, std::uint32_t x1, std::uint32_t x0,
                     std::uint32_t w, std::uint32_t k) {
    // F5 receives the newest word x0 as its x4, which is ANDed with this step's x3 alone.
    const std::uint32_t f = F5(x2, x5, x0, x6, x4, x3, x1);
    x7 = std::rotr(f, 7) + std::rotr(x7, 11) + w + k;
}

// The five-pass compression of one 128-byte block into the state. Passes 2 to 5 take the
// message words in HAVAL's word orders, which are the indices written in their steps.
void CompressBlock(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
    // The words are decoded once because each of the five passes reads all 32 of them, in a
    // different order.
    std::array<std::uint32_t, 32> w;
    for (std::size_t i = 0; i < 32; ++i) {
        // The block can be the caller's own data at any alignment, so each word is loaded from a
        // byte address rather than through a cast pointer. Word i covers bytes 4i to 4i + 3, so
        // w[31] ends at byte 127.
        w[i] = Load32LE(block + 4 * i);
    }
    // The passes work on copies, because the old state is still needed for the additions at the
    // end.
    std::uint32_t t0 = state[0], t1 = state[1], t2 = state[2], t3 = state[3];
    std::uint32_t t4 = state[4], t5 = state[5], t6 = state[6], t7 = state[7];

    // Pass 1.
    Step1(t7, t6, t5, t4, t3, t2, t1, t0, w[0]);
    // The roles rotate instead of the values: the t7 just written is now passed as x0, and t6 is
    // the word replaced. This saves moving eight words at each step, but the argument lists must
    // shift by exactly one place from line to line.
    Step1(t6, t5, t4, t3, t2, t1, t0, t7, w[1]);
    Step1(t5, t4, t3, t2, t1, t0, t7, t6, w[2]);
    Step1(t4, t3, t2, t1, t0, t7, t6, t5, w[3]);
    Step1(t3, t2, t1, t0, t7, t6, t5, t4, w[4]);
    Step1(t2, t1, t0, t7, t6, t5, t4, t3, w[5]);
    Step1(t1, t0, t7, t6, t5, t4, t3, t2, w[6]);
    Step1(t0, t7, t6, t5, t4, t3, t2, t1, w[7]);
    // After eight steps the roles are back where they began, so t7 is replaced again, now with
    // w[8]. A pass of 32 steps goes round four times, so the next pass also starts with t7.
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
    // The constant's index runs on by one per step through passes 2 to 5, while the message index
    // follows the pass's own order. Step s of pass p, with s counted from 0, uses constant 32 * (p
    // - 2) + s; this is step 1 of pass 2, so it takes constant 1.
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
    // By the same count, step 1 of pass 4 takes constant 32 * 2 + 1 = 65.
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
    // Step 31 of pass 5 uses constant 32 * 3 + 31 = 127, the last in the table, so the 128
    // constants are used once each per block.
    Step5(t0, t7, t6, t5, t4, t3, t2, t1, w[15], kPassConstants[127]);

    // Each step can be undone by anyone who knows the message words, so the passes alone would be
    // reversible. Adding the old state word by word, modulo 2^32, removes that property and chains
    // this block to the ones before it.
    state[0] += t0;
    state[1] += t1;
    state[2] += t2;
    state[3] += t3;
    state[4] += t4;
    state[5] += t5;
    state[6] += t6;
    state[7] += t7;
    // The decoded words are a copy of the message, and they would otherwise stay on the stack
    // after the return. The size covers the whole array, 32 words or 128 bytes.
    platform::SecureWipe(w.data(), sizeof w);
}

} // namespace

// Every field is set, so this also restarts a context that was used before, whatever it held.
void HavalInit(THavalContext& context) {
    context.BitCountHigh = 0;
    context.BitCountLow = 0;
    context.Fill = 0;
    context.State = kHavalInitialState;
    // Clearing the whole buffer matters even though Fill is 0: the finishing step writes only the
    // pad byte and the last ten bytes, and takes the gap between them to be zero already.
    context.Buffer.fill(0);
}

// The data pointer is not read when the length is zero or negative. One call can take at most 2^31
// - 1 bytes, so a longer message has to be split over several calls.
void HavalUpdate(THavalContext& context, const void* data, std::int32_t length) {
    // A length of zero or less absorbs nothing and must not move the bit count either, or the
    // digest would count bytes that never arrived.
    if (length <= 0) {
        return;
    }
    // The length is positive here, so the cast keeps its value. The shifts below then work on an
    // unsigned number, where n << 3 drops its top bits without undefined behaviour.
    const auto n = static_cast<std::uint32_t>(length);
    const std::uint32_t low = context.BitCountLow + (n << 3);
    // An unsigned sum is smaller than its first operand exactly when it wrapped. For example, a
    // low half of 0xFFFFFFF8 plus one byte, 8 bits, gives 0, and the carry goes into the high
    // half.
    if (low < context.BitCountLow) {
        ++context.BitCountHigh;
    }
    context.BitCountLow = low;
    // These are the bits that n << 3 pushed out of the low half. For n = 0x20000000 bytes the
    // shift leaves 0 and n >> 29 gives 1, which together make 2^32 bits.
    context.BitCountHigh += n >> 29;

    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t remaining = n;
    if (context.Fill > 0) {
        const std::uint32_t space = 128 - context.Fill;
        // The test is strict so that an exactly filled buffer is compressed at once and Fill stays
        // below 128 between calls. With Fill at 100 the space is 28: 27 more bytes are only
        // stored, 28 complete the block, and 50 complete it and leave 22 for the code below.
        if (space > remaining) {
            std::memcpy(context.Buffer.data() + context.Fill, p, remaining);
            context.Fill += remaining;
            return;
        }
        std::memcpy(context.Buffer.data() + context.Fill, p, space);
        // This also resets Fill to 0, so if nothing remains after the block the context is left
        // with an empty buffer.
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
    // Fewer than 128 bytes are left, and they go to the start of the empty buffer. Without a
    // remainder Fill needs no change, since it is already 0 on every path that gets here.
    if (remaining > 0) {
        std::memcpy(context.Buffer.data(), p, remaining);
        context.Fill = remaining;
    }
}

// All 128 bytes are compressed whatever Fill says, so a short buffer counts as padded with zeros.
// The bit count is left alone: HavalUpdate has already counted the message bytes, and padding must
// not be counted.
void HavalCompress(THavalContext& context) {
    CompressBlock(context.State, context.Buffer.data());
    // The buffer is cleared only after its block has gone into the state. The zeros are needed
    // when the padding spills into a second block, whose bytes 0 to 117 must all be zero.
    context.Buffer.fill(0);
    context.Fill = 0;
}

namespace ewcrypt_detail {

template <std::uint8_t Pad>
void HavalFinalPadded(const THavalContext& context, std::span<std::uint8_t, 32> digest) {
    // Work on a copy so that the caller's context can go on absorbing.
    THavalContext last = context;
    // Fill is at most 127 between calls, so there is always room for the pad byte, even for an
    // empty message, where it goes to index 0.
    last.Buffer[last.Fill] = Pad;
    // Bytes 118 to 127 are reserved for the parameters and the bit count. With Fill at 117 the pad
    // byte is the last one before them and a single block is enough. With Fill at 118 it would be
    // overwritten, so this block is compressed first and the fields go into a fresh one.
    if (last.Fill >= 118) {
        HavalCompress(last);
    }
    // Version 1, 5 passes, output length 256 bits (modulo 4 in bits 6 and 7, divided by 4 next).
    last.Buffer[118] = 0x29;
    // The length field is 256 / 4 = 64, or 0x40. The byte before it is 1 + 5 * 8 + 0 * 64 = 41, or
    // 0x29. Both bytes enter the digest, so they must agree with the number of passes actually
    // run.
    last.Buffer[119] = 0x40;
    // The count covers the message bits alone, even if an extra block was compressed just above.
    // The low half goes first, which makes bytes 120 to 127 one 64-bit little-endian number.
    Store32LE(last.Buffer.data() + 120, last.BitCountLow);
    Store32LE(last.Buffer.data() + 124, last.BitCountHigh);
    HavalCompress(last);
    // The eight state words fill the 32 bytes in order, word 0 first. At this output length HAVAL
    // uses the whole state, so nothing is folded together.
    for (std::size_t i = 0; i < 8; ++i) {
        Store32LE(digest.data() + 4 * i, last.State[i]);
    }
    // The copy still holds the final state, which is the digest itself, together with the
    // message's bit count.
    platform::SecureWipe(&last, sizeof last);
}

// The template is defined in this source only, so other sources can link just the pad bytes
// instantiated here. A new pad value needs its own line.
template void HavalFinalPadded<0x80>(const THavalContext&, std::span<std::uint8_t, 32>);
template void HavalFinalPadded<0x01>(const THavalContext&, std::span<std::uint8_t, 32>);

} // namespace ewcrypt_detail

// The pad byte goes into the last block, so digests made here differ from those of the published
// hash for the same message, and changing it would change every digest.
void HavalFinal(const THavalContext& context, std::span<std::uint8_t, 32> digest) {
    ewcrypt_detail::HavalFinalPadded<0x80>(context, digest);
}
