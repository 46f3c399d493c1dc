/*
 * Computes tail probabilities and builds the paired and two-sample tests and the bootstrap on
 * them. Two special functions carry the distributions: the incomplete beta serves Student's t and
 * the binomial, the incomplete gamma the chi-square. The tests reduce their samples to counts,
 * moments or average ranks and pass the result to one of these tails, to the normal tail or, for
 * small Wilcoxon samples, to an exact distribution. Functions share no mutable state; those that
 * work in place reorder the caller's values, so the bootstrap hands them a copy.
 */
#include "timing/Statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>

namespace timing {
namespace {

// The iterations stop once a step changes the result by less than a relative kEpsilon. kTiny
// replaces a denominator that comes too near zero, and kMaxIterations bounds the loops, which then
// return the value reached so far.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kTiny = 1e-300;
constexpr int kMaxIterations = 1000000;

// The continued fraction of I_x(a, b) (modified Lentz), converging fast for x < (a+1)/(a+b+2).
double BetaFraction(double a, double b, double x) {
    const double qab = a + b, qap = a + 1, qam = a - 1;
    double c = 1, d = 1 - qab * x / qap;
    if (std::fabs(d) < kTiny)
        d = kTiny;
    d = 1 / d;
    double h = d;
    // One term of the fraction: updates c, d and h and returns the factor it multiplied h by.
    const auto term = [&](double aa) {
        d = 1 + aa * d;
        if (std::fabs(d) < kTiny)
            d = kTiny;
        c = 1 + aa / c;
        if (std::fabs(c) < kTiny)
            c = kTiny;
        d = 1 / d;
        h *= d * c;
        return d * c;
    };
    // Each round applies the fraction's even and then its odd term; only the odd one's factor is
    // tested for having settled at 1.
    for (int m = 1; m <= kMaxIterations; ++m) {
        const double m2 = 2.0 * m;
        term(m * (b - m) * x / ((qam + m2) * (a + m2)));
        if (std::fabs(term(-(a + m) * (qab + m) * x / ((a + m2) * (qap + m2))) - 1) < kEpsilon)
            break;
    }
    return h;
}

// I_x(a, b) with y = 1 - x given separately, so that a y computed without cancellation (as the
// t distribution's t^2 / (df + t^2)) keeps its precision.
double RegularizedBetaXY(double a, double b, double x, double y) {
    // Both ends return before the logarithms below, which would be infinite there. x is tested
    // first, which StudentTwoSided needs for an infinite t.
    if (x <= 0)
        return 0;
    if (y <= 0)
        return 1;
    // Summed as logarithms, because the gamma functions themselves would overflow for large a and
    // b.
    const double logFront =
        std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log(y);
    // The fraction is used on the side where it converges fast; the other side goes through I_x(a,
    // b) = 1 - I_y(b, a). For a = 2, b = 3 the switch is at x = 3/7.
    if (x < (a + 1) / (a + b + 2))
        return std::exp(logFront) * BetaFraction(a, b, x) / a;
    return 1 - std::exp(logFront) * BetaFraction(b, a, y) / b;
}

// Average ranks (1-based) of the values, as scipy's rankdata; ties get the mean of their ranks.
// tieTerm receives the sum of t (t^2 - 1) over the groups of t equal values.
std::vector<double> AverageRanks(std::span<const double> values, double& tieTerm) {
    const std::size_t n = values.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t i, std::size_t j) { return values[i] < values[j]; });
    std::vector<double> ranks(n);
    tieTerm = 0;
    for (std::size_t start = 0; start < n;) {
        std::size_t end = start + 1;
        while (end < n && values[order[end]] == values[order[start]])
            ++end;
        const double rank = (static_cast<double>(start + 1) + static_cast<double>(end)) / 2;
        for (std::size_t i = start; i < end; ++i)
            ranks[order[i]] = rank;
        const auto t = static_cast<double>(end - start);
        if (end - start > 1)
            tieTerm += t * (t * t - 1);
        start = end;
    }
    return ranks;
}

