// SP 800-90B 6.3.1: the most common value estimate.
#include "assess/EntropyAssessmentInternal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace assessment_detail {

double MostCommon(TSamples s, int symbols) {
    std::vector<std::size_t> counts(static_cast<std::size_t>(symbols), 0);
    for (std::uint8_t v : s)
        ++counts[v];
    // The samples must be non-empty and each below symbols, as values index counts directly.
    const double p = static_cast<double>(*std::max_element(counts.begin(), counts.end())) /
                     static_cast<double>(s.size());
    // UpperBound turns the observed share into a more cautious one before the logarithm.
    return -std::log2(UpperBound(p, static_cast<double>(s.size())));
}

} // namespace assessment_detail
