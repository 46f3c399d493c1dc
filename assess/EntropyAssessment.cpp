#include "assess/EntropyAssessment.h"

#include "assess/EntropyAssessmentInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace {

using namespace assessment_detail;

// ---- the whole assessment -----------------------------------------------------------------

// One side's estimates (the literal samples, or their bits): binary data gets all ten, other
// data the seven the standard applies to it.
void Estimate(TSamples s, int symbols, std::array<double, kEstimatorCount>& out,
              const TCancelCheck& cancel) {
    const bool binary = symbols == 2;
    out.fill(-1.0);
    auto at = [&out](TEstimator e) -> double& { return out[static_cast<std::size_t>(e)]; };
    at(TEstimator::esMostCommon) = MostCommon(s, symbols);
    cancel.Now();
    if (binary) {
        at(TEstimator::esCollision) = Collision(s);
        at(TEstimator::esMarkov) = Markov(s);
        cancel.Now();
        at(TEstimator::esCompression) = Compression(s, cancel);
    }
    const TTupleResults tuples = TupleEstimates(s, cancel);
    at(TEstimator::esTTuple) = tuples.TTuple;
    at(TEstimator::esLongestRepeated) = tuples.Lrs;
    at(TEstimator::esMultiMCW) = MultiMCW(s, symbols, cancel);
    at(TEstimator::esLag) = Lag(s, symbols, cancel);
    at(TEstimator::esMultiMMC) = MultiMMC(s, symbols, cancel);
    at(TEstimator::esLZ78Y) = LZ78Y(s, symbols, cancel);
}

// The smallest estimate that ran, starting from the ceiling; which one it was.
double Lowest(const std::array<double, kEstimatorCount>& estimates, double ceiling,
              std::size_t& which) {
    double low = ceiling;
    for (std::size_t e = 0; e < kEstimatorCount; ++e) {
        if (estimates[e] >= 0 && estimates[e] < low) {
            low = estimates[e];
            which = e;
        }
    }
    return low;
}

} // namespace

const char* EstimatorName(TEstimator estimator) {
    static constexpr std::array<const char*, kEstimatorCount> names{
        "Most Common Value", "Collision", "Markov",   "Compression", "t-Tuple", "LRS",
        "MultiMCW",          "Lag",       "MultiMMC", "LZ78Y"};
    return names[static_cast<std::size_t>(estimator)];
}

TAssessment AssessSamples(std::span<const std::uint8_t> samples, int bits,
                          const std::atomic<bool>* cancel) {
    TAssessment result;
    result.Bits = bits;
    result.Samples = samples.size();
    result.Literal.fill(-1.0);
    result.Bitstring.fill(-1.0);
    if (bits < 1 || bits > 8) {
        result.Status = TAssessmentStatus::asBadWidth;
        return result;
    }
    if (samples.size() < kMinimumAssessedSamples) {
        result.Status = TAssessmentStatus::asTooFewSamples;
        return result;
    }
    const TCancelCheck check(cancel);
    try {
        const auto mask = static_cast<std::uint8_t>((1u << bits) - 1);
        // The values in use, numbered 0 up in their order: the literal estimators count symbols.
        std::array<int, 256> rank{};
        rank.fill(-1);
        for (std::uint8_t v : samples)
            rank[v & mask] = 0;
        int symbols = 0;
        for (int& r : rank)
            if (r == 0)
                r = symbols++;
        result.Symbols = symbols;
        if (symbols < 2) {
            result.Status = TAssessmentStatus::asOneSymbol;
            return result;
        }
        const bool binary = symbols == 2;
        result.HasBitstring = !binary;
        if (!binary) {
            // Each sample's bits, most significant first, from the sample's own value.
            std::vector<std::uint8_t> bitstring(samples.size() * static_cast<std::size_t>(bits));
            std::size_t k = 0;
            for (std::uint8_t v : samples)
                for (int j = bits - 1; j >= 0; --j)
                    bitstring[k++] = static_cast<std::uint8_t>((v >> j) & 1u);
            Estimate(bitstring, 2, result.Bitstring, check);
        }
        {
            std::vector<std::uint8_t> literal(samples.size());
            for (std::size_t i = 0; i < samples.size(); ++i)
                literal[i] = static_cast<std::uint8_t>(rank[samples[i] & mask]);
            Estimate(literal, symbols, result.Literal, check);
        }
        std::size_t literalLow = 0, bitLow = 0;
        result.HOriginal = Lowest(result.Literal, bits, literalLow);
        result.HBitstring = result.HasBitstring ? Lowest(result.Bitstring, 1.0, bitLow) : 1.0;
        result.HInitial = result.HOriginal;
        result.Binding = static_cast<TEstimator>(literalLow);
        if (result.HasBitstring && bits * result.HBitstring < result.HInitial) {
            result.HInitial = bits * result.HBitstring;
            result.Binding = static_cast<TEstimator>(bitLow);
            result.BindingIsBitstring = true;
        }
        result.Status = TAssessmentStatus::asDone;
    } catch (const TCancelled&) {
        result.Status = TAssessmentStatus::asCancelled;
    }
    return result;
}