// The percentile of sorted values with numpy's default linear interpolation.
double SortedPercentile(const std::vector<double>& sorted, double fraction) {
    // Among 1000 values the fraction 0.025 falls at position 24.975, that is 0.975 of the way from
    // sorted[24] to sorted[25]. The vector must not be empty, or size() - 1 wraps.
    const double position = fraction * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(position));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double weight = position - static_cast<double>(below);
    return sorted[below] + (sorted[above] - sorted[below]) * weight;
}

} // namespace

double RegularizedBeta(double a, double b, double x) {
    return RegularizedBetaXY(a, b, x, 1 - x);
}

double RegularizedGammaUpper(double a, double x) {
    if (x <= 0)
        return 1;
    const double logFront = -x + a * std::log(x) - std::lgamma(a);
    // Below a + 1 the power series of the lower function converges quickly, and the result is its
    // complement.
    if (x < a + 1) {
        double term = 1 / a, sum = term, ap = a;
        for (int i = 0; i < kMaxIterations; ++i) {
            ap += 1;
            term *= x / ap;
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * kEpsilon)
                break;
        }
        return 1 - sum * std::exp(logFront);
    }
    // From a + 1 on, a continued fraction gives the upper tail directly, so a very small p is not
    // lost in a subtraction from 1. b starts at 2 or more here, so 1 / b is finite; the huge c
    // stands for the infinite start of Lentz's method.
    double b = x + 1 - a, c = 1 / kTiny, d = 1 / b, h = d;
    for (int i = 1; i <= kMaxIterations; ++i) {
        const double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        if (std::fabs(d) < kTiny)
            d = kTiny;
        c = b + an / c;
        if (std::fabs(c) < kTiny)
            c = kTiny;
        d = 1 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1) < kEpsilon)
            break;
    }
    return std::exp(logFront) * h;
}

double NormalSf(double z) {
    // erfc keeps the far tail's digits, where 1 minus the distribution function would round to 0.
    return 0.5 * std::erfc(z / std::sqrt(2.0));
}

double StudentTwoSided(double t, double df) {
    // A NaN would fail every convergence test and run the fraction to its iteration limit.
    if (std::isnan(t) || std::isnan(df))
        return std::numeric_limits<double>::quiet_NaN();
    const double t2 = t * t;
    // Both arguments are formed directly: for a small t the first is close to 1, and subtracting
    // it from 1 would lose the digits of the second. An infinite t makes the first 0 and so gives
    // p = 0.
    return RegularizedBetaXY(df / 2, 0.5, df / (df + t2), t2 / (df + t2));
}

double ChiSquareSf(double x, double df) {
    return RegularizedGammaUpper(df / 2, x / 2);
}

double BinomialCdf(std::uint64_t k, std::uint64_t n, double p) {
    // Keeps n - k at 1 or more: the unsigned difference would otherwise be 0 or wrap.
    if (k >= n)
        return 1;
    // P(X <= k) is I_(1-p)(n - k, k + 1); for k = 1, n = 4, p = 0.5 that is I_0.5(3, 2) = 5/16.
    return RegularizedBetaXY(static_cast<double>(n - k), static_cast<double>(k) + 1, 1 - p, p);
}

double BinomialPmf(std::uint64_t k, std::uint64_t n, double p) {
    if (k > n)
        return 0;
    // Works in logarithms so that large binomial coefficients don't overflow. p has to lie
    // strictly between 0 and 1 for both logarithms to be finite.
    const auto nd = static_cast<double>(n), kd = static_cast<double>(k);
    return std::exp(std::lgamma(nd + 1) - std::lgamma(kd + 1) - std::lgamma(nd - kd + 1) +
                    kd * std::log(p) + (nd - kd) * std::log1p(-p));
}

