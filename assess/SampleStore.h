// The raw samples of entropy sources, kept for their assessment: every 4-bit sample each source
// delivers, in the order taken, the newest million per source, one byte a sample, with the health
// tests run on each as it arrives. Sources are numbered from 0; whoever feeds the store names
// them. Knows nothing of what else the samples feed.
#pragma once

#include "assess/HealthTests.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

// Samples kept per source; older ones are dropped as new ones come.
inline constexpr std::size_t kSamplesKept = 1'000'000;

// The entropy each sample claims until an assessment says better: all of its 4 bits.
inline constexpr double kClaimedBitsPerSample = 4.0;

// One source's samples at one moment, oldest first, for an assessment on another thread.
struct TSampleSnapshot {
    std::vector<std::uint8_t> Samples;
    std::uint64_t Taken = 0; // samples the source ever delivered (Samples holds the newest)
    THealthReport Health;
};

// Safe on any thread: each call locks. A source number past the last is a programming error.
class TSampleStore {
public:
    explicit TSampleStore(std::size_t sources, std::size_t capacity = kSamplesKept);

    // Samples in the order taken, the low 4 bits of each.
    void AddSamples(std::size_t source, std::span<const std::uint8_t> samples);
    void AddSample(std::size_t source, std::uint8_t sample);

    TSampleSnapshot Snapshot(std::size_t source) const;
    std::uint64_t Taken(std::size_t source) const;
    std::size_t Held(std::size_t source) const;
    THealthReport Health(std::size_t source) const;

    // The health tests' cutoffs from here on follow this entropy (bits a sample), e.g. the
    // source's latest assessment.
    void SetAssessedEntropy(std::size_t source, double bitsPerSample);

private:
    struct TSourceSamples {
        std::vector<std::uint8_t> Ring;
        std::size_t Oldest = 0; // where the oldest sample is once the ring is full
        std::uint64_t Taken = 0;
        THealthTests Health{kClaimedBitsPerSample};
    };
    void AddLocked(TSourceSamples& source, std::uint8_t sample);
    TSourceSamples& SourceRing(std::size_t source) { return fSources.at(source); }
    const TSourceSamples& SourceRing(std::size_t source) const { return fSources.at(source); }

    std::size_t fCapacity;
    mutable std::mutex fLock;
    std::vector<TSourceSamples> fSources;
};

// Writes samples one a byte, the input of NIST's ea_non_iid (ea_non_iid -i -a FILE 4). Returns
// false when the file cannot be written completely.
bool WriteSamplesFile(const std::string& path, std::span<const std::uint8_t> samples);
