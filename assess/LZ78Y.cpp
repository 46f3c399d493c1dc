// SP 800-90B 6.3.10: the LZ78Y prediction estimate, and its binary form.
#include "assess/EntropyAssessmentInternal.h"
#include "assess/StringTables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace assessment_detail {

namespace {

constexpr std::size_t kLzDepth = 16;
constexpr long kLzMaxDictionary = 65536;

// Binary data: every prefix of 1 to 16 bits has its own pair of counters, all lengths' in one
// table (length j's from 2^(j + 1) - 4 on), found from the last 16 bits kept in a word.
double LZ78YBinary(TSamples s, const TCancelCheck& cancel) {
    const std::size_t n = s.size();
    if (n < kLzDepth + 3)
        return -1.0;
    std::vector<std::uint32_t> counts(std::size_t{4} << kLzDepth, 0);
    auto prefix = [&counts](std::size_t j, std::uint32_t history) {
        return &counts[(std::size_t{2} << j) - 4 + ((history & ((1u << j) - 1)) << 1)];
    };
    long entries = 0;
    std::uint32_t history = 0; // bit j: the sample j + 1 steps back
    for (std::size_t j = 1; j <= kLzDepth; ++j) {
        history |= static_cast<std::uint32_t>(s[kLzDepth - j] & 1u) << (j - 1);
        prefix(j, history)[s[kLzDepth] & 1u] = 1;
        ++entries;
    }
    history = ((history << 1) | (s[kLzDepth] & 1u)) & 0xFFFFu;
    TPredictionTally tally;
    for (std::size_t i = kLzDepth + 1; i < n; ++i) {
        cancel.Step(i);
        const std::uint32_t next = s[i] & 1u;
        std::uint32_t best = 0, prediction = 2;
        for (std::size_t j = kLzDepth; j >= 1; --j)
            __builtin_prefetch(prefix(j, history));
        for (std::size_t j = kLzDepth; j >= 1; --j) {
            std::uint32_t* entry = prefix(j, history);
            const std::uint32_t guess = entry[0] > entry[1] ? 0 : 1;
            if (entry[guess] > 0) {
                // The longest prefix wins ties.
                if (entry[guess] > best) {
                    best = entry[guess];
                    prediction = guess;
                }
                ++entry[next];
            } else if (entries < kLzMaxDictionary) {
                entry[next] = 1;
                ++entries;
            }
        }
        history = ((history << 1) | next) & 0xFFFFu;
        if (prediction == next)
            tally.Hit();
        else
            tally.Miss();
    }
    return PredictorEstimate(tally.Correct, static_cast<long>(n - kLzDepth - 1), tally.LongestRun,
                             2);
}

} // namespace

double LZ78Y(TSamples s, int symbols, const TCancelCheck& cancel) {
    if (symbols == 2)
        return LZ78YBinary(s, cancel);
    const std::size_t n = s.size();
    if (n < kLzDepth + 2)
        return -1.0;
    std::vector<TPrefixDictionary> dictionaries;
    dictionaries.reserve(kLzDepth + 1);
    for (std::size_t j = 0; j <= kLzDepth; ++j)
        dictionaries.emplace_back(s, std::max<std::size_t>(j, 1), symbols);
    long entries = 0;
    {
        TStringKey key;
        for (std::size_t j = 1; j <= kLzDepth; ++j) {
            key.Prepend(s[kLzDepth - j], static_cast<std::size_t>(symbols));
            TStringTable::Slot& prefix = dictionaries[j].AddPrefix(key, kLzDepth);
            dictionaries[j].CountNext(prefix, key, kLzDepth, true);
            ++entries;
        }
    }
    // Once the dictionary is full it changes no more. Every prefix then has its shorter suffix
    // known too, except the few entered while the dictionary filled up (their suffix came too
    // late): the orphans. So the prefixes known at a step are those up to the first length not
    // known, and above it only an orphan's and those that follow on from it.
    struct TOrphan {
        std::size_t Length;
        std::size_t End;
    };
    constexpr std::size_t kMostOrphans = 8;
    std::vector<TOrphan> orphans;
    auto findOrphans = [&] {
        for (std::size_t j = 2; j <= kLzDepth && orphans.size() <= kMostOrphans; ++j) {
            dictionaries[j].ForEachPrefix([&](std::size_t end) {
                TStringKey suffix;
                for (std::size_t k = 1; k < j; ++k)
                    suffix.Prepend(s[end - k], static_cast<std::size_t>(symbols));
                if (!dictionaries[j - 1].FindPrefix(suffix, end))
                    orphans.push_back({j, end});
            });
        }
        return orphans.size() <= kMostOrphans;
    };
    bool closed = false, checked = false;
    TPredictionTally tally;
    std::array<TStringKey, kLzDepth + 1> keys{};
    std::array<TStringTable::Slot*, kLzDepth + 1> known{};
    for (std::size_t i = kLzDepth + 1; i < n; ++i) {
        cancel.Step(i);
        const std::uint8_t next = s[i];
        if (!checked && entries >= kLzMaxDictionary) {
            checked = true;
            closed = findOrphans();
        }
        std::uint32_t best = 0;
        int prediction = -1;
        if (closed) {
            known.fill(nullptr);
            // The known lengths from `from` up to the first one not known.
            auto run = [&](std::size_t from) {
                TStringKey key;
                for (std::size_t k = 1; k < from; ++k)
                    key.Prepend(s[i - k], static_cast<std::size_t>(symbols));
                for (std::size_t j = from; j <= kLzDepth; ++j) {
                    key.Prepend(s[i - j], static_cast<std::size_t>(symbols));
                    TStringTable::Slot* prefix = dictionaries[j].FindPrefix(key, i);
                    if (!prefix)
                        return j;
                    keys[j] = key;
                    known[j] = prefix;
                }
                return kLzDepth + 1;
            };
            const std::size_t missing = run(1);
            for (const TOrphan& orphan : orphans) {
                const std::size_t j = orphan.Length;
                if (j > missing && !known[j] &&
                    std::memcmp(s.data() + i - j, s.data() + orphan.End - j, j) == 0)
                    run(j);
            }
            for (std::size_t j = kLzDepth; j >= 1; --j) {
                if (!known[j])
                    continue;
                if (known[j]->Count > best) {
                    best = known[j]->Count;
                    prediction = known[j]->Value();
                }
                dictionaries[j].CountNext(*known[j], keys[j], i, true);
            }
        } else {
            TStringKey key;
            for (std::size_t j = 1; j <= kLzDepth; ++j) {
                key.Prepend(s[i - j], static_cast<std::size_t>(symbols));
                keys[j] = key;
                dictionaries[j].Prefetch(key, next);
            }
            for (std::size_t j = kLzDepth; j >= 1; --j) {
                TPrefixDictionary& dict = dictionaries[j];
                if (TStringTable::Slot* prefix = dict.FindPrefix(keys[j], i)) {
                    if (prefix->Count > best) {
                        best = prefix->Count;
                        prediction = prefix->Value();
                    }
                    dict.CountNext(*prefix, keys[j], i, true);
                } else if (entries < kLzMaxDictionary) {
                    TStringTable::Slot& entry = dict.AddPrefix(keys[j], i);
                    dict.CountNext(entry, keys[j], i, true);
                    ++entries;
                }
            }
        }
        if (prediction == next)
            tally.Hit();
        else
            tally.Miss();
    }
    return PredictorEstimate(tally.Correct, static_cast<long>(n - kLzDepth - 1), tally.LongestRun,
                             symbols);
}

} // namespace assessment_detail
