/*
 * Measures a target's operation in batches and judges the differences between its input classes.
 * Each loop prepares a batch's inputs, times them through one shared routine and files every
 * timing under its class, so that preparation stays outside the clock readings. One loop feeds
 * running sums and, on its first step, spends a batch on setting thresholds; the other keeps whole
 * tuples, whose timings share an index across the classes. That pairing survives the conversion to
 * nanoseconds and is what the final analysis subtracts on.
 */
#include "timing/Harness.h"

#include "timing/Clock.h"

#include <algorithm>
#include <cmath>

namespace timing {
namespace {

// Times count measurements of calls consecutive operations each on the prepared inputs, with
// nothing but the operations between the two readings.
void TimeBatches(ITimingTarget& target, std::uint8_t* input, std::size_t count, std::size_t calls,
                 std::uint64_t* times) {
    // Read once before the loops, so that no call to InputSize falls between two clock readings.
    const std::size_t size = target.InputSize();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t start = ClockStart();
        // The input pointer runs on across measurements, so the buffer must hold count * calls
        // inputs back to back.
        for (std::size_t j = 0; j < calls; ++j, input += size)
            target.Run(input);
        times[i] = ClockStop() - start;
    }
}

} // namespace

// fPrepared divides by fCalls, which is why fCalls is declared first: 10 calls a measurement give
// 4096 / 10 = 409 measurements prepared at a time, and more than 4096 calls still give 1.
TDudectRun::TDudectRun(ITimingTarget& target, const TRunSettings& settings)
    : fTarget(target), fSettings(settings), fCalls(timing::CallsPerMeasurement(target.Kind())),
      fPrepared(std::max<std::size_t>(kPreparedCalls / fCalls, 1)),
      fRandom(settings.seed ^ 0x6475646563740000u) {
    // The first batch has to supply 100 percentiles, so a smaller batch is raised to 100.
    fSettings.batch = std::max<std::size_t>(fSettings.batch, 100);
    fInputs.resize(fPrepared * fCalls * target.InputSize());
    fClasses.resize(fSettings.batch);
    fTimes.resize(fSettings.batch);
    if (fSettings.keepTimings)
        fTimings.resize(2);
}

void TDudectRun::Measure(std::size_t count) {
    const std::size_t size = fTarget.InputSize();
    // With one call a measurement, a batch of 10000 goes in chunks of 4096, 4096 and 1808; each
    // chunk reuses fInputs from its start, while fClasses and fTimes fill up across the chunks.
    for (std::size_t done = 0; done < count; done += fPrepared) {
        const std::size_t n = std::min(fPrepared, count - done);
        for (std::size_t i = 0; i < n; ++i) {
            const auto cls = static_cast<std::uint8_t>(fRandom.Next() & 1);
            fClasses[done + i] = cls;
            fTarget.Prepare(cls, std::span(fInputs).subspan(i * fCalls * size, fCalls * size),
                            fRandom);
        }
        TimeBatches(fTarget, fInputs.data(), n, fCalls, fTimes.data() + done);
    }
}

bool TDudectRun::Step() {
    // The warm-up batch only sets the thresholds. It is never added to the statistics, so
    // Measured() is still 0 after it and the same call goes on to a counted batch.
    if (!fDudect.HasPercentiles()) {
        Measure(fSettings.batch);
        fDudect.SetPercentiles(std::span(fTimes).first(fSettings.batch));
    }
    if (Done())
        return false;
    // Done() was false, so the subtraction cannot wrap. Measured() includes dropped timings, hence
    // a run with drops still ends.
    const auto count = static_cast<std::size_t>(
        std::min<std::uint64_t>(fSettings.batch, fSettings.measurements - Measured()));
    Measure(count);
    for (std::size_t i = 0; i < count; ++i) {
        fDudect.Add(fTimes[i], fClasses[i]);
        if (fSettings.keepTimings)
            fTimings[fClasses[i]].push_back(fTimes[i]);
    }
    fHistory.push_back({Measured(), std::fabs(fDudect.Largest().t)});
    return true;
}

// The tuple count is fixed here: 1000000 operations on 3 classes make 333333 tuples. The target
// needs at least one class, and at most 256, as fOrder holds class numbers in bytes.
TMarvinRun::TMarvinRun(ITimingTarget& target, const TRunSettings& settings)
    : fTarget(target), fSettings(settings),
      fTuples(std::max<std::uint64_t>(settings.measurements / target.ClassNames().size(), 2)),
      fRandom(settings.seed ^ 0x6D617276696E0000u) {
    const std::size_t classes = target.ClassNames().size();
    fSettings.tupleBatch = std::max<std::size_t>(fSettings.tupleBatch, 1);
    fInputs.resize(fSettings.tupleBatch * classes * target.InputSize());
    fOrder.resize(fSettings.tupleBatch * classes);
    fTimes.resize(fSettings.tupleBatch * classes);
    fTimings.resize(classes);
}