TWelch WelchFromMoments(double n0, double mean0, double var0, double n1, double mean1,
                        double var1) {
    TWelch result;
    const double vn0 = var0 / n0, vn1 = var1 / n1;
    // Two samples of 10 with variance 4 each have vn0 = vn1 = 0.4 and df = 0.64 / (2 * 0.16 / 9) =
    // 18.
    result.df = (vn0 + vn1) * (vn0 + vn1) / (vn0 * vn0 / (n0 - 1) + vn1 * vn1 / (n1 - 1));
    // Two zero variances make df 0 / 0. With df set to 1, different means give an infinite t and p
    // = 0, while equal means leave t and p NaN.
    if (std::isnan(result.df))
        result.df = 1;
    result.t = (mean0 - mean1) / std::sqrt(vn0 + vn1);
    result.p = StudentTwoSided(result.t, result.df);
    return result;
}

// Each sample needs at least two values, since the variance divides by size() - 1.
TWelch WelchTest(std::span<const double> a, std::span<const double> b) {
    const auto moments = [](std::span<const double> x, double& mean, double& var) {
        mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
        double squares = 0;
        for (const double v : x)
            squares += (v - mean) * (v - mean);
        var = squares / static_cast<double>(x.size() - 1);
    };
    double mean0 = 0, var0 = 0, mean1 = 0, var1 = 0;
    moments(a, mean0, var0);
    moments(b, mean1, var1);
    return WelchFromMoments(static_cast<double>(a.size()), mean0, var0,
                            static_cast<double>(b.size()), mean1, var1);
}

TSignTest SignTest(std::span<const double> differences) {
    TSignTest result;
    for (const double d : differences) {
        if (d > 0)
            ++result.positive;
        else if (d < 0)
            ++result.negative;
        else
            ++result.zeros;
    }
    const std::uint64_t n = result.positive + result.negative, k = result.positive;
    if (n == 0)
        return result;
    // binomtest's two-sided p: the tail beyond k and the other side's points no more likely
    // than k (with its relative slack of 1e-7), found by the same bisection.
    constexpr double p = 0.5;
    // The slack lets a point as likely as k count as such even when rounding puts its probability
    // slightly higher.
    const double d = BinomialPmf(k, n, p) * (1 + 1e-7);
    const auto sf = [&](std::int64_t m) {
        // P(X > m) = I_p(m + 1, n - m), not 1 - P(X <= m), which cancels to 0 in the far tail.
        if (m < 0)
            return 1.0;
        if (static_cast<std::uint64_t>(m) >= n)
            return 0.0;
        return RegularizedBetaXY(static_cast<double>(m) + 1,
                                 static_cast<double>(n) - static_cast<double>(m), p, 1 - p);
    };
    const auto cdf = [&](std::int64_t m) {
        return m < 0 ? 0.0 : BinomialCdf(static_cast<std::uint64_t>(m), n, p);
    };
    // Finds the last index in lo to hi whose value is at most target, or lo - 1 when there is
    // none. The values must not decrease over the range: hence pmf is searched up to the middle
    // and its negative from the middle on.
    const auto search = [](const auto& value, double target, std::int64_t lo, std::int64_t hi) {
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            const double v = value(mid);
            if (v < target)
                lo = mid + 1;
            else if (v > target)
                hi = mid - 1;
            else
                return mid;
        }
        return value(lo) <= target ? lo : lo - 1;
    };
    const auto sn = static_cast<std::int64_t>(n), sk = static_cast<std::int64_t>(k);
    const auto pmf = [&](std::int64_t x) {
        return BinomialPmf(static_cast<std::uint64_t>(x), n, p);
    };
    double pvalue = 1;
    if (2 * k == n) {
        pvalue = 1;
    } else if (2 * k < n) {
        // For 2 positives out of 10, ix is 7, the last point above the middle more likely than k.
        // So y = 3 points (8, 9, 10) form the other tail, and p = P(X <= 2) + P(X > 7) = 112/1024,
        // about 0.109. If pmf(ix) equals d exactly, ix joins the tail too.
        const std::int64_t ix =
            search([&](std::int64_t x) { return -pmf(x); }, -d,
                   static_cast<std::int64_t>(std::ceil(p * static_cast<double>(n))), sn);
        const std::int64_t y = sn - ix + (d == pmf(ix) ? 1 : 0);
        pvalue = cdf(sk) + sf(sn - y);
    } else {
        // The mirror case: for 8 positives out of 10, ix is 2 and p = P(X <= 2) + P(X > 7), the
        // same 112/1024.
        const std::int64_t ix =
            search(pmf, d, 0, static_cast<std::int64_t>(std::floor(p * static_cast<double>(n))));
        pvalue = cdf(ix) + sf(sk - 1);
    }
    result.p = std::min(1.0, pvalue);
    return result;
}

