// SP 800-90B 6.3.9: the multi Markov model with counting prediction estimate, and its binary
// form.
#include "assess/EntropyAssessmentInternal.h"
#include "assess/StringTables.h"

#include <algorithm>
#include <array>
#include <vector>

namespace assessment_detail {

namespace {

constexpr std::size_t kMmcDepth = 16;
constexpr long kMmcMaxEntries = 100000;

// Binary data: every prefix of up to 16 bits has its own pair of counters, all orders' in one
// table (order d's from 4 (2^d - 1) on), found from the last 16 bits kept in a word.
double MultiMMCBinary(TSamples s, const TCancelCheck& cancel) {
    const std::size_t n = s.size();
    std::vector<std::uint32_t> counts(std::size_t{4} << kMmcDepth, 0);
    auto order = [&counts](std::size_t d, std::uint32_t history) {
        return &counts[4 * ((std::size_t{1} << d) - 1) + ((history & ((2u << d) - 1)) << 1)];
    };
    std::array<long, kMmcDepth> entries{};
    std::array<long, kMmcDepth> score{};
    std::size_t winner = 0;
    TPredictionTally tally;
    std::uint32_t pattern = 0;
    for (std::size_t d = 0; d < kMmcDepth && d + 2 < n; ++d) {
        pattern = (pattern << 1) | (s[d] & 1u);
        order(d, pattern)[s[d + 1] & 1u] = 1;
        entries[d] = 1;
    }
    // Bit j is the sample j + 1 steps back.
    std::uint32_t history = ((s[0] & 1u) << 1) | (s[1] & 1u);
    // Written without branches on the predictions, which are right at random: on bits the
    // mispredicted branches, not the counting, would cost the time.
    for (std::size_t i = 2; i < n; ++i) {
        cancel.Step(i);
        const std::size_t previousWinner = winner;
        const std::uint32_t next = s[i] & 1u;
        unsigned winnerFound = 0, winnerHit = 0;
        const std::size_t depth = std::min(kMmcDepth, i - 1);
        // Every order's counters are known from the last 16 bits: their loads can all start now.
        for (std::size_t d = 0; d < depth; ++d)
            __builtin_prefetch(order(d, history));
        std::size_t d = 0;
        for (; d < depth; ++d) {
            std::uint32_t* entry = order(d, history);
            const std::uint32_t prediction = entry[0] > entry[1] ? 0 : 1;
            // A prefix not found ends the search: the longer ones are not looked for.
            if (entry[prediction] == 0)
                break;
            const unsigned hit = prediction == next;
            score[d] += hit;
            winner = (hit & (score[d] >= score[winner])) ? d : winner;
            const unsigned isWinner = d == previousWinner;
            winnerFound |= isWinner;
            winnerHit |= isWinner & hit;
            if (entry[next] != 0) {
                ++entry[next];
            } else if (entries[d] < kMmcMaxEntries) {
                entry[next] = 1;
                ++entries[d];
            }
        }
        for (; d < depth; ++d) {
            if (entries[d] < kMmcMaxEntries) {
                // As the reference tool's bit-string dictionary does: the pair is set to one.
                order(d, history)[next] = 1;
                ++entries[d];
            }
        }
        history = (history << 1) | next;
        if (winnerHit)
            tally.Hit();
        else if (winnerFound)
            tally.Miss();
    }
    return PredictorEstimate(tally.Correct, static_cast<long>(n - 2), tally.LongestRun, 2);
}

} // namespace

double MultiMMC(TSamples s, int symbols, const TCancelCheck& cancel) {
    if (symbols == 2)
        return MultiMMCBinary(s, cancel);
    const std::size_t n = s.size();
    if (n < 3)
        return -1.0;
    std::vector<TPrefixDictionary> dictionaries;
    dictionaries.reserve(kMmcDepth);
    for (std::size_t d = 0; d < kMmcDepth; ++d)
        dictionaries.emplace_back(s, d + 1, symbols, std::min<std::size_t>(kMmcMaxEntries, n));
    std::array<long, kMmcDepth> entries{};
    std::array<long, kMmcDepth> score{};
    std::array<bool, kMmcDepth> unsure{};
    std::array<TStringKey, kMmcDepth> keys{};
    std::size_t reached = kMmcDepth;
    std::size_t winner = 0;
    TPredictionTally tally;
    // Every prefix of the first samples followed by its next value: the start the step below
    // cannot make, as it needs the value after the prefix.
    for (std::size_t d = 0; d < kMmcDepth && d < n - 2; ++d) {
        const std::size_t end = d + 1;
        TPrefixDictionary& dict = dictionaries[d];
        TStringKey key;
        for (std::size_t j = 0; j <= d; ++j)
            key.Prepend(s[end - 1 - j], static_cast<std::size_t>(symbols));
        dict.CountNext(dict.AddPrefix(key, end), key, end, true);
        entries[d] = 1;
    }
    for (std::size_t i = 2; i < n; ++i) {
        cancel.Step(i);
        const std::size_t previousWinner = winner;
        const std::uint8_t next = s[i];
        bool found = false;
        TStringTable::Slot* prefix = nullptr;
        bool doubtful = false;
        // The orders this step will touch: those still taking entries, and those up to one past
        // the longest prefix found last time.
        const std::size_t orders = std::min(kMmcDepth, i - 1);
        {
            TStringKey ahead;
            for (std::size_t d = 0; d < orders; ++d) {
                ahead.Prepend(s[i - d - 1], static_cast<std::size_t>(symbols));
                keys[d] = ahead;
                if (d <= reached + 1 || entries[d] < kMmcMaxEntries)
                    dictionaries[d].Prefetch(ahead, next);
            }
        }
        reached = 0;
        for (std::size_t d = 0; d < orders; ++d) {
            doubtful |= unsure[d];
            const TStringKey& key = keys[d];
            TPrefixDictionary& dict = dictionaries[d];
            if (d == 0 || found) {
                prefix = dict.FindPrefix(key, i);
                found = prefix != nullptr;
                if (found)
                    reached = d;
            }
            if (found) {
                if (prefix->Value() == next) {
                    if (++score[d] >= score[winner])
                        winner = d;
                    if (d == previousWinner)
                        tally.Hit();
                } else if (d == previousWinner) {
                    tally.Miss();
                }
                if (dict.CountNext(*prefix, key, i, entries[d] < kMmcMaxEntries))
                    ++entries[d];
            } else if (entries[d] < kMmcMaxEntries) {
                // A prefix looked for in vain at a shorter length is new: every prefix is entered
                // with its shorter suffix, except while the shorter dictionary is full. Once a
                // prefix was entered then, a longer one may be known already, and it is then
                // looked for and counted on, as the reference tool does.
                if (!doubtful) {
                    dict.AddNew(key, i);
                } else {
                    TStringTable::Slot* known = dict.FindPrefix(key, i);
                    TStringTable::Slot& entry = known ? *known : dict.AddPrefix(key, i);
                    dict.CountNext(entry, key, i, true);
                }
                if (d > 0 && entries[d - 1] >= kMmcMaxEntries)
                    unsure[d] = true;
                ++entries[d];
            }
        }
    }
    return PredictorEstimate(tally.Correct, static_cast<long>(n - 2), tally.LongestRun, symbols);
}

} // namespace assessment_detail
