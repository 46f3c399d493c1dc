// SP 800-90B 6.3.5 and 6.3.6: the t-tuple and the longest-repeated-substring estimates, both
// from one suffix array.
#include "assess/EntropyAssessmentInternal.h"
#include "assess/SuffixArray.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace assessment_detail {

// Both estimates from one suffix array. From the LCP array's intervals: Q[t], the count of the
// most common t-tuple, and S[t], the number of pairs of positions whose t-tuples agree
// (sum of C(count, 2)); an interval of LCP value h and size m whose parent has value h' is a
// t-tuple occurring m times for every t in (h', h].
TTupleResults TupleEstimates(TSamples s, const TCancelCheck& cancel) {
    const std::size_t n = s.size();
    std::vector<std::int32_t> lcp = LcpArray(s); // suffix array order, lcp[0] = 0
    cancel.Now();
    const std::size_t v = static_cast<std::size_t>(*std::max_element(lcp.begin(), lcp.end()));
    TTupleResults results;
    if (v == 0)
        return results;
    std::vector<std::uint32_t> largest(v + 2, 0);
    std::vector<std::int64_t> pairsDelta(v + 2, 0);
    struct Open {
        std::int32_t h;
        std::size_t lb;
    };
    std::vector<Open> stack{{0, 0}};
    for (std::size_t i = 1; i <= n; ++i) {
        cancel.Step(i);
        const std::int32_t cur = i < n ? lcp[i] : 0;
        std::size_t lb = i - 1;
        while (cur < stack.back().h) {
            const Open top = stack.back();
            stack.pop_back();
            const std::size_t size = i - top.lb;
            const std::int32_t parent = std::max(cur, stack.back().h);
            const auto h = static_cast<std::size_t>(top.h);
            largest[h] = std::max(largest[h], static_cast<std::uint32_t>(size));
            const auto pairs = static_cast<std::int64_t>(size * (size - 1) / 2);
            pairsDelta[static_cast<std::size_t>(parent) + 1] += pairs;
            pairsDelta[h + 1] -= pairs;
            lb = top.lb;
        }
        if (cur > stack.back().h)
            stack.push_back({cur, lb});
    }
    lcp = {};
    std::vector<std::uint32_t> q(v + 2, 1);
    for (std::size_t t = v; t >= 1; --t)
        q[t] = std::max({q[t + 1], largest[t], 1u});
    // The t-tuple estimate uses every t whose most common tuple occurs at least 35 times.
    std::size_t u = 1;
    while (u <= v && q[u] >= 35)
        ++u;
    const long double nl = static_cast<long double>(n);
    auto finish = [nl](long double p) {
        return static_cast<double>(-std::log2(UpperBound(p, nl)));
    };
    long double best = -1.0L;
    for (std::size_t t = 1; t < u; ++t) {
        const long double p =
            static_cast<long double>(q[t]) / (nl - static_cast<long double>(t) + 1.0L);
        best = std::max(best, std::pow(p, 1.0L / static_cast<long double>(t)));
    }
    if (best > 0.0L)
        results.TTuple = finish(best);
    // The longest-repeated-substring estimate uses the lengths from u to the longest repeat.
    if (v >= u) {
        best = 0.0L;
        std::int64_t pairs = 0;
        for (std::size_t t = 1; t <= v; ++t) {
            pairs += pairsDelta[t];
            if (t < u)
                continue;
            const auto m = static_cast<std::uint64_t>(n - t);
            const std::uint64_t choices = m * (m + 1) / 2;
            const long double p =
                static_cast<long double>(pairs) / static_cast<long double>(choices);
            best = std::max(best, std::pow(p, 1.0L / static_cast<long double>(t)));
        }
        results.Lrs = finish(best);
    }
    return results;
}

} // namespace assessment_detail
