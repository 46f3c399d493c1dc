/*
 * Keeps a ring of recent samples per source and feeds each sample to that source's health tests as
 * it is stored. Every public method of the store takes the one lock, then reaches the source
 * through SourceRing, whose bounds check throws on a bad number. Snapshot copies everything out,
 * so a long assessment need not hold up the feeding threads.
 */
#include "assess/SampleStore.h"

#include <algorithm>
#include <fstream>

// A capacity of at least 1 keeps the modulo in AddLocked from dividing by zero.
TSampleStore::TSampleStore(std::size_t sources, std::size_t capacity)
    : fCapacity(std::max<std::size_t>(capacity, 1)), fSources(sources) {}

void TSampleStore::AddLocked(TSourceSamples& source, std::uint8_t sample) {
    sample &= 15;
    // The ring grows to its capacity first, so a source that delivers little costs little.
    if (source.Ring.size() < fCapacity) {
        source.Ring.push_back(sample);
    } else {
        source.Ring[source.Oldest] = sample;
        // With capacity 4, after samples 1 to 6 the ring holds 5,6,3,4 and Oldest is 2.
        source.Oldest = (source.Oldest + 1) % fCapacity;
    }
    ++source.Taken;
    source.Health.Add(sample);
}

void TSampleStore::AddSamples(std::size_t source, std::span<const std::uint8_t> samples) {
    // One lock for the whole batch keeps another thread's samples from landing in its middle.
    std::lock_guard guard(fLock);
    TSourceSamples& ring = SourceRing(source);
    for (const std::uint8_t sample : samples)
        AddLocked(ring, sample);
}

void TSampleStore::AddSample(std::size_t source, std::uint8_t sample) {
    std::lock_guard guard(fLock);
    AddLocked(SourceRing(source), sample);
}

TSampleSnapshot TSampleStore::Snapshot(std::size_t source) const {
    std::lock_guard guard(fLock);
    const TSourceSamples& samples = SourceRing(source);
    TSampleSnapshot snapshot;
    snapshot.Samples.reserve(samples.Ring.size());
    // Until the ring is full Oldest is 0, so the second insert adds nothing; afterwards the two
    // pieces restore the order taken.
    const auto oldest = samples.Ring.begin() + static_cast<std::ptrdiff_t>(samples.Oldest);
    snapshot.Samples.insert(snapshot.Samples.end(), oldest, samples.Ring.end());
    snapshot.Samples.insert(snapshot.Samples.end(), samples.Ring.begin(), oldest);
    snapshot.Taken = samples.Taken;
    snapshot.Health = samples.Health.Report();
    return snapshot;
}

std::uint64_t TSampleStore::Taken(std::size_t source) const {
    std::lock_guard guard(fLock);
    return SourceRing(source).Taken;
}

std::size_t TSampleStore::Held(std::size_t source) const {
    std::lock_guard guard(fLock);
    return SourceRing(source).Ring.size();
}

THealthReport TSampleStore::Health(std::size_t source) const {
    std::lock_guard guard(fLock);
    return SourceRing(source).Health.Report();
}

void TSampleStore::SetAssessedEntropy(std::size_t source, double bitsPerSample) {
    std::lock_guard guard(fLock);
    SourceRing(source).Health.SetEntropy(bitsPerSample);
}

bool WriteSamplesFile(const std::string& path, std::span<const std::uint8_t> samples) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size()));
    // Closing flushes the buffer, so a late write error shows in the state tested next.
    file.close();
    return static_cast<bool>(file);
}
