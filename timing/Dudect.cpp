/*
 * Compares the timings of two input classes without storing them. SetPercentiles fixes cropping
 * thresholds from a first batch; then Add puts each timing into its class's raw sums, one bucket
 * between thresholds and, later in the run, the second-order moments. Tests turns these into
 * Welch's t for the raw, cropped and second-order data, and Largest picks the strongest, whose |t|
 * DudectVerdict can grade. The thresholds must be set before timings are added, since sums already
 * in a bucket cannot be sorted again.
 */
#include "timing/Dudect.h"

#include "timing/Statistics.h"

#include <algorithm>
#include <cmath>

namespace timing {

const char* VerdictName(TVerdict verdict) noexcept {
    switch (verdict) {
    case TVerdict::vNoLeakFound:
        return "no-leak-found";
    case TVerdict::vPossibleLeak:
        return "possible-leak";
    case TVerdict::vLeak:
        return "leak";
    }
    return "";
}

TVerdict DudectVerdict(double largestAbsT) noexcept {
    // The higher limit is tested first, and both comparisons are strict: a value equal to a limit
    // gets the milder verdict.
    if (largestAbsT > kLeakT)
        return TVerdict::vLeak;
    if (largestAbsT > kPossibleLeakT)
        return TVerdict::vPossibleLeak;
    return TVerdict::vNoLeakFound;
}

void TDudect::TSums::Add(std::uint64_t x) noexcept {
    ++n;
    sum += x;
    // The bound keeps the square within 64 bits; Add of TDudect drops larger readings before they
    // get here.
    const std::uint64_t square = x * x; // x < 2^32
    squaresLow += square;
    // Unsigned addition wraps, so a result smaller than what was just added means a carry into the
    // high word.
    squaresHigh += squaresLow < square ? 1 : 0;
}

void TDudect::TSums::Add(const TSums& other) noexcept {
    n += other.n;
    sum += other.sum;
    squaresLow += other.squaresLow;
    squaresHigh += other.squaresHigh + (squaresLow < other.squaresLow ? 1 : 0);
}

void TDudect::SetPercentiles(std::span<const std::uint64_t> firstBatch) {
    std::vector<std::uint64_t> sorted(firstBatch.begin(), firstBatch.end());
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < kPercentiles; ++i) {
        // The thresholds crowd towards the slow end. The last is at 1 - 2^-10, about 0.999, which
        // is position 1998 of 2000 sorted timings.
        const double which = 1 - std::pow(0.5, 10.0 * static_cast<double>(i + 1) / kPercentiles);
        const auto position = static_cast<std::size_t>(static_cast<double>(sorted.size()) * which);
        // With an empty batch the thresholds are all 0, so each timing lands in the last bucket
        // and the crops stay empty.
        fPercentiles[i] = sorted.empty() ? 0 : sorted[std::min(position, sorted.size() - 1)];
    }
    fHasPercentiles = true;
}

void TDudect::Add(std::uint64_t time, int cls) noexcept {
    if (time >> 32 != 0) {
        ++fDropped;
        return;
    }
    ++fCount;
    const auto c = static_cast<std::size_t>(cls & 1);
    fRaw[c].Add(time);
    // A timing equal to a threshold goes into the bucket above it. Timings at or above the last
    // threshold get the final bucket, which no crop includes.
    const auto bucket = static_cast<std::size_t>(
        std::upper_bound(fPercentiles.begin(), fPercentiles.end(), time) - fPercentiles.begin());
    fBuckets[bucket][c].Add(time);
    if (fRaw[0].n > kEnoughMeasurements) {
        // The mean already includes this timing, since fRaw was updated above, so its count is
        // never zero here.
        const double centred = static_cast<double>(time) -
                               static_cast<double>(fRaw[c].sum) / static_cast<double>(fRaw[c].n);
        const double x = centred * centred;
        TWelford& w = fSecondOrder[c];
        ++w.n;
        const double delta = x - w.mean;
        w.mean += delta / static_cast<double>(w.n);
        // Welford's update multiplies the distance from the old mean by the distance from the new
        // one, so the mean must be moved first.
        w.m2 += delta * (x - w.mean);
    }
}

