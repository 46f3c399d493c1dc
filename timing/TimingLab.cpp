/*
 * Runs one target from start to finish and turns the outcome into text, JSON or CSV. RunTimingLab
 * pins the thread, calibrates the clock, makes the target, steps a dudect or Marvin run to its end
 * and condenses it into a TTimingReport; the writers work from such a report, or in the CSV's case
 * from the raw timings. Units differ by method: dudect's statistics stay in clock ticks and are
 * multiplied by nsPerTick when written, while Marvin's analysis is fed nanoseconds and its figures
 * are written as they are.
 */
#include "timing/TimingLab.h"

#include "platform/observer.h"
#include "timing/Clock.h"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace timing {
namespace {

// JSON has no form for infinity or NaN, so both become null. The default keeps six significant
// digits; callers pass %.17g where a double must survive being read back exactly.
std::string Number(double value, const char* format = "%.6g") {
    if (!std::isfinite(value))
        return "null";
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Has no check for infinity or NaN, which printf spells out as words, so it serves the readable
// text and not bare JSON numbers.
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\""; // names and verdicts hold no quotes or backslashes
}

std::string IntervalJson(const TInterval& interval) {
    return "{\"estimate\":" + Number(interval.estimate) + ",\"low\":" + Number(interval.low) +
           ",\"high\":" + Number(interval.high) + "}";
}

// The largest-|t| test's difference of means in nanoseconds, and the difference it would have
// taken to reach 4.5.
double VisibleNs(const TTimingReport& report) {
    // As t is the difference divided by its standard error, the threshold times that error is the
    // smallest difference that would have reached it. With an error of 2 ticks and 0.5 ns a tick,
    // 4.5 * 2 * 0.5 gives 4.5 ns. It reads the first test, so the list must not be empty.
    return kPossibleLeakT * report.tests.front().standardError * report.nsPerTick;
}

} // namespace

// Returns 0 when no point in the history exceeded the threshold; callers take 0 as "never" and
// leave the line out or write null.
std::uint64_t FirstOverLeak(const TTimingReport& report) {
    for (const TProgressPoint& point : report.history)
        if (point.largestAbsT > kLeakT)
            return point.measurements;
    return 0;
}

std::string GroupedCount(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Working from the right keeps the positions still to come valid: 1234567 becomes 1234,567 at
    // index 4 and 1,234,567 at index 1. The index is signed because it drops below zero, and three
    // digits or fewer get no comma.
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), ",");
    return digits;
}

std::string MeasurementsText(std::uint64_t measurements, std::size_t callsPerMeasurement) {
    std::string text = GroupedCount(measurements) + " measurements";
    if (callsPerMeasurement > 1)
        text += " of " + std::to_string(callsPerMeasurement) + " calls each";
    return text;
}

namespace {

// What every report says of its run.
template <class TRun> TTimingReport ReportOf(const TRun& run, TMethod method, double nsPerTick) {
    // Fills only what both methods share. The statistics and the verdict are added by DudectReport
    // or MarvinReport, and the core by RunTimingLab.
    TTimingReport report;
    report.target = run.Target().Kind();
    report.method = method;
    report.measurements = run.Measured();
    report.callsPerMeasurement = run.CallsPerMeasurement();
    report.seed = run.Settings().seed;
    report.nsPerTick = nsPerTick;
    report.classNames = run.Target().ClassNames();
    report.timings = run.Timings();
    return report;
}

} // namespace

TTimingReport DudectReport(const TDudectRun& run, double nsPerTick) {
    TTimingReport report = ReportOf(run, TMethod::mDudect, nsPerTick);
    report.tests = run.Statistics().Tests();
    report.largest = run.Statistics().Largest();
    report.history = run.History();
    // The sign of t only tells which class was slower, so the verdict is taken on its size.
    report.verdict = DudectVerdict(std::fabs(report.largest.t));
    return report;
}

TTimingReport MarvinReport(const TMarvinRun& run, double nsPerTick) {
    TTimingReport report = ReportOf(run, TMethod::mMarvin, nsPerTick);
    // Converting before the analysis means that intervals and the smallest visible difference come
    // out in nanoseconds and must not be multiplied by nsPerTick again.
    report.marvin = AnalyseMarvin(ToNanoseconds(run.Timings(), nsPerTick), report.classNames,
                                  run.Settings().resamples, run.Settings().seed);
    report.verdict = report.marvin.verdict;
    return report;
}

TTimingReport RunTimingLab(TTargetKind target, const TRunSettings& settings,
                           const std::function<void(std::uint64_t)>& progress) {
    // Pinning comes first, so that the calibration and the measurements both happen after it.
    const int core = PinThisThreadToOneCore();
    const double nsPerTick = NanosecondsPerTick();
    const auto subject = MakeTarget(target, settings.seed);
    // Thousands of decryptions a second are counted by the call observer, not recorded.
    const platform::TCallCountScope counted;
    TTimingReport report;
    if (MethodOf(target) == TMethod::mDudect) {
        TDudectRun run(*subject, settings);
        // The callback is optional, and it is not called for the last Step, the one that returns
        // false.
        while (run.Step())
            if (progress)
                progress(run.Measured());
        report = DudectReport(run, nsPerTick);
    } else {
        TMarvinRun run(*subject, settings);
        while (run.Step())
            if (progress)
                progress(run.Measured());
        report = MarvinReport(run, nsPerTick);
    }
    // Set last because the report functions each return a new report, which replaces the one
    // declared above.
    report.core = core;
    return report;
}

