/*
 * Builds the cipher's lookup tables at run time, once per process, and then expands keys and
 * encrypts blocks from them. TableAesSetKey has to fill a context before TableAesEncrypt reads it;
 * both take the tables from the same read-only object. Each 32-bit word holds one column with row
 * 0 in its low byte, and the loads, rotations, tables and stores all depend on that layout.
 */
#include "timing/TableAes.h"

namespace timing {
namespace {

struct TTables {
    std::array<std::uint8_t, 256> sbox{};
    std::array<std::array<std::uint32_t, 256>, 4> t{};

    TTables() {
        // The S-box from its definition: the inverse in GF(2^8) (0 for 0), then the affine map.
        std::array<std::uint8_t, 256> exp{}, log{};
        // The powers of 3 pass through all 255 non-zero bytes, so log gets an entry for each byte
        // but 0, which is handled apart below.
        std::uint8_t x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[static_cast<std::size_t>(i)] = x;
            log[x] = static_cast<std::uint8_t>(i);
            x = static_cast<std::uint8_t>(x ^ Times2(x)); // times 3, a generator
        }
        for (int v = 0; v < 256; ++v) {
            // The modulo matters for v = 1: its log is 0, and index 255 of exp is never filled.
            // For v = 3 the log is 1, so the inverse is exp[254] = 0xF6.
            const std::uint8_t inverse =
                v == 0
                    ? 0
                    : exp[static_cast<std::size_t>((255 - log[static_cast<std::size_t>(v)]) % 255)];
            std::uint8_t s = inverse;
            // XORs in the inverse rotated left by 1 to 4 bits. For v = 1 this gives 0x1F, and 0x1F
            // ^ 0x63 = 0x7C.
            for (int r = 1; r <= 4; ++r)
                s = static_cast<std::uint8_t>(
                    s ^ static_cast<std::uint8_t>((inverse << r) | (inverse >> (8 - r))));
            sbox[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(s ^ 0x63);
        }
        for (std::size_t v = 0; v < 256; ++v) {
            // For v = 0, s = 0x63, s2 = 0xC6 and s3 = 0xA5, so t[0][0] = 0xA56363C6.
            const std::uint32_t s = sbox[v], s2 = Times2(sbox[v]), s3 = s2 ^ s;
            // Row r of the column gets these from the byte of row 0, 1, 2 and 3.
            t[0][v] = s2 | s << 8 | s << 16 | s3 << 24;
            t[1][v] = s3 | s2 << 8 | s << 16 | s << 24;
            t[2][v] = s | s3 << 8 | s2 << 16 | s << 24;
            t[3][v] = s | s << 8 | s3 << 16 | s2 << 24;
        }
    }
    // The cast drops the bit shifted out at the top: 0x80 becomes 0x100 ^ 0x1B, which is cut to
    // 0x1B.
    static std::uint8_t Times2(std::uint32_t v) {
        return static_cast<std::uint8_t>((v << 1) ^ ((v & 0x80) != 0 ? 0x1B : 0));
    }
};

const TTables& Tables() {
    // Built on the first call, which TableAesSetKey makes, so a later encryption does not pay for
    // it.
    static const TTables tables;
    return tables;
}

std::uint32_t SubWord(const TTables& tables, std::uint32_t w) {
    return std::uint32_t{tables.sbox[w & 0xFF]} | std::uint32_t{tables.sbox[w >> 8 & 0xFF]} << 8 |
           std::uint32_t{tables.sbox[w >> 16 & 0xFF]} << 16 |
           std::uint32_t{tables.sbox[w >> 24]} << 24;
}

std::uint32_t Load(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

void Store(std::uint8_t* p, std::uint32_t w) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(w >> (8 * i));
}

} // namespace

void TableAesSetKey(TTableAes& context, std::span<const std::uint8_t, 32> key) {
    const TTables& tables = Tables();
    auto& w = context.roundKeys;
    for (std::size_t i = 0; i < 8; ++i)
        w[i] = Load(key.data() + 4 * i);
    std::uint32_t rcon = 1;
    for (std::size_t i = 8; i < 60; ++i) {
        std::uint32_t temp = w[i - 1];
        if (i % 8 == 0) {
            // Rotating right by 8 moves row 1 into row 0, because row 0 is the low byte; rcon
            // therefore also goes into the low byte.
            temp = SubWord(tables, temp >> 8 | temp << 24) ^ rcon;
            rcon = TTables::Times2(rcon);
        } else if (i % 8 == 4) {
            temp = SubWord(tables, temp);
        }
        w[i] = w[i - 8] ^ temp;
    }
}

void TableAesEncrypt(const TTableAes& context, std::span<std::uint8_t, 16> block) {
    const TTables& tables = Tables();
    const auto& rk = context.roundKeys;
    std::array<std::uint32_t, 4> s{};
    for (std::size_t c = 0; c < 4; ++c)
        s[c] = Load(block.data() + 4 * c) ^ rk[c];
    for (std::size_t round = 1; round < 14; ++round) {
        // A separate array is needed because each old column feeds all four new ones: row r of
        // column c comes from column c + r, modulo 4.
        std::array<std::uint32_t, 4> next{};
        for (std::size_t c = 0; c < 4; ++c)
            next[c] = tables.t[0][s[c] & 0xFF] ^ tables.t[1][s[(c + 1) % 4] >> 8 & 0xFF] ^
                      tables.t[2][s[(c + 2) % 4] >> 16 & 0xFF] ^ tables.t[3][s[(c + 3) % 4] >> 24] ^
                      rk[4 * round + c];
        s = next;
    }
    // The last round has no MixColumns, so it reads the plain S-box and the last four key words,
    // 56 to 59.
    for (std::size_t c = 0; c < 4; ++c) {
        const std::uint32_t w = std::uint32_t{tables.sbox[s[c] & 0xFF]} |
                                std::uint32_t{tables.sbox[s[(c + 1) % 4] >> 8 & 0xFF]} << 8 |
                                std::uint32_t{tables.sbox[s[(c + 2) % 4] >> 16 & 0xFF]} << 16 |
                                std::uint32_t{tables.sbox[s[(c + 3) % 4] >> 24]} << 24;
        Store(block.data() + 4 * c, w ^ rk[56 + c]);
    }
}

} // namespace timing
