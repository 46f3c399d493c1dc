// The two measuring loops. dudect's draws the class of every measurement at random; Marvin's
// measures tuples of one measurement of each class in a random order. Both prepare a batch's
// inputs before its clock readings start and take the readings with nothing but the operation
// between them; a caller runs them a batch at a time (Step), so that a window can show progress,
// pause and stop between batches.
#pragma once

#include "timing/Dudect.h"
#include "timing/Statistics.h"
#include "timing/Targets.h"

#include <cstdint>
#include <string>
#include <vector>

namespace timing {

// dudect prepares the inputs of this many calls at a time, then times them: few enough that they
// stay in the first caches.
inline constexpr std::size_t kPreparedCalls = 4096;

struct TRunSettings {
    // dudect: measurements counted in the statistics (a first batch of warm-up comes on top), each
    // the time of CallsPerMeasurement consecutive calls on inputs of one class.
    // Marvin's: timed operations, rounded down to whole tuples (at least 2 tuples).
    std::uint64_t measurements = 1000000;
    std::uint64_t seed = 1;
    std::size_t batch = 10000;    // dudect's measurements a batch
    std::size_t tupleBatch = 100; // Marvin's tuples a batch
    bool keepTimings = false;     // dudect keeps every timing only for an export
    std::size_t resamples = 1000; // Marvin's bootstrap
};

// One point of the largest |t| against the measurements so far.
struct TProgressPoint {
    std::uint64_t measurements = 0;
    double largestAbsT = 0;
};

class TDudectRun {
public:
    TDudectRun(ITimingTarget& target, const TRunSettings& settings);
    // Measures the next batch; false, measuring nothing, once every measurement is made.
    bool Step();
    bool Done() const noexcept {
        return fDudect.Count() + fDudect.Dropped() >= fSettings.measurements;
    }
    std::uint64_t Measured() const noexcept { return fDudect.Count() + fDudect.Dropped(); }
    std::size_t CallsPerMeasurement() const noexcept { return fCalls; }
    const TDudect& Statistics() const noexcept { return fDudect; }
    const std::vector<TProgressPoint>& History() const noexcept { return fHistory; }
    // The timings of each class in the order measured (empty unless keepTimings).
    const std::vector<std::vector<std::uint64_t>>& Timings() const noexcept { return fTimings; }
    const TRunSettings& Settings() const noexcept { return fSettings; }
    const ITimingTarget& Target() const noexcept { return fTarget; }

private:
    void Measure(std::size_t count);

    ITimingTarget& fTarget;
    TRunSettings fSettings;
    std::size_t fCalls;
    std::size_t fPrepared; // measurements whose inputs are prepared at a time
    TRandom fRandom;
    TDudect fDudect;
    std::vector<std::uint8_t> fInputs;
    std::vector<std::uint8_t> fClasses;
    std::vector<std::uint64_t> fTimes;
    std::vector<TProgressPoint> fHistory;
    std::vector<std::vector<std::uint64_t>> fTimings;
};

class TMarvinRun {
public:
    TMarvinRun(ITimingTarget& target, const TRunSettings& settings);
    bool Step();
    bool Done() const noexcept { return Tuples() >= fTuples; }
    std::uint64_t Tuples() const noexcept { return fTimings.empty() ? 0 : fTimings[0].size(); }
    std::uint64_t TotalTuples() const noexcept { return fTuples; }
    std::uint64_t Measured() const noexcept { return Tuples() * fTimings.size(); }
    std::size_t CallsPerMeasurement() const noexcept { return 1; }
    // Each class's timings, one a tuple.
    const std::vector<std::vector<std::uint64_t>>& Timings() const noexcept { return fTimings; }
    const TRunSettings& Settings() const noexcept { return fSettings; }
    const ITimingTarget& Target() const noexcept { return fTarget; }

private:
    ITimingTarget& fTarget;
    TRunSettings fSettings;
    std::uint64_t fTuples;
    TRandom fRandom;
    std::vector<std::uint8_t> fInputs;
    std::vector<std::uint8_t> fOrder;
    std::vector<std::uint64_t> fTimes;
    std::vector<std::vector<std::uint64_t>> fTimings;
};

// Marvin's analysis of each class against class 0, on the differences within each tuple, in
// nanoseconds.
struct TMarvinClass {
    std::string name;
    TSignTest sign;
    TWilcoxon wilcoxon;
    TInterval median;      // of the differences
    TInterval trimmedMean; // of the differences, kTrimProportion cut from each end
};
struct TMarvinAnalysis {
    std::uint64_t tuples = 0;
    TFriedman friedman;
    std::vector<TMarvinClass> classes; // from class 1 on
    TVerdict verdict = TVerdict::vNoLeakFound;
    // The widest of the median intervals: the smallest difference the run could have seen.
    double smallestVisibleNs = 0;
};
// The Friedman p below which the classes differ (a leak) and the corrected p of a single class's
// sign or Wilcoxon test below which one may (a possible leak).
inline constexpr double kMarvinLeakP = 1e-5;
inline constexpr double kMarvinPossibleLeakP = 0.05;

TMarvinAnalysis AnalyseMarvin(const std::vector<std::vector<double>>& timingsNs,
                              const std::vector<std::string>& names, std::size_t resamples,
                              std::uint64_t seed);
// The timings in nanoseconds.
std::vector<std::vector<double>> ToNanoseconds(const std::vector<std::vector<std::uint64_t>>& ticks,
                                               double nsPerTick);

} // namespace timing