std::string VerdictLine(const TTimingReport& report) {
    const std::string count = MeasurementsText(report.measurements, report.callsPerMeasurement);
    if (report.method == TMethod::mDudect) {
        const double t = std::fabs(report.largest.t);
        if (report.verdict == TVerdict::vNoLeakFound)
            return "no difference larger than " + Fixed(VisibleNs(report), 2) + " ns found in " +
                   count;
        // The limits 10 and 4.5 are written out as text here, so they have to be changed together
        // with kLeakT and kPossibleLeakT. The difference of means is for a whole measurement: at 8
        // calls each, 16 ns means 2 ns a call.
        return std::string(report.verdict == TVerdict::vLeak ? "leak" : "possible leak") +
               ": |t| = " + Fixed(t, 1) + " (" + report.largest.name + ") > " +
               (report.verdict == TVerdict::vLeak ? "10" : "4.5") + " in " + count +
               "; the classes' means differ by " +
               Fixed(std::fabs(report.largest.meanDifference) * report.nsPerTick, 2) + " ns";
    }
    const TMarvinAnalysis& m = report.marvin;
    if (report.verdict == TVerdict::vNoLeakFound)
        return "no difference larger than " + Fixed(m.smallestVisibleNs, 1) + " ns found in " +
               count;
    // The class whose median difference lies farthest from 0.
    const TMarvinClass* farthest = nullptr;
    // On a tie the earlier class stays. The pointer remains null only when there are no classes,
    // and the sentence then ends after the count.
    for (const TMarvinClass& c : m.classes)
        if (farthest == nullptr ||
            std::fabs(c.median.estimate) > std::fabs(farthest->median.estimate))
            farthest = &c;
    std::string line = std::string(report.verdict == TVerdict::vLeak ? "leak" : "possible leak") +
                       ": the classes' times differ (Friedman p = " + Number(m.friedman.p, "%.2g") +
                       ") in " + count;
    // The estimate is printed without its sign, which the words "less" or "more" carry, but the
    // interval keeps its signs: -12.5 with bounds -14 and -11 reads "12.5 ns less than" and "-14.0
    // to -11.0 ns".
    if (farthest != nullptr)
        line += "; " + farthest->name + " takes " + Fixed(std::fabs(farthest->median.estimate), 1) +
                (farthest->median.estimate < 0 ? " ns less than " : " ns more than ") +
                report.classNames[0] + " (median difference, 95 % interval " +
                Fixed(farthest->median.low, 1) + " to " + Fixed(farthest->median.high, 1) + " ns)";
    return line;
}

std::string ReportSummary(const TTimingReport& report) {
    std::string text = std::string(TargetName(report.target)) + " (" + MethodName(report.method) +
                       "): " + VerdictLine(report) + "\n";
    text += "clock: " + std::string(ClockUnit()) + ", " + Fixed(report.nsPerTick, 4) +
            " ns a tick; core " +
            (report.core < 0 ? std::string("not pinned") : std::to_string(report.core)) + "\n";
    if (report.callsPerMeasurement > 1)
        text += "each measurement times " + std::to_string(report.callsPerMeasurement) +
                " consecutive calls on inputs of one class; the t-tests compare those times\n";
    if (report.method == TMethod::mDudect) {
        if (const std::uint64_t over = FirstOverLeak(report))
            text += "  |t| first above 10 after " + GroupedCount(over) + " measurements\n";
        // The first and last tests are the raw and the second-order one. The largest is a separate
        // copy, so it is compared by name, to avoid showing the same test twice.
        std::vector<const TDudectTest*> shown{&report.tests.front(), &report.tests.back()};
        if (report.largest.name != "raw" && report.largest.name != "second order")
            shown.push_back(&report.largest);
        for (const TDudectTest* test : shown)
            text += "  " + test->name + ": t = " + Fixed(test->t, 2) + " (" +
                    GroupedCount(test->n0) + " fixed, " + GroupedCount(test->n1) + " random)\n";
        return text;
    }
    const TMarvinAnalysis& m = report.marvin;
    text += "  Friedman: chi2 = " + Number(m.friedman.statistic) +
            ", p = " + Number(m.friedman.p, "%.3g") + " over " + GroupedCount(m.tuples) +
            " tuples\n";
    text += "  class against " + report.classNames[0] +
            ": sign test p, Wilcoxon p, median difference [95 % interval], trimmed mean "
            "[95 % interval] (ns)\n";
    // The p-values use significant digits rather than fixed decimals, as a very small one would
    // otherwise be shown as zero.
    for (const TMarvinClass& c : m.classes)
        text += "  " + c.name + ": " + Number(c.sign.p, "%.3g") + ", " +
                Number(c.wilcoxon.p, "%.3g") + ", " + Fixed(c.median.estimate, 1) + " [" +
                Fixed(c.median.low, 1) + ", " + Fixed(c.median.high, 1) + "], " +
                Fixed(c.trimmedMean.estimate, 1) + " [" + Fixed(c.trimmedMean.low, 1) + ", " +
                Fixed(c.trimmedMean.high, 1) + "]\n";
    return text;
}

