// The predictors' binary forms, which keep their counts in words and tables, against the
// standard's steps written out plainly here (SP 800-90B 6.3.7 to 6.3.10, step by step, with maps
// for the dictionaries): on the same bits both must make the same predictions, so they give the
// same estimate to the last bit. The bits are chosen to reach what the fast forms treat apart:
// the first steps before every window or lag has data, Lag's blocks of 64 and a level run of lags,
// and the dictionaries' limits (MultiMMC's 100,000 entries, reached by order 16 only, and LZ78Y's
// 65,536).
#include "assess/EntropyAssessmentInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace assessment_detail;
using TBits = std::vector<std::uint8_t>;

const TCancelCheck kNoCancel{nullptr};

// The standard's last step, shared by all four: C correct predictions of N, and the longest run.
struct TPredictions {
    std::vector<bool> correct;
    double Estimate(int symbols) const {
        long c = 0, run = 0, longest = 0;
        for (const bool right : correct) {
            c += right;
            run = right ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return PredictorEstimate(c, static_cast<long>(correct.size()), longest, symbols);
    }
};

// s_i of the standard, which numbers the samples from 1.
std::uint8_t At(const TBits& s, std::size_t i) {
    return s[i - 1];
}

// s_a to s_b as a string, the dictionaries' key.
std::string Run(const TBits& s, std::size_t a, std::size_t b) {
    std::string key;
    for (std::size_t j = a; j <= b; ++j)
        key += static_cast<char>('0' + At(s, j));
    return key;
}

// 6.3.7, with w = (63, 255, 1023, 4095).
double MultiMcwSteps(const TBits& s) {
    const std::array<std::size_t, 4> w{63, 255, 1023, 4095};
    const std::size_t L = s.size();
    std::array<long, 4> scoreboard{};
    std::size_t winner = 0;
    TPredictions p;
    for (std::size_t i = w[0] + 1; i <= L; ++i) {
        // Step 3a: each window's most common value, a tie to the one seen most recently.
        std::array<int, 4> frequent{-1, -1, -1, -1};
        for (std::size_t j = 0; j < 4; ++j) {
            if (i <= w[j])
                continue;
            std::array<long, 2> count{};
            std::array<std::size_t, 2> last{};
            for (std::size_t k = i - w[j]; k <= i - 1; ++k) {
                ++count[At(s, k)];
                last[At(s, k)] = k;
            }
            frequent[j] = count[1] > count[0] || (count[1] == count[0] && last[1] > last[0]);
        }
        // Steps 3b, 3c.
        p.correct.push_back(frequent[winner] == At(s, i));
        // Step 3d.
        for (std::size_t j = 0; j < 4; ++j) {
            if (frequent[j] == At(s, i) && ++scoreboard[j] >= scoreboard[winner])
                winner = j;
        }
    }
    return p.Estimate(2);
}

// 6.3.8, with D = 128.
double LagSteps(const TBits& s) {
    constexpr std::size_t D = 128;
    const std::size_t L = s.size();
    std::array<long, D + 1> scoreboard{};
    std::size_t winner = 1;
    TPredictions p;
    for (std::size_t i = 2; i <= L; ++i) {
        // Steps 3a to 3c: lag d predicts s_{i-d}; the winner, lag 1 until another leads, has data.
        p.correct.push_back(At(s, i - winner) == At(s, i));
        // Step 3d.
        for (std::size_t d = 1; d <= D; ++d) {
            if (d < i && At(s, i - d) == At(s, i) && ++scoreboard[d] >= scoreboard[winner])
                winner = d;
        }
    }
    return p.Estimate(2);
}

// The value a dictionary's prefix most often came before, a tie to the larger value; -1 when the
// prefix is not in it.
int MostFollowing(const std::map<std::string, std::map<int, long>>& dictionary,
                  const std::string& prefix, long* count = nullptr) {
    const auto found = dictionary.find(prefix);
    if (found == dictionary.end())
        return -1;
    int best = -1;
    long most = 0;
    for (const auto& [y, c] : found->second) {
        if (c >= most) {
            best = y;
            most = c;
        }
    }
    if (count != nullptr)
        *count = most;
    return best;
}

// 6.3.9, with D = 16 and at most 100,000 entries a dictionary; full, when given, counts the
// dictionaries that reached it.
double MultiMmcSteps(const TBits& s, std::size_t* full = nullptr) {
    constexpr std::size_t D = 16;
    constexpr std::size_t kMaxEntries = 100000;
    const std::size_t L = s.size();
    std::array<std::map<std::string, std::map<int, long>>, D + 1> M;
    std::array<std::size_t, D + 1> entries{};
    std::array<long, D + 1> scoreboard{};
    std::size_t winner = 1;
    TPredictions p;
    for (std::size_t i = 3; i <= L; ++i) {
        // Step 3a: the transition that ended at s_{i-1}, at every order that has its prefix.
        for (std::size_t d = 1; d <= D; ++d) {
            if (d >= i - 1)
                break;
            const std::string prefix = Run(s, i - d - 1, i - 2);
            const int y = At(s, i - 1);
            const auto known = M[d].find(prefix);
            if (known != M[d].end() && known->second.count(y) != 0) {
                ++known->second[y];
            } else if (entries[d] < kMaxEntries) {
                M[d][prefix][y] = 1;
                ++entries[d];
            }
        }
        // Steps 3b to 3d.
        std::array<int, D + 1> subpredict{};
        for (std::size_t d = 1; d <= D; ++d)
            subpredict[d] = d < i ? MostFollowing(M[d], Run(s, i - d, i - 1)) : -1;
        p.correct.push_back(subpredict[winner] == At(s, i));
        // Step 3e.
        for (std::size_t d = 1; d <= D; ++d) {
            if (subpredict[d] == At(s, i) && ++scoreboard[d] >= scoreboard[winner])
                winner = d;
        }
    }
    if (full != nullptr)
        *full = static_cast<std::size_t>(std::count(entries.begin(), entries.end(), kMaxEntries));
    return p.Estimate(2);
}

// 6.3.10, with B = 16 and at most 65,536 entries in the one dictionary; full, when given, says
// whether it reached them.
double Lz78ySteps(const TBits& s, bool* full = nullptr) {
    constexpr std::size_t B = 16;
    constexpr std::size_t kMaxDictionary = 65536;
    const std::size_t L = s.size();
    std::map<std::string, std::map<int, long>> dictionary;
    std::size_t entries = 0;
    TPredictions p;
    for (std::size_t i = B + 2; i <= L; ++i) {
        // Step 3a.
        for (std::size_t j = B; j >= 1; --j) {
            const std::string prefix = Run(s, i - j - 1, i - 2);
            const int y = At(s, i - 1);
            auto known = dictionary.find(prefix);
            if ((known == dictionary.end() || known->second.count(y) == 0) &&
                entries < kMaxDictionary) {
                dictionary[prefix][y] = 0;
                ++entries;
                known = dictionary.find(prefix);
            }
            if (known != dictionary.end() && known->second.count(y) != 0)
                ++known->second[y];
        }
        // Step 3b: the longest prefix wins a tie of counts.
        long maxCount = 0;
        int prediction = -1;
        for (std::size_t j = B; j >= 1; --j) {
            long count = 0;
            const int y = MostFollowing(dictionary, Run(s, i - j, i - 1), &count);
            if (y >= 0 && count > maxCount) {
                prediction = y;
                maxCount = count;
            }
        }
        // Step 3c.
        p.correct.push_back(prediction == At(s, i));
    }
    if (full != nullptr)
        *full = entries == kMaxDictionary;
    return p.Estimate(2);
}

// Bits of a few kinds: a biased coin, a chain that keeps its last bit, and a period of 40 with
// one bit in fifty flipped, whose lags stay level.
TBits Coin(std::size_t n, double ones, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::bernoulli_distribution one(ones);
    TBits s(n);
    for (std::uint8_t& b : s)
        b = one(random);
    return s;
}

TBits Sticky(std::size_t n, double stay, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::bernoulli_distribution keep(stay);
    TBits s(n);
    for (std::size_t i = 1; i < n; ++i)
        s[i] = keep(random) ? s[i - 1] : 1 - s[i - 1];
    return s;
}

TBits Period(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    TBits s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<std::uint8_t>(((i % 40) < 17) ^ (random() % 50 == 0));
    return s;
}

struct TCase {
    const char* name;
    TBits bits;
};

std::vector<TCase> QuickCases() {
    return {{"coin 5000", Coin(5000, 0.5, 1)},
            {"biased 6000", Coin(6000, 0.8, 2)},
            {"sticky 8000", Sticky(8000, 0.75, 3)},
            {"period 7000", Period(7000, 4)},
            {"short 150", Coin(150, 0.5, 5)},
            {"just 4096", Coin(4096, 0.6, 6)},
            {"ones 300", TBits(300, 1)}};
}

TEST(PredictorTranscription, EachBinaryFormMakesTheStandardsPredictions) {
    for (const TCase& c : QuickCases()) {
        SCOPED_TRACE(c.name);
        if (c.bits.size() > 4095) {
            EXPECT_DOUBLE_EQ(MultiMCW(c.bits, 2, kNoCancel), MultiMcwSteps(c.bits));
        }
        EXPECT_DOUBLE_EQ(Lag(c.bits, 2, kNoCancel), LagSteps(c.bits));
        EXPECT_DOUBLE_EQ(MultiMMC(c.bits, 2, kNoCancel), MultiMmcSteps(c.bits));
        EXPECT_DOUBLE_EQ(LZ78Y(c.bits, 2, kNoCancel), Lz78ySteps(c.bits));
    }
}

// Long enough for the full dictionaries: 250,000 fair bits give order 16 of MultiMMC its 100,000
// entries after about 190,000, and LZ78Y its 65,536 long before.
TEST(PredictorTranscriptionSlow, TheDictionaryFormsPastTheirLimits) {
    const TBits bits = Coin(250000, 0.5, 7);
    std::size_t fullOrders = 0;
    bool fullDictionary = false;
    EXPECT_DOUBLE_EQ(MultiMMC(bits, 2, kNoCancel), MultiMmcSteps(bits, &fullOrders));
    EXPECT_DOUBLE_EQ(LZ78Y(bits, 2, kNoCancel), Lz78ySteps(bits, &fullDictionary));
    EXPECT_EQ(fullOrders, 1u) << "order 16, the only one with room for 100,000 pairs";
    EXPECT_TRUE(fullDictionary);
}

} // namespace