TDudectTest TDudect::FromSums(std::string name, const std::array<TSums, 2>& sums) {
    TDudectTest test;
    test.name = std::move(name);
    test.n0 = sums[0].n;
    test.n1 = sums[1].n;
    if (test.n0 < 2 || test.n1 < 2)
        return test;
    double mean[2], var[2];
    for (std::size_t c = 0; c < 2; ++c) {
        const auto n = static_cast<long double>(sums[c].n);
        const long double squares =
            static_cast<long double>(sums[c].squaresHigh) * 18446744073709551616.0L +
            static_cast<long double>(sums[c].squaresLow);
        const long double m = static_cast<long double>(sums[c].sum) / n;
        mean[c] = static_cast<double>(m);
        // The sum of squares less mean times sum, over n - 1: for 1, 2, 3 that is (14 - 2 * 6) / 2
        // = 1. Long double limits the loss when two large numbers nearly cancel.
        var[c] =
            static_cast<double>((squares - m * static_cast<long double>(sums[c].sum)) / (n - 1));
    }
    test.meanDifference = mean[1] - mean[0];
    test.standardError =
        std::sqrt(var[0] / static_cast<double>(test.n0) + var[1] / static_cast<double>(test.n1));
    // Constant timings in both classes have no spread to divide by, so t and p keep their initial
    // values.
    if (test.standardError > 0) {
        const TWelch welch = WelchFromMoments(static_cast<double>(test.n0), mean[0], var[0],
                                              static_cast<double>(test.n1), mean[1], var[1]);
        test.t = welch.t;
        test.p = welch.p;
    }
    return test;
}

std::vector<TDudectTest> TDudect::Tests() const {
    std::vector<TDudectTest> tests;
    tests.reserve(kPercentiles + 2);
    tests.push_back(FromSums("raw", fRaw));
    std::array<TSums, 2> crop{};
    for (std::size_t i = 0; i < kPercentiles; ++i) {
        // The crops are cumulative: crop i + 1 is buckets 0 to i, so one pass over the buckets
        // serves them all.
        crop[0].Add(fBuckets[i][0]);
        crop[1].Add(fBuckets[i][1]);
        tests.push_back(FromSums("crop " + std::to_string(i + 1), crop));
    }
    TDudectTest second;
    second.name = "second order";
    second.n0 = fSecondOrder[0].n;
    second.n1 = fSecondOrder[1].n;
    if (second.n0 >= 2 && second.n1 >= 2) {
        const double v0 = fSecondOrder[0].m2 / static_cast<double>(second.n0 - 1);
        const double v1 = fSecondOrder[1].m2 / static_cast<double>(second.n1 - 1);
        second.meanDifference = fSecondOrder[1].mean - fSecondOrder[0].mean;
        second.standardError =
            std::sqrt(v0 / static_cast<double>(second.n0) + v1 / static_cast<double>(second.n1));
        if (second.standardError > 0) {
            const TWelch welch =
                WelchFromMoments(static_cast<double>(second.n0), fSecondOrder[0].mean, v0,
                                 static_cast<double>(second.n1), fSecondOrder[1].mean, v1);
            second.t = welch.t;
            second.p = welch.p;
        }
    }
    tests.push_back(second);
    return tests;
}

TDudectTest TDudect::Largest() const {
    const std::vector<TDudectTest> tests = Tests();
    // Starting from the raw test gives an answer even when no test has enough measurements; on a
    // tie the earlier test stays.
    const TDudectTest* best = &tests[0];
    for (const TDudectTest& test : tests) {
        if (test.n0 + test.n1 > kEnoughMeasurements && std::fabs(test.t) > std::fabs(best->t))
            best = &test;
    }
    return *best;
}

} // namespace timing