namespace {

// n to the nearest of 10, 12, 15, 20, 25, 30, 40, 50, 60, 80 times a power of ten (steps of at
// most a quarter): the ideal figures change slowly with n, so one assessment serves a bucket.
std::size_t IdealBucket(std::size_t n) {
    static constexpr std::array<double, 11> steps{10, 12, 15, 20, 25, 30, 40, 50, 60, 80, 100};
    if (n < 100)
        return n;
    double scale = 1;
    while (static_cast<double>(n) >= 100 * scale)
        scale *= 10;
    const double x = static_cast<double>(n) / scale;
    double best = steps[0];
    for (double step : steps)
        if (std::fabs(std::log(x / step)) < std::fabs(std::log(x / best)))
            best = step;
    return static_cast<std::size_t>(std::llround(best * scale));
}

} // namespace

TAssessment IdealAssessment(std::size_t n, int bits) {
    static std::mutex lock;
    static std::map<std::pair<std::size_t, int>, TAssessment> cache;
    const std::size_t bucket = IdealBucket(n);
    {
        std::lock_guard guard(lock);
        if (auto it = cache.find({bucket, bits}); it != cache.end())
            return it->second;
    }
    // A fixed seed, so the figure is the same on every run and every machine.
    std::mt19937_64 generator(0x5EED0000u + static_cast<unsigned>(bits));
    std::vector<std::uint8_t> samples(bucket);
    const std::uint64_t mask = bits >= 1 && bits <= 8 ? (1u << bits) - 1 : 0;
    for (std::uint8_t& s : samples)
        s = static_cast<std::uint8_t>(generator() & mask);
    const TAssessment ideal = AssessSamples(samples, bits);
    std::lock_guard guard(lock);
    cache.emplace(std::pair{bucket, bits}, ideal);
    return ideal;
}

std::string AssessmentToJson(const TAssessment& a) {
    static constexpr std::array<const char*, 5> statuses{"done", "too few samples", "one symbol",
                                                         "bad width", "cancelled"};
    auto number = [](double x) {
        if (x < 0)
            return std::string("null");
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", x);
        return std::string(text);
    };
    std::string json = "{";
    json += "\"status\": \"" + std::string(statuses[static_cast<std::size_t>(a.Status)]) + "\", ";
    json += "\"samples\": " + std::to_string(a.Samples) + ", ";
    json += "\"bits\": " + std::to_string(a.Bits) + ", ";
    json += "\"symbols\": " + std::to_string(a.Symbols) + ", ";
    auto side = [&](const char* name, const std::array<double, kEstimatorCount>& values) {
        json += "\"" + std::string(name) + "\": {";
        for (std::size_t e = 0; e < kEstimatorCount; ++e) {
            json += e ? ", " : "";
            json += "\"" + std::string(EstimatorName(static_cast<TEstimator>(e))) +
                    "\": " + number(values[e]);
        }
        json += "}, ";
    };
    side("literal", a.Literal);
    if (a.HasBitstring)
        side("bitstring", a.Bitstring);
    // Samples all of one value carry no entropy: 0 bits, a figure, not a missing one.
    const bool done =
        a.Status == TAssessmentStatus::asDone || a.Status == TAssessmentStatus::asOneSymbol;
    json += "\"H_original\": " + (done ? number(a.HOriginal) : "null") + ", ";
    json += "\"H_bitstring\": " + (done && a.HasBitstring ? number(a.HBitstring) : "null") + ", ";
    json += "\"initial\": " + (done ? number(a.HInitial) : "null") + "}\n";
    return json;
}