bool TMarvinRun::Step() {
    if (Done())
        return false;
    const std::size_t classes = fTimings.size(), size = fTarget.InputSize();
    const auto tuples =
        static_cast<std::size_t>(std::min<std::uint64_t>(fSettings.tupleBatch, fTuples - Tuples()));
    const std::size_t count = tuples * classes;
    for (std::size_t t = 0; t < tuples; ++t) {
        std::uint8_t* order = fOrder.data() + t * classes;
        for (std::size_t c = 0; c < classes; ++c)
            order[c] = static_cast<std::uint8_t>(c);
        // A Fisher-Yates shuffle of each tuple on its own: every class occurs once a tuple, and
        // its place in it is random.
        for (std::size_t c = classes - 1; c > 0; --c)
            std::swap(order[c], order[fRandom.Below(c + 1)]);
    }
    for (std::size_t i = 0; i < count; ++i)
        fTarget.Prepare(fOrder[i], std::span(fInputs).subspan(i * size, size), fRandom);
    TimeBatches(fTarget, fInputs.data(), count, 1, fTimes.data());
    // Puts the timings back by class. Each class gains one a tuple, so index i means the same
    // tuple in every class; Tuples() and the paired differences rely on it.
    for (std::size_t i = 0; i < count; ++i)
        fTimings[fOrder[i]].push_back(fTimes[i]);
    return true;
}

std::vector<std::vector<double>> ToNanoseconds(const std::vector<std::vector<std::uint64_t>>& ticks,
                                               double nsPerTick) {
    std::vector<std::vector<double>> ns(ticks.size());
    for (std::size_t c = 0; c < ticks.size(); ++c) {
        ns[c].reserve(ticks[c].size());
        for (const std::uint64_t t : ticks[c])
            ns[c].push_back(static_cast<double>(t) * nsPerTick);
    }
    return ns;
}

// Needs a name for every class and timings of equal length. With two classes the Friedman test is
// skipped and its p stays 1, so the verdict can reach a possible leak at most.
TMarvinAnalysis AnalyseMarvin(const std::vector<std::vector<double>>& timingsNs,
                              const std::vector<std::string>& names, std::size_t resamples,
                              std::uint64_t seed) {
    TMarvinAnalysis analysis;
    analysis.tuples = timingsNs.empty() ? 0 : timingsNs[0].size();
    if (timingsNs.size() >= 3 && analysis.tuples > 0)
        analysis.friedman = FriedmanTest(timingsNs);
    bool possible = false;
    // Bonferroni's correction for one comparison per class after the first: 6 classes give 0.05 /
    // 5 = 0.01.
    const auto corrected = kMarvinPossibleLeakP / static_cast<double>(timingsNs.size() - 1);
    std::vector<double> differences(analysis.tuples);
    for (std::size_t c = 1; c < timingsNs.size(); ++c) {
        TMarvinClass result;
        result.name = names[c];
        for (std::size_t i = 0; i < analysis.tuples; ++i)
            differences[i] = timingsNs[c][i] - timingsNs[0][i];
        result.sign = SignTest(differences);
        result.wilcoxon = WilcoxonTest(differences);
        // BootstrapInterval works on a copy, so the statistic's reordering leaves differences
        // intact for the next call. The seed offsets give each class and statistic its own
        // resamples.
        result.median = BootstrapInterval(differences, MedianInPlace, resamples, seed + c);
        result.trimmedMean = BootstrapInterval(
            differences, [](std::span<double> v) { return TrimmedMeanInPlace(v, kTrimProportion); },
            resamples, seed + 1000 + c);
        // When every difference is zero the Wilcoxon p is NaN, which compares false and raises no
        // suspicion.
        possible = possible || result.sign.p < corrected || result.wilcoxon.p < corrected;
        analysis.smallestVisibleNs = std::max(analysis.smallestVisibleNs, result.median.Width());
        analysis.classes.push_back(std::move(result));
    }
    if (analysis.friedman.p < kMarvinLeakP)
        analysis.verdict = TVerdict::vLeak;
    else if (possible || analysis.friedman.p < kMarvinPossibleLeakP)
        analysis.verdict = TVerdict::vPossibleLeak;
    return analysis;
}

} // namespace timing