TWilcoxon WilcoxonTest(std::span<const double> differences) {
    TWilcoxon result;
    std::vector<double> d;
    d.reserve(differences.size());
    bool zeros = false;
    for (const double v : differences) {
        if (v != 0)
            d.push_back(v);
        else
            zeros = true;
    }
    // Decided on the full count, zeros included, and a single zero is enough to rule out the exact
    // distribution.
    result.exact = differences.size() <= 50 && !zeros;
    if (d.empty()) {
        result.statistic = result.p = std::numeric_limits<double>::quiet_NaN();
        return result;
    }
    std::vector<double> magnitudes(d.size());
    std::transform(d.begin(), d.end(), magnitudes.begin(), [](double v) { return std::fabs(v); });
    double tieTerm = 0;
    // Ranks go by size alone; d keeps the signs at the same indices, so the loop below can split
    // the ranks into the two sums.
    const std::vector<double> ranks = AverageRanks(magnitudes, tieTerm);
    double plus = 0, minus = 0;
    for (std::size_t i = 0; i < d.size(); ++i)
        (d[i] > 0 ? plus : minus) += ranks[i];
    result.statistic = std::min(plus, minus);
    const auto count = static_cast<double>(d.size());
    if (result.exact) {
        // The null distribution of the positive rank sum: each rank in or out with one half.
        std::vector<double> pmf{1.0};
        // Round k adds rank k to the distribution: pmf[i] ends as the probability of a positive
        // rank sum of i, from 0 to n(n + 1)/2. For 3 differences the entries are 1, 1, 1, 2, 1, 1,
        // 1, each over 8.
        for (std::size_t k = 1; k <= d.size(); ++k) {
            std::vector<double> next(k * (k + 1) / 2 + 1, 0.0);
            for (std::size_t i = 0; i < pmf.size(); ++i) {
                next[i] += pmf[i] * 0.5;
                next[i + k] += pmf[i] * 0.5;
            }
            pmf.swap(next);
        }
        const auto r = static_cast<std::size_t>(plus);
        // At the middle of the distribution both tails, which each include r, hold at least a
        // half, so doubling would reach 1 anyway.
        if (r == (pmf.size() - 1) / 2) {
            result.p = 1;
        } else {
            // Three positive differences give r = 6: less is 1, greater is 1/8 and p is 0.25.
            double less = 0, greater = 0;
            for (std::size_t i = 0; i < pmf.size(); ++i) {
                if (i <= r)
                    less += pmf[i];
                if (i >= r)
                    greater += pmf[i];
            }
            result.p = std::clamp(2 * std::min(less, greater), 0.0, 1.0);
        }
        return result;
    }
    // Mean and variance of the rank sum under the null hypothesis; the division by 24 waits until
    // after the ties' correction. Without ties, 60 differences give a mean of 915 and a variance
    // of 442860 / 24 = 18452.5.
    const double mean = count * (count + 1) * 0.25;
    double variance = count * (count + 1) * (2 * count + 1);
    variance -= 0.5 * tieTerm;
    const double z = (result.statistic - mean) / std::sqrt(variance / 24);
    result.p = 2 * NormalSf(std::fabs(z));
    return result;
}

