// The statistics of the timing lab: the distributions its tests need, Welch's t-test, the sign
// test, the Wilcoxon signed-rank test, the Friedman test and bootstrapped intervals. Each test
// computes what scipy.stats computes by default for the same numbers (ttest_ind with
// equal_var=False, binomtest, wilcoxon, friedmanchisquare, trim_mean), so that a run's figures can
// be checked against it and against tlsfuzzer's analysis of an exported file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace timing {

// ---------------------------------------------------------------------------------------------
// Distributions.

// I_x(a, b), the regularised incomplete beta function, for a, b > 0 and 0 <= x <= 1.
double RegularizedBeta(double a, double b, double x);
// Q(a, x) = Γ(a, x) / Γ(a), the regularised upper incomplete gamma function, for a > 0, x >= 0.
double RegularizedGammaUpper(double a, double x);
// P(Z > z) for a standard normal Z.
double NormalSf(double z);
// P(|T| >= |t|) for Student's T with df degrees of freedom (df > 0, not necessarily whole).
double StudentTwoSided(double t, double df);
// P(X > x) for a chi-square X with df degrees of freedom.
double ChiSquareSf(double x, double df);
// P(X <= k) and P(X = k) for X binomial with n trials of probability p.
double BinomialCdf(std::uint64_t k, std::uint64_t n, double p);
double BinomialPmf(std::uint64_t k, std::uint64_t n, double p);

// ---------------------------------------------------------------------------------------------
// Tests.

// Welch's two-sample t-test, two-sided: t = (mean a - mean b) / sqrt(var a / n a + var b / n b)
// with the variances' n - 1 denominators, and the Welch-Satterthwaite degrees of freedom.
struct TWelch {
    double t = 0, df = 0, p = 1;
};
TWelch WelchTest(std::span<const double> a, std::span<const double> b);
// The same from each sample's size, mean and variance (n - 1 denominator); each n at least 2.
TWelch WelchFromMoments(double n0, double mean0, double var0, double n1, double mean1, double var1);

// The sign test of paired differences, two-sided: zeros are dropped and the count of positive
// ones is tested against half of the rest as binomtest(positive, positive + negative, 0.5)
// tests it. p is 1 when no difference is non-zero.
struct TSignTest {
    std::uint64_t positive = 0, negative = 0, zeros = 0;
    double p = 1;
};
TSignTest SignTest(std::span<const double> differences);

// The Wilcoxon signed-rank test of paired differences, two-sided, as scipy's wilcoxon by default:
// exact null distribution for up to 50 differences none of which is zero (a tied rank sum taken
// down to a whole number); otherwise zeros dropped, normal approximation with the ties'
// correction of the variance and no continuity correction. The statistic is the smaller rank
// sum. Needs at least one non-zero difference (p is NaN otherwise).
struct TWilcoxon {
    double statistic = 0, p = 1;
    bool exact = false;
};
TWilcoxon WilcoxonTest(std::span<const double> differences);

// The Friedman test of k related samples (each the same length n, a block per index) with
// scipy's correction for ties within a block; p from the chi-square with k - 1 degrees of
// freedom. Needs k >= 3 and n >= 1.
struct TFriedman {
    double statistic = 0, p = 1;
};
TFriedman FriedmanTest(std::span<const std::vector<double>> samples);

// ---------------------------------------------------------------------------------------------
// Estimates and intervals.

// The median (the mean of the two middle values for an even count); reorders the values.
double MedianInPlace(std::span<double> values);
// The mean after cutting floor(proportion * n) values from each end, as scipy's trim_mean;
// reorders the values.
double TrimmedMeanInPlace(std::span<double> values, double proportion);
inline constexpr double kTrimProportion = 0.05;

// A statistic of a sample with its percentile bootstrap interval.
struct TInterval {
    double estimate = 0, low = 0, high = 0;
    double Width() const { return high - low; }
    bool HoldsZero() const { return low <= 0 && 0 <= high; }
};
// The statistic of the values and its (level) percentile interval from resamples drawn with
// replacement by a generator seeded with seed: the same values and seed give the same interval.
// The statistic may reorder the span it is given.
TInterval BootstrapInterval(std::span<const double> values,
                            const std::function<double(std::span<double>)>& statistic,
                            std::size_t resamples, std::uint64_t seed, double level = 0.95);

} // namespace timing
