// The end every predictor of SP 800-90B 6.3.7 to 6.3.10 shares: from its count of correct
// predictions and their longest run to the estimate.
#include "assess/EntropyAssessmentInternal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace assessment_detail {

namespace {

// log of the probability that N predictions at success rate p have no run longer than r - 1,
// minus log 0.99's target, in the standard's closed form; x is its fixed point, found by
// iteration in extended precision as the reference tool does, with the tool's bound of 66 rounds
// (the iteration settles in far fewer for every p the estimates ask about; the bound keeps the
// same x as the tool where it would not).
double RunProbabilityLog(long double p, long r, long n) {
    constexpr int kLastRound = 65;
    const long double q = 1.0L - p;
    long double x = 1.0L, last = 0.0L;
    for (int i = 0; i <= kLastRound && (x - last) > LDBL_EPSILON * x; ++i) {
        last = x;
        x = 1.0L + q * std::pow(p, static_cast<long double>(r)) *
                       std::pow(x, static_cast<long double>(r) + 1.0L);
    }
    return static_cast<double>(
        std::log(1.0L - p * x) -
        std::log((static_cast<long double>(r) + 1.0L - static_cast<long double>(r) * x) * q) -
        (static_cast<long double>(n) + 1.0L) * std::log(x));
}

} // namespace

double PredictorEstimate(long correct, long n, long longestRun, int symbols) {
    const double nd = static_cast<double>(n);
    const double global = static_cast<double>(correct) / nd;
    double p = global > 0 ? UpperBound(global, nd) : 1.0 - std::pow(0.01, 1.0 / nd);
    p = std::max(p, 1.0 / symbols);
    const double target = std::log(0.99);
    const long r = longestRun + 1;
    if (p < 1.0 && RunProbabilityLog(p, r, n) > target) {
        const double local = SolveDecreasing(
            [r, n](double x) { return RunProbabilityLog(x, r, n); }, target, p, 1.0);
        p = std::max(p, local);
    }
    return -std::log2(p);
}

} // namespace assessment_detail
