// dudect's leakage test (Reparaz, Balasch and Verbauwhede, "Dude, is my code constant time?",
// DATE 2017) on timings of two classes: Welch's t between them on every timing, on the timings
// below each of 100 percentiles of a first batch (the crops dudect makes), and on the squared
// distances from the class's mean (the second-order test). Online: a timing is folded into running
// sums and never kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace timing {

// Past these, the verdict is a possible leak and a leak.
inline constexpr double kPossibleLeakT = 4.5;
inline constexpr double kLeakT = 10.0;

enum class TVerdict : std::uint8_t { vNoLeakFound, vPossibleLeak, vLeak };
const char* VerdictName(TVerdict verdict) noexcept; // "no-leak-found", "possible-leak", "leak"

// One of dudect's tests: its t between class 0 and class 1 and what it was computed from.
struct TDudectTest {
    std::string name;          // "raw", "crop 1" to "crop 100", "second order"
    double t = 0, p = 1;       // Welch's t and its two-sided p
    double meanDifference = 0; // class 1's mean minus class 0's, in the timings' unit
    double standardError = 0;  // of that difference
    std::uint64_t n0 = 0, n1 = 0;
};

class TDudect {
public:
    static constexpr std::size_t kPercentiles = 100;
    // dudect's own: a test counts towards the largest |t| once it holds this many timings, and
    // the second-order test starts once class 0 holds this many.
    static constexpr std::uint64_t kEnoughMeasurements = 10000;

    // The crops' thresholds from the first batch (which dudect then throws away, as warm-up):
    // crop i keeps the timings below the batch's 1 - 0.5^(10 (i + 1) / 100) quantile.
    void SetPercentiles(std::span<const std::uint64_t> firstBatch);
    bool HasPercentiles() const noexcept { return fHasPercentiles; }
    std::span<const std::uint64_t, kPercentiles> Percentiles() const noexcept {
        return fPercentiles;
    }

    // Folds in one timing of class 0 or 1. Timings of 2^32 ticks or more (a second or more: the
    // machine was suspended) are counted as dropped and left out.
    void Add(std::uint64_t time, int cls) noexcept;

    std::uint64_t Count() const noexcept { return fCount; }
    std::uint64_t Dropped() const noexcept { return fDropped; }
    // Every test: raw, the 100 crops, second order.
    std::vector<TDudectTest> Tests() const;
    // The test with the largest |t| among those with enough timings (the raw one while none has).
    TDudectTest Largest() const;

private:
    struct TSums {
        std::uint64_t n = 0, sum = 0, squaresLow = 0, squaresHigh = 0;
        void Add(std::uint64_t x) noexcept;
        void Add(const TSums& other) noexcept;
    };
    struct TWelford {
        std::uint64_t n = 0;
        double mean = 0, m2 = 0;
    };
    static TDudectTest FromSums(std::string name, const std::array<TSums, 2>& sums);

    std::array<std::uint64_t, kPercentiles> fPercentiles{};
    bool fHasPercentiles = false;
    // fBuckets[j] holds the timings first kept by crop j (below threshold j, not below j - 1);
    // the last holds those above every threshold. Crop i is the sum of buckets 0 to i.
    std::array<std::array<TSums, 2>, kPercentiles + 1> fBuckets{};
    std::array<TSums, 2> fRaw{};
    std::array<TWelford, 2> fSecondOrder{};
    std::uint64_t fCount = 0, fDropped = 0;
};

// The verdict for the largest |t| of a run.
TVerdict DudectVerdict(double largestAbsT) noexcept;

} // namespace timing
