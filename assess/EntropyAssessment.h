// The min-entropy estimators of NIST SP 800-90B (section 6.3) for samples of 1 to 8 bits, and the
// initial entropy estimate of its section 3.1.3 built from them: what a noise source gives per
// sample, measured rather than assumed. Knows nothing of where the samples come from; the same
// file given to NIST's ea_non_iid (-i -a FILE BITS) gives the same figures.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The ten estimators, in the order of the standard's section 6.3.
enum class TEstimator : std::uint8_t {
    esMostCommon,
    esCollision,
    esMarkov,
    esCompression,
    esTTuple,
    esLongestRepeated,
    esMultiMCW,
    esLag,
    esMultiMMC,
    esLZ78Y
};
inline constexpr std::size_t kEstimatorCount = 10;

// The estimator's name as the reference tool prints it ("Most Common Value", "LZ78Y", ...).
const char* EstimatorName(TEstimator estimator);

// Why an assessment has no figures, or that it has them.
enum class TAssessmentStatus : std::uint8_t {
    asDone,
    asTooFewSamples, // fewer than kMinimumAssessedSamples
    asOneSymbol,     // every sample the same: no entropy at all (the reference tool refuses it)
    asBadWidth,      // bits outside 1 to 8
    asCancelled      // the caller's cancel flag was seen
};

// The fewest samples an assessment runs on; below it several estimators have nothing to count.
inline constexpr std::size_t kMinimumAssessedSamples = 32;

// Every figure of one assessment. An estimate is in bits: per sample for the literal ones, per bit
// for the bit-string ones; a negative value means the estimator was not applied or could not run
// on this data (the standard applies collision, Markov and compression to binary data only; the
// others need a minimum length, e.g. MultiMCW 4096 symbols), and it then takes no part in the
// minimum, as in the reference tool.
struct TAssessment {
    TAssessmentStatus Status = TAssessmentStatus::asTooFewSamples;
    std::size_t Samples = 0;
    int Bits = 4;
    int Symbols = 0; // distinct sample values
    std::array<double, kEstimatorCount> Literal{};
    std::array<double, kEstimatorCount> Bitstring{};
    bool HasBitstring = false; // false for binary data: there the literal figures are all there is
    double HOriginal = 0;      // min of the literal estimates (and of Bits)
    double HBitstring = 0;     // min of the bit-string estimates (and of 1)
    double HInitial = 0;       // min(HOriginal, Bits x HBitstring): bits per sample
    // The estimator and the side (literal or bit string) that gave HInitial.
    TEstimator Binding = TEstimator::esMostCommon;
    bool BindingIsBitstring = false;
};

// Assesses samples, one a byte, their low `bits` bits (higher bits are ignored, as the reference
// tool masks them). Takes about two seconds for 1,000,000 samples and under 64 MB; meant for a
// worker thread. cancel, when given, is read now and then: once it is true the work stops soon and
// the result says asCancelled.
TAssessment AssessSamples(std::span<const std::uint8_t> samples, int bits = 4,
                          const std::atomic<bool>* cancel = nullptr);

// What ideal data scores: the assessment of n uniformly random `bits`-bit samples from a fixed
// seed, so that a small sample's low reading can be told from a poor source. n is rounded to a
// bucket (two significant figures) and the answer cached per bucket; the first call of a bucket
// costs one assessment. Safe on any thread.
TAssessment IdealAssessment(std::size_t n, int bits = 4);

// The figures as one JSON line: status, samples, bits, every estimate by name, H_original,
// H_bitstring and the initial estimate (0 for samples all of one value; null where there is no
// figure).
std::string AssessmentToJson(const TAssessment& assessment);
