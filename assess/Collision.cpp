// SP 800-90B 6.3.2: the collision estimate, for binary data.
#include "assess/EntropyAssessmentInternal.h"

#include <algorithm>
#include <cmath>

namespace assessment_detail {

double Collision(TSamples s) {
    const std::size_t n = s.size();
    std::size_t i = 0, v = 0;
    double squares = 0;
    // Each collision is found after two samples (a repeat) or three (otherwise, for binary data
    // the third always repeats one of the first two); a last pair without a repeat is dropped.
    while (i + 1 < n) {
        std::size_t t;
        if (s[i] == s[i + 1])
            t = 2;
        else if (i + 2 < n)
            t = 3;
        else
            break;
        ++v;
        squares += static_cast<double>(t * t);
        i += t;
    }
    const double vd = static_cast<double>(v);
    double mean = static_cast<double>(i) / vd;
    const double sigma = std::sqrt((squares - static_cast<double>(i) * mean) / (vd - 1.0));
    mean -= kZAlpha<double> * sigma / std::sqrt(vd);
    // The expected mean for bias p reduces to 2 + 2p - 2p^2 (the simplified F of the reference
    // tool's comments); beyond 2.5 there is no root above one half: full entropy.
    mean = std::max(mean, 2.0);
    if (mean >= 2.5)
        return 1.0;
    return -std::log2(0.5 + std::sqrt(1.25 - 0.5 * mean));
}

} // namespace assessment_detail
