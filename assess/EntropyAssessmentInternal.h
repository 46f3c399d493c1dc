// The estimators of EntropyAssessment.h one by one, with the numeric helpers they share, laid out
// as SP 800-90B's section 6.3 is: one estimator (or family) a source file, each named by the
// standard's title. Only the assessment, its tests and its benchmarks use them. Samples are
// numbered 0 to symbols - 1; an estimate is in bits a sample, negative where it cannot run.
#pragma once

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace assessment_detail {

using TSamples = std::span<const std::uint8_t>;

// Thrown out of an estimator once the caller's cancel flag is seen.
struct TCancelled {};

// Reads the caller's flag every 2^16 steps of a long loop.
class TCancelCheck {
public:
    explicit TCancelCheck(const std::atomic<bool>* flag) : fFlag(flag) {}
    void Now() const {
        if (fFlag && fFlag->load(std::memory_order_relaxed))
            throw TCancelled{};
    }
    void Step(std::size_t i) const {
        if ((i & 0xFFFF) == 0)
            Now();
    }

private:
    const std::atomic<bool>* fFlag;
};

// The standard's Z_alpha, the upper 99.5 % point of the standard normal distribution, as the
// reference tool writes it in each precision. Its double is a unit in the last place above the
// long double's rounding; the estimates keep both so as to match the tool to the last bit. The
// t-tuple and longest-repeated-substring estimates work in long double, as the tool's do, since
// their probabilities are tiny powers.
template <class Real> inline constexpr Real kZAlpha = 2.5758293035489008;
template <> inline constexpr long double kZAlpha<long double> = 2.575829303548900384158L;

// p plus its 99 % upper confidence margin from n observations, at most 1.
template <class Real> Real UpperBound(Real p, Real n) {
    return std::min(Real(1), p + kZAlpha<Real> * std::sqrt(p * (Real(1) - p) / (n - Real(1))));
}

// Bisection for the p in [low, high] where the decreasing function f reaches target. Stops at
// equality within a few units in the last place, or when the interval cannot shrink, and then
// answers the upper end, as the reference tool does. Both functions it is given (the compression
// estimate's expected distance and the run probability) decrease in p over the interval, so
// unlike the tool it does not check that they do. Halving takes [0, 1] down to two neighbouring
// doubles in at most 1,075 steps, so the interval stops shrinking before the 1,100 steps run out:
// the count only bounds the loop.
template <class F> double SolveDecreasing(F f, double target, double low, double high) {
    constexpr int kMostSteps = 1100;
    double p = (low + high) / 2.0;
    for (int i = 0; i < kMostSteps; ++i) {
        const double value = f(p);
        if (std::fabs(value - target) <=
            std::max(std::fabs(value), std::fabs(target)) * DBL_EPSILON)
            return p;
        if (value > target)
            low = p;
        else
            high = p;
        const double next = (low + high) / 2.0;
        if (!(next > low && next < high))
            return high;
        p = next;
    }
    return high;
}

// ---- 6.3.1 to 6.3.6 ---------------------------------------------------------------------------

double MostCommon(TSamples s, int symbols);
// Binary data only, as the standard applies them.
double Collision(TSamples s);
double Markov(TSamples s);
double Compression(TSamples s, const TCancelCheck& cancel);

struct TTupleResults {
    double TTuple = -1;
    double Lrs = -1;
};
TTupleResults TupleEstimates(TSamples s, const TCancelCheck& cancel);

// ---- the predictors, 6.3.7 to 6.3.10 --------------------------------------------------------

// Counts a prediction of the predictor that was the winner before this step.
struct TPredictionTally {
    long Correct = 0;
    long Run = 0;
    long LongestRun = 0;
    void Hit() {
        ++Correct;
        LongestRun = std::max(LongestRun, ++Run);
    }
    void Miss() { Run = 0; }
};

// The predictor estimate from C correct predictions of N, the longest run of correct ones and
// the alphabet's size: the larger of the global rate's upper bound and the local rate that makes
// the longest run likely.
double PredictorEstimate(long correct, long n, long longestRun, int symbols);

// Each takes every alphabet; given two symbols it runs its binary form, which follows the
// standard's steps with the counts kept in words and tables (the tests hold each against a
// step-by-step transcription of the standard).
double MultiMCW(TSamples s, int symbols, const TCancelCheck& cancel);
double Lag(TSamples s, int symbols, const TCancelCheck& cancel);
double MultiMMC(TSamples s, int symbols, const TCancelCheck& cancel);
double LZ78Y(TSamples s, int symbols, const TCancelCheck& cancel);

} // namespace assessment_detail
