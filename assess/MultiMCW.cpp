// SP 800-90B 6.3.7: the multi most common in window prediction estimate, and its binary form.
#include "assess/EntropyAssessmentInternal.h"

#include <array>
#include <vector>

namespace assessment_detail {

namespace {

constexpr std::array<std::size_t, 4> kMcwWindows{63, 255, 1023, 4095};

// Binary data: a window's mode follows from its count of ones alone (a tie goes to the value just
// entered, the most recent), so every step is the same few operations without a branch on the
// data, whose predictions are right at random.
double MultiMCWBinary(TSamples s, const TCancelCheck& cancel) {
    const std::size_t n = s.size();
    std::array<std::uint32_t, 4> ones{};
    std::array<std::uint32_t, 4> frequent{};
    std::array<long, 4> score{};
    std::size_t winner = 0;
    TPredictionTally tally;
    for (std::size_t i = 0; i < n; ++i) {
        cancel.Step(i);
        const std::uint32_t x = s[i] & 1u;
        if (i >= kMcwWindows[0]) {
            if (frequent[winner] == x)
                tally.Hit();
            else
                tally.Miss();
            for (std::size_t w = 0; w < 4; ++w) {
                // Branch-free on purpose: which window predicts right follows the data.
                const long right =
                    static_cast<long>(i >= kMcwWindows[w]) & static_cast<long>(frequent[w] == x);
                score[w] += right;
                const int leads =
                    static_cast<int>(right != 0) & static_cast<int>(score[w] >= score[winner]);
                winner = leads != 0 ? w : winner;
            }
        }
        for (std::size_t w = 0; w < 4; ++w) {
            const bool full = i >= kMcwWindows[w];
            const std::uint32_t gone = full ? s[i - kMcwWindows[w]] & 1u : 0u;
            ones[w] += x - gone;
            const auto total = static_cast<std::uint32_t>(full ? kMcwWindows[w] : i + 1);
            frequent[w] = (2 * ones[w] > total) | ((2 * ones[w] == total) & x);
        }
    }
    return PredictorEstimate(tally.Correct, static_cast<long>(n - kMcwWindows[0]), tally.LongestRun,
                             2);
}

} // namespace

double MultiMCW(TSamples s, int symbols, const TCancelCheck& cancel) {
    const std::array<std::size_t, 4>& windows = kMcwWindows;
    const std::size_t n = s.size();
    if (n < windows.back() + 1)
        return -1.0;
    if (symbols == 2)
        return MultiMCWBinary(s, cancel);
    const auto k = static_cast<std::size_t>(symbols);
    std::vector<std::uint32_t> counts(4 * k, 0);
    // The latest position of each value: a value present in a window was last seen inside it,
    // so it breaks ties between equally common values (the most recent wins).
    std::vector<std::size_t> latest(k, 0);
    std::array<std::uint8_t, 4> frequent{};
    std::array<long, 4> score{};
    std::size_t winner = 0;
    TPredictionTally tally;
    auto mode = [&](std::size_t w) {
        const std::uint32_t* c = &counts[w * k];
        std::size_t best = 0;
        for (std::size_t x = 1; x < k; ++x)
            if (c[x] > c[best] || (c[x] == c[best] && c[best] > 0 && latest[x] > latest[best]))
                best = x;
        frequent[w] = static_cast<std::uint8_t>(best);
    };
    for (std::size_t i = 0; i < n; ++i) {
        cancel.Step(i);
        const std::uint8_t x = s[i];
        if (i >= windows[0]) {
            if (frequent[winner] == x)
                tally.Hit();
            else
                tally.Miss();
            for (std::size_t w = 0; w < 4; ++w)
                if (i >= windows[w] && frequent[w] == x && ++score[w] >= score[winner])
                    winner = w;
        }
        latest[x] = i;
        for (std::size_t w = 0; w < 4; ++w) {
            std::uint32_t* c = &counts[w * k];
            ++c[x];
            bool lost = false;
            if (i >= windows[w]) {
                const std::uint8_t gone = s[i - windows[w]];
                --c[gone];
                lost = gone == frequent[w] && gone != x;
            }
            // Only the value that came in can overtake (it is the latest, so it wins ties), unless
            // the mode itself lost a count: then every value is looked at.
            if (lost)
                mode(w);
            else if (c[x] >= c[frequent[w]])
                frequent[w] = x;
        }
    }
    return PredictorEstimate(tally.Correct, static_cast<long>(n - windows[0]), tally.LongestRun,
                             symbols);
}

} // namespace assessment_detail
