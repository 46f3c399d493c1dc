// SP 800-90B 6.3.8: the lag prediction estimate, and its binary form in blocks of 64 steps.
#include "assess/EntropyAssessmentInternal.h"

#include <array>
#include <bit>
#include <vector>

namespace assessment_detail {

namespace {

// The scores of the lags whose prediction was right (those in right: bit d - 1 for lag d), in
// rising d as the standard's loop goes: a lag whose score reaches the best so far becomes the
// winner.
void CountLagsSeen(const std::array<std::uint64_t, 2>& right, std::array<std::uint32_t, 129>& score,
                   std::uint32_t& high, std::size_t& winner) {
    for (std::size_t half = 0; half < 2; ++half) {
        for (std::uint64_t bits = right[half]; bits != 0; bits &= bits - 1) {
            const std::size_t d = half * 64 + static_cast<std::size_t>(std::countr_zero(bits)) + 1;
            if (++score[d] >= high) {
                high = score[d];
                winner = d;
            }
        }
    }
}

// Binary data, from the 128th step on: half the lags are right at every step, but only those
// within a block's length of the best score can win during the block. So the steps go in blocks
// of 64: each lag's right predictions in the block as one word of bits (from the samples packed
// 64 to a word), the few lags close to the top followed step by step in rising order as the
// standard's loop goes, the others' scores moved on by a count of bits. Data whose lags stay
// level (a period) keeps many close to the top and costs about what a step-by-step count does.
void LagBinaryBlocks(TSamples s, std::size_t from, std::array<std::uint32_t, 129>& score,
                     std::uint32_t& high, std::size_t& winner, TPredictionTally& tally,
                     const TCancelCheck& cancel) {
    constexpr std::size_t depth = 128;
    const std::size_t n = s.size();
    // Bit j of word k is sample 64k + j; a spare word at the end for the reads that straddle.
    std::vector<std::uint64_t> packed(n / 64 + 2, 0);
    for (std::size_t i = 0; i < n; ++i)
        packed[i / 64] |= static_cast<std::uint64_t>(s[i] & 1u) << (i % 64);
    auto bitsAt = [&packed](std::size_t p) {
        const std::size_t word = p / 64, shift = p % 64;
        const std::uint64_t low = packed[word] >> shift;
        return shift == 0 ? low : low | (packed[word + 1] << (64 - shift));
    };
    std::array<std::uint64_t, depth + 1> right{};
    std::array<std::uint8_t, depth> close{};
    for (std::size_t i = from; i < n; i += 64) {
        cancel.Step(i - from);
        const std::size_t length = std::min<std::size_t>(64, n - i);
        const std::uint64_t inBlock =
            length == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
        const std::uint64_t here = bitsAt(i);
        std::size_t closeCount = 0;
        for (std::size_t d = 1; d <= depth; ++d) {
            right[d] = ~(here ^ bitsAt(i - d)) & inBlock;
            if (score[d] + length >= high)
                close[closeCount++] = static_cast<std::uint8_t>(d);
        }
        for (std::size_t t = 0; t < length; ++t) {
            // The winner always has the best score, so it is among the close ones.
            if ((right[winner] >> t) & 1u)
                tally.Hit();
            else
                tally.Miss();
            for (std::size_t c = 0; c < closeCount; ++c) {
                const std::size_t d = close[c];
                const auto hit = static_cast<std::uint32_t>((right[d] >> t) & 1u);
                score[d] += hit;
                const bool take = hit != 0 && score[d] >= high;
                high = take ? score[d] : high;
                winner = take ? d : winner;
            }
        }
        for (std::size_t d = 1, c = 0; d <= depth; ++d) {
            if (c < closeCount && close[c] == d)
                ++c;
            else
                score[d] += static_cast<std::uint32_t>(std::popcount(right[d]));
        }
    }
}

} // namespace

double Lag(TSamples s, int symbols, const TCancelCheck& cancel) {
    constexpr std::size_t depth = 128;
    const std::size_t n = s.size();
    std::array<std::uint32_t, depth + 1> score{};
    // Per value, the lags at which it was seen: bit d - 1 of the pair of words is set when
    // s[i - d] is that value. Only those lags' predictions are right, so only they are visited,
    // in rising order as the standard's loop over d does.
    std::vector<std::array<std::uint64_t, 2>> seen(static_cast<std::size_t>(symbols));
    std::size_t winner = 1;
    std::uint32_t high = 0;
    TPredictionTally tally;
    seen[s[0]][0] = 1;
    const std::size_t stepwise = symbols == 2 ? std::min(n, depth) : n;
    for (std::size_t i = 1; i < stepwise; ++i) {
        cancel.Step(i);
        const std::uint8_t x = s[i];
        // Until lag d has data the winner is lag 1, which always has.
        if (s[i - winner] == x)
            tally.Hit();
        else
            tally.Miss();
        CountLagsSeen(seen[x], score, high, winner);
        for (auto& lags : seen) {
            lags[1] = (lags[1] << 1) | (lags[0] >> 63);
            lags[0] <<= 1;
        }
        seen[x][0] |= 1;
    }
    if (stepwise < n)
        LagBinaryBlocks(s, stepwise, score, high, winner, tally, cancel);
    return PredictorEstimate(tally.Correct, static_cast<long>(n - 1), tally.LongestRun, symbols);
}

} // namespace assessment_detail
