// The timing lab without a window, for the command line and the benchmarks: a target measured to
// the end with its method, and what the run found as a sentence, a JSON line and tlsfuzzer's CSV.
#pragma once

#include "timing/Harness.h"

#include <functional>
#include <iosfwd>
#include <string>

namespace timing {

struct TTimingReport {
    TTargetKind target = TTargetKind::tkAesTable;
    TMethod method = TMethod::mDudect;
    std::uint64_t measurements = 0;      // timed measurements, the t-test's and Marvin's samples
    std::size_t callsPerMeasurement = 1; // the consecutive calls of one class each times
    std::uint64_t seed = 1;
    double nsPerTick = 1;
    int core = -1; // the core the run was pinned to, -1 when it was not
    // dudect's
    std::vector<TDudectTest> tests; // raw, crops, second order
    TDudectTest largest;
    std::vector<TProgressPoint> history;
    // Marvin's
    TMarvinAnalysis marvin;
    TVerdict verdict = TVerdict::vNoLeakFound;
    // Each class's timings in ticks, when kept (always for Marvin's, on request for dudect).
    std::vector<std::string> classNames;
    std::vector<std::vector<std::uint64_t>> timings;
};

// Measures the target to the end on the calling thread, pinned to its core where possible.
// progress, when given, is called after every batch with the measurements made so far.
TTimingReport RunTimingLab(TTargetKind target, const TRunSettings& settings,
                           const std::function<void(std::uint64_t)>& progress = {});

// The report of a finished dudect or Marvin run (the page's worker makes its own runs).
TTimingReport DudectReport(const TDudectRun& run, double nsPerTick);
TTimingReport MarvinReport(const TMarvinRun& run, double nsPerTick);

// The verdict as one line that says what it means: "leak: ...", "possible leak: ..." or "no
// difference larger than 2.1 ns found in 1,000,000 measurements" (with "of 128 calls each" where a
// measurement times more than one call).
std::string VerdictLine(const TTimingReport& report);
// A few lines for people: the verdict, then the figures behind it.
std::string ReportSummary(const TTimingReport& report);
// One JSON line with its line break.
std::string ReportJson(const TTimingReport& report);
// tlsfuzzer's timing.csv: a header of the class names, then one row a tuple (dudect: the i-th
// timing of each class, as far as every class has one), in seconds.
void WriteTimingsCsv(std::ostream& out, const std::vector<std::string>& classNames,
                     const std::vector<std::vector<std::uint64_t>>& timings, double nsPerTick);

// The measurements after which dudect's largest |t| was first above 10 (batch by batch), or 0.
std::uint64_t FirstOverLeak(const TTimingReport& report);

// "1,000,000 measurements", or "1,000,000 measurements of 128 calls each".
std::string MeasurementsText(std::uint64_t measurements, std::size_t callsPerMeasurement);

// 1234567 as "1,234,567".
std::string GroupedCount(std::uint64_t value);

} // namespace timing