// The JSON is put together by hand and Quoted escapes nothing, so every name and verdict text that
// gets here has to stay free of quotes, backslashes and line breaks. The result is one object on
// one line, closed by a newline.
std::string ReportJson(const TTimingReport& report) {
    std::string json = "{\"target\":" + Quoted(TargetName(report.target)) +
                       ",\"method\":" + Quoted(MethodName(report.method)) +
                       ",\"measurements\":" + std::to_string(report.measurements) +
                       ",\"calls_per_measurement\":" + std::to_string(report.callsPerMeasurement) +
                       ",\"seed\":" + std::to_string(report.seed) +
                       ",\"clock\":" + Quoted(ClockUnit()) +
                       ",\"ns_per_tick\":" + Number(report.nsPerTick);
    // Shared by the three dudect entries, so they have the same fields; the mean difference is
    // turned from ticks into nanoseconds here.
    const auto test = [&](const TDudectTest& t) {
        return "{\"name\":" + Quoted(t.name) + ",\"t\":" + Number(t.t) +
               ",\"p\":" + Number(t.p, "%.17g") + ",\"n_fixed\":" + std::to_string(t.n0) +
               ",\"n_random\":" + std::to_string(t.n1) +
               ",\"mean_difference_ns\":" + Number(t.meanDifference * report.nsPerTick) + "}";
    };
    if (report.method == TMethod::mDudect) {
        const std::uint64_t over = FirstOverLeak(report);
        // A count of 0 means the limit was never passed and is written as null, so that a reader
        // does not take it for a position in the run.
        json += ",\"first_over_10\":" + (over == 0 ? std::string("null") : std::to_string(over));
        json += ",\"raw\":" + test(report.tests.front());
        json += ",\"second_order\":" + test(report.tests.back());
        json += ",\"largest\":" + test(report.largest);
    } else {
        const TMarvinAnalysis& m = report.marvin;
        json += ",\"tuples\":" + std::to_string(m.tuples) +
                ",\"baseline\":" + Quoted(report.classNames[0]) +
                ",\"friedman\":{\"statistic\":" + Number(m.friedman.statistic, "%.17g") +
                ",\"p\":" + Number(m.friedman.p, "%.17g") + "},\"classes\":[";
        for (std::size_t i = 0; i < m.classes.size(); ++i) {
            const TMarvinClass& c = m.classes[i];
            // The comma goes before each element but the first, which keeps the array valid for
            // one class or none.
            json += std::string(i == 0 ? "" : ",") + "{\"name\":" + Quoted(c.name) +
                    ",\"sign_test\":{\"positive\":" + std::to_string(c.sign.positive) +
                    ",\"negative\":" + std::to_string(c.sign.negative) +
                    ",\"p\":" + Number(c.sign.p, "%.17g") +
                    "},\"wilcoxon\":{\"statistic\":" + Number(c.wilcoxon.statistic, "%.17g") +
                    ",\"p\":" + Number(c.wilcoxon.p, "%.17g") +
                    "},\"median_ns\":" + IntervalJson(c.median) +
                    ",\"trimmed_mean_ns\":" + IntervalJson(c.trimmedMean) + "}";
        }
        json += "],\"smallest_visible_ns\":" + Number(m.smallestVisibleNs);
    }
    json += ",\"verdict\":" + Quoted(VerdictName(report.verdict)) +
            ",\"summary\":" + Quoted(VerdictLine(report)) + "}\n";
    return json;
}

// Writes one column per class and one row per measurement index, in seconds. Names are not
// escaped, so they must hold no commas, and there must be as many names as columns of timings for
// the header to fit.
void WriteTimingsCsv(std::ostream& out, const std::vector<std::string>& classNames,
                     const std::vector<std::vector<std::uint64_t>>& timings, double nsPerTick) {
    for (std::size_t c = 0; c < classNames.size(); ++c)
        out << (c == 0 ? "" : ",") << classNames[c];
    out << "\n";
    std::size_t rows = timings.empty() ? 0 : timings[0].size();
    // The shortest column sets the number of rows, so each row is complete; surplus timings of
    // longer columns are left out.
    for (const auto& column : timings)
        rows = std::min(rows, column.size());
    char value[32];
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < timings.size(); ++c) {
            // Ticks become nanoseconds and then seconds: 3000 ticks at 0.5 ns are 1500 ns, written
            // as 1.500000000e-06.
            std::snprintf(value, sizeof value, "%.9e",
                          static_cast<double>(timings[c][r]) * nsPerTick * 1e-9);
            out << (c == 0 ? "" : ",") << value;
        }
        out << "\n";
    }
}

} // namespace timing