TFriedman FriedmanTest(std::span<const std::vector<double>> samples) {
    const std::size_t k = samples.size();
    if (k < 3 || samples[0].empty())
        throw std::invalid_argument("the Friedman test needs three samples or more");
    const std::size_t n = samples[0].size();
    for (const auto& s : samples)
        if (s.size() != n)
            throw std::invalid_argument("the Friedman test's samples differ in length");
    std::vector<double> rankSums(k, 0.0), block(k);
    double ties = 0;
    // Ranks are taken within one index across the samples, so differences in level between blocks
    // have no influence.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < k; ++j)
            block[j] = samples[j][i];
        double tieTerm = 0;
        const std::vector<double> ranks = AverageRanks(block, tieTerm);
        ties += tieTerm;
        for (std::size_t j = 0; j < k; ++j)
            rankSums[j] += ranks[j];
    }
    const auto kd = static_cast<double>(k), nd = static_cast<double>(n);
    // Equals 1 without ties and shrinks as they grow, which raises the statistic to make up for
    // the variance they remove.
    const double c = 1 - ties / (kd * (kd * kd - 1) * nd);
    double ssbn = 0;
    for (const double r : rankSums)
        ssbn += r * r;
    TFriedman result;
    // For 3 samples and 2 blocks ranked alike the rank sums are 2, 4, 6, so ssbn is 56 and the
    // statistic is 0.5 * 56 - 24 = 4, the largest possible for that size.
    result.statistic = (12.0 / (kd * nd * (kd + 1)) * ssbn - 3 * nd * (kd + 1)) / c;
    result.p = ChiSquareSf(result.statistic, kd - 1);
    return result;
}

double MedianInPlace(std::span<double> values) {
    const std::size_t n = values.size();
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
    // A partial sort is enough: nothing before middle is greater than it, so for an even count the
    // other middle value is the maximum of the front part. 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5. The
    // span must not be empty.
    std::nth_element(values.begin(), middle, values.end());
    if (n % 2 == 1)
        return *middle;
    const double below = *std::max_element(values.begin(), middle);
    return (below + *middle) / 2;
}

double TrimmedMeanInPlace(std::span<double> values, double proportion) {
    const std::size_t n = values.size();
    // Rounds down: 50 values at 0.05 lose 2 from each end and the mean is over 46. An empty span
    // throws below, since 0 >= 0.
    const auto cut = static_cast<std::size_t>(proportion * static_cast<double>(n));
    if (2 * cut >= n)
        throw std::invalid_argument("the trimmed mean would cut every value");
    // The cut values from each end set aside, as a sort would, without sorting the rest.
    const auto low = values.begin() + static_cast<std::ptrdiff_t>(cut);
    const auto high = values.end() - static_cast<std::ptrdiff_t>(cut);
    if (cut > 0) {
        std::nth_element(values.begin(), low, values.end());
        // Starts at low, so the smallest values already set aside in front stay where they are.
        std::nth_element(low, high, values.end());
    }
    const double sum = std::accumulate(low, high, 0.0);
    return sum / static_cast<double>(n - 2 * cut);
}

TInterval BootstrapInterval(std::span<const double> values,
                            const std::function<double(std::span<double>)>& statistic,
                            std::size_t resamples, std::uint64_t seed, double level) {
    TInterval interval;
    if (values.empty()) {
        interval.estimate = interval.low = interval.high = std::numeric_limits<double>::quiet_NaN();
        return interval;
    }
    // The statistic may reorder its span, so it gets this copy, while resamples are drawn from the
    // untouched values and overwrite all of work each time.
    std::vector<double> work(values.begin(), values.end());
    interval.estimate = statistic(work);
    if (resamples == 0) {
        interval.low = interval.high = interval.estimate;
        return interval;
    }
    // The standard fixes mt19937_64's output, and a plain remainder instead of a library
    // distribution keeps the draws the same across standard libraries.
    std::mt19937_64 random(seed);
    std::vector<double> estimates(resamples);
    const std::uint64_t n = values.size();
    for (double& estimate : estimates) {
        for (double& v : work)
            v = values[random() % n];
        estimate = statistic(work);
    }
    std::sort(estimates.begin(), estimates.end());
    // Level 0.95 takes the 0.025 and 0.975 points of the sorted estimates, which is why they are
    // sorted first.
    interval.low = SortedPercentile(estimates, (1 - level) / 2);
    interval.high = SortedPercentile(estimates, 1 - (1 - level) / 2);
    return interval;
}

} // namespace timing
