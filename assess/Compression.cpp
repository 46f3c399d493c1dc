// SP 800-90B 6.3.4: the compression estimate, for binary data (blocks of 6 bits).
#include "assess/EntropyAssessmentInternal.h"

#include <array>
#include <cmath>
#include <vector>

namespace assessment_detail {

namespace {

// The standard's c of 6.3.4, step 5: the factor that turns the distances' sample deviation into
// the deviation of their mean's estimate, for blocks of 6 bits and a dictionary of 1,000 blocks.
constexpr double kCompressionC = 0.5907;

// The standard's G(z) for d dictionary blocks and L blocks in all: (1/v) times the sum over the
// test blocks t of sum_u log2(u) F(z, t, u), regrouped so that one pass over u suffices:
// z (z sum_u a_u #{t > u} + sum_{t > d} a_t) with a_u = log2(u) (1 - z)^(u - 1). The terms fall
// geometrically; once they no longer count in a double the rest is dropped.
double CompressionG(double z, long d, long blocks, const std::vector<double>& log2s) {
    const long double decay = 1.0L - static_cast<long double>(z);
    long double power = decay; // (1 - z)^(u - 1) for u = 2
    long double headSum = 0;   // sum of a_u for u <= d
    for (long u = 2; u <= d; ++u) {
        headSum += log2s[static_cast<std::size_t>(u)] * power;
        power *= decay;
    }
    long double weighted = static_cast<long double>(blocks - d) * headSum;
    long double tail = 0;
    for (long u = d + 1; u <= blocks; ++u) {
        const long double a = log2s[static_cast<std::size_t>(u)] * power;
        if (static_cast<double>(a * static_cast<long double>(blocks - u + 1)) <= 0.0)
            break;
        tail += a;
        weighted += static_cast<long double>(blocks - u) * a;
        power *= decay;
    }
    return static_cast<double>(static_cast<long double>(z) *
                               (static_cast<long double>(z) * weighted + tail) /
                               static_cast<long double>(blocks - d));
}

} // namespace

double Compression(TSamples s, const TCancelCheck& cancel) {
    constexpr int b = 6;
    constexpr long d = 1000;
    constexpr int alphabet = 1 << b;
    const long blocks = static_cast<long>(s.size() / b);
    if (blocks <= d)
        return -1.0;
    std::array<long, alphabet> last{};
    auto block = [&s](long i) {
        unsigned value = 0;
        for (int j = 0; j < b; ++j)
            value = (value << 1) | (s[static_cast<std::size_t>(i * b + j)] & 1u);
        return value;
    };
    for (long i = 0; i < d; ++i)
        last[block(i)] = i + 1;
    // Kahan sums, as the distances' logarithms are many and alike.
    double sum = 0, sumC = 0, squares = 0, squaresC = 0;
    auto add = [](double& total, double& carry, double x) {
        const double y = x - carry;
        const double t = total + y;
        carry = (t - total) - y;
        total = t;
    };
    for (long i = d; i < blocks; ++i) {
        cancel.Step(static_cast<std::size_t>(i));
        const unsigned value = block(i);
        const double distance = std::log2(static_cast<double>(i + 1 - last[value]));
        add(sum, sumC, distance);
        add(squares, squaresC, distance * distance);
        last[value] = i + 1;
    }
    const double v = static_cast<double>(blocks - d);
    double mean = sum / v;
    const double sigma = kCompressionC * std::sqrt(squares / (v - 1.0) - mean * mean);
    mean -= kZAlpha<double> * sigma / std::sqrt(v);
    // The search evaluates G some hundred times over up to all the blocks: the logarithms once.
    std::vector<double> log2s(static_cast<std::size_t>(blocks) + 1, 0.0);
    for (std::size_t u = 1; u < log2s.size(); ++u)
        log2s[u] = std::log2(static_cast<double>(u));
    auto expected = [blocks, &log2s](double p) {
        const double q = (1.0 - p) / (alphabet - 1.0);
        return CompressionG(p, d, blocks, log2s) +
               (alphabet - 1.0) * CompressionG(q, d, blocks, log2s);
    };
    const double lowest = 1.0 / alphabet;
    if (!(expected(lowest) > mean))
        return 1.0;
    const double p = SolveDecreasing(expected, mean, lowest, 1.0);
    return p > lowest ? -std::log2(p) / b : 1.0;
}

} // namespace assessment_detail
