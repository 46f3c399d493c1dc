// SP 800-90B 6.3.3: the Markov estimate, for binary data.
#include "assess/EntropyAssessmentInternal.h"

#include <algorithm>
#include <cmath>

namespace assessment_detail {

// Finds the likeliest 128-bit sequence under a first-order chain fitted to the data and returns
// its min-entropy per bit. The samples must be non-empty, since n - 1 would wrap. For 0,1,0,1, p0
// is 0.5 and both p01 and p10 are 1, so h is 1 and the result 1/128.
double Markov(TSamples s) {
    const std::size_t n = s.size();
    std::size_t c0 = 0, c00 = 0, c10 = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (s[i] == 0) {
            ++c0;
            c00 += s[i + 1] == 0;
        } else {
            c10 += s[i + 1] == 0;
        }
    }
    // Only the first n - 1 samples have a successor, so the last one stays out of both transition
    // denominators.
    const std::size_t c1 = n - 1 - c0;
    double p00 = 0, p01 = 0, p10 = 0, p11 = 0;
    if (c0 > 0) {
        p00 = static_cast<double>(c00) / static_cast<double>(c0);
        p01 = 1.0 - p00;
    }
    if (c1 > 0) {
        p10 = static_cast<double>(c10) / static_cast<double>(c1);
        p11 = 1.0 - p10;
    }
    // The last sample joins only now, because p0 covers all n samples.
    if (s[n - 1] == 0)
        ++c0;
    const double p0 = static_cast<double>(c0) / static_cast<double>(n);
    const double p1 = 1.0 - p0;
    // The most likely 128-bit sequences are among these six; each needs its transitions possible.
    double h = 128.0;
    auto take = [&h](bool possible, double bits) {
        if (possible)
            h = std::min(h, bits);
    };
    take(p00 > 0, -std::log2(p0) - 127.0 * std::log2(p00));
    take(p01 > 0 && p10 > 0, -std::log2(p0) - 64.0 * std::log2(p01) - 63.0 * std::log2(p10));
    take(p01 > 0 && p11 > 0, -std::log2(p0) - std::log2(p01) - 126.0 * std::log2(p11));
    take(p10 > 0 && p00 > 0, -std::log2(p1) - std::log2(p10) - 126.0 * std::log2(p00));
    take(p10 > 0 && p01 > 0, -std::log2(p1) - 64.0 * std::log2(p10) - 63.0 * std::log2(p01));
    take(p11 > 0, -std::log2(p1) - 127.0 * std::log2(p11));
    return std::min(h / 128.0, 1.0);
}

} // namespace assessment_detail
