// The dictionaries of sample strings that MultiMMC and LZ78Y count in: a hash table of strings of
// one length named by where they end in the samples, the key a string is looked up by, and the
// prefix dictionary of (prefix, next value) counts. Inline, as the estimators' inner loops call
// them at every step.
#pragma once

#include "assess/EntropyAssessmentInternal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace assessment_detail {

inline constexpr std::uint64_t kHashBase = 0x9E3779B97F4A7C15ull;

inline std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 32);
}

// Strings of one length from the samples, each named by the end of one occurrence (the string
// is s[end - length, end)), with a counter and a value its owner uses as it likes. Its hash is
// sum_j (s[end - 1 - j] + 1) B^j, so that a string's hash follows from its suffix's. A slot keeps
// 23 bits of the hash beside the value, so that most mismatches cost no look at the samples.
class TStringTable {
public:
    struct Slot {
        std::uint32_t End = kEmpty;
        std::uint32_t Count = 0;
        // The hash tag in the upper 23 bits, then a flag and a value the owner uses as it likes.
        std::uint32_t TagValue = 0;
        std::uint8_t Value() const { return static_cast<std::uint8_t>(TagValue); }
        void SetValue(std::uint8_t v) { TagValue = (TagValue & ~0xFFu) | v; }
        bool Flag() const { return (TagValue & kFlag) != 0; }
        void SetFlag(bool on) { TagValue = on ? TagValue | kFlag : TagValue & ~kFlag; }
    };
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr std::uint32_t kFlag = 0x100u;
    static constexpr std::uint32_t kTagMask = ~0x1FFu;

    TStringTable(TSamples s, std::size_t length) : fSamples(s), fLength(length) {}

    // Makes room for this many strings at once, sparing the growth steps.
    void Reserve(std::size_t strings) {
        std::size_t size = 64;
        while (size * 4 < strings * 5)
            size *= 2;
        if (size > fSlots.size() && fUsed == 0) {
            fSlots.assign(size, Slot{});
            fMask = size - 1;
        }
    }

    Slot* Find(std::uint64_t hash, std::size_t end) {
        if (fSlots.empty())
            return nullptr;
        const std::uint64_t mixed = Mix(hash);
        const std::uint32_t tag = Tag(mixed);
        for (std::size_t i = Home(mixed);; i = (i + 1) & fMask) {
            Slot& slot = fSlots[i];
            if (slot.End == kEmpty)
                return nullptr;
            if ((slot.TagValue & kTagMask) == tag && Same(slot.End, end))
                return &slot;
        }
    }
    Slot& Insert(std::uint64_t hash, std::size_t end) {
        // At most four fifths full: the dictionaries' 100,000 entries fit 2^17 slots.
        if ((fUsed + 1) * 5 > fSlots.size() * 4)
            Grow();
        ++fUsed;
        const std::uint64_t mixed = Mix(hash);
        std::size_t i = Home(mixed);
        while (fSlots[i].End != kEmpty)
            i = (i + 1) & fMask;
        fSlots[i].End = static_cast<std::uint32_t>(end);
        fSlots[i].Count = 0;
        fSlots[i].TagValue = Tag(mixed);
        return fSlots[i];
    }
    // Asks the memory for where a string of this hash would be, ahead of its lookup.
    void Prefetch(std::uint64_t hash) const {
        if (!fSlots.empty())
            __builtin_prefetch(&fSlots[Home(Mix(hash))]);
    }
    template <class Visit> void ForEach(Visit visit) const {
        for (const Slot& slot : fSlots)
            if (slot.End != kEmpty)
                visit(slot.End);
    }
    std::uint64_t HashAt(std::size_t end) const {
        std::uint64_t h = 0, power = 1;
        for (std::size_t j = 0; j < fLength; ++j) {
            h += (fSamples[end - 1 - j] + 1u) * power;
            power *= kHashBase;
        }
        return h;
    }

private:
    std::size_t Home(std::uint64_t mixed) const { return static_cast<std::size_t>(mixed) & fMask; }
    static std::uint32_t Tag(std::uint64_t mixed) {
        return static_cast<std::uint32_t>(mixed >> 41) << 9;
    }
    bool Same(std::size_t a, std::size_t b) const {
        return std::memcmp(fSamples.data() + a - fLength, fSamples.data() + b - fLength, fLength) ==
               0;
    }
    void Grow() {
        std::vector<Slot> old = std::move(fSlots);
        fSlots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        fMask = fSlots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.End == kEmpty)
                continue;
            std::size_t i = Home(Mix(HashAt(slot.End)));
            while (fSlots[i].End != kEmpty)
                i = (i + 1) & fMask;
            fSlots[i] = slot;
        }
    }

    TSamples fSamples;
    std::size_t fLength;
    std::vector<Slot> fSlots;
    std::size_t fMask = 0;
    std::size_t fUsed = 0;
};

// A string of samples as the dictionaries look it up, built from its last value backwards: its
// hash for the string tables and, for short strings, its number in base k for direct tables.
struct TStringKey {
    std::uint64_t Hash = 0;
    std::uint64_t Power = 1;
    std::size_t Index = 0; // meaningful only while it fits (then it does on any platform)
    std::size_t Scale = 1;
    void Prepend(std::uint8_t value, std::size_t symbols) {
        Hash += (value + 1u) * Power;
        Power *= kHashBase;
        Index += value * Scale;
        Scale *= symbols;
    }
};

// Largest direct table of (prefix, next value) counters, in entries: where all the pairs of a
// length fit, counters indexed by the pair's number replace the string tables (and their cache
// misses) for the short prefixes every step looks up.
inline constexpr std::uint64_t kDirectPairs = std::uint64_t{1} << 20;

// The prefixes of one length and the (prefix, next value) pairs after them. A prefix's slot keeps
// its most frequent next value and that value's count; ties go to the larger value, as in the
// reference tool's dictionaries. A prefix is known once it has a count. Most long prefixes are
// followed by one value only, ever: while that holds (the slot's flag), the one pair is the
// prefix's own count and value and takes no entry in the pair table, sparing most of its
// insertions and its memory. The first pair of a prefix is always the one at the end the prefix
// was entered with, so it can be entered later from there.
class TPrefixDictionary {
public:
    // expected: how many pairs the caller allows, when it is bounded (0: grow as needed).
    TPrefixDictionary(TSamples s, std::size_t prefixLength, int symbols, std::size_t expected = 0)
        : fPrefixes(s, prefixLength), fPairs(s, prefixLength + 1), fSamples(s),
          fSymbols(static_cast<std::size_t>(symbols)) {
        std::uint64_t pairs = fSymbols;
        for (std::size_t j = 0; j < prefixLength && pairs <= kDirectPairs; ++j)
            pairs *= fSymbols;
        if (pairs <= kDirectPairs) {
            fDirectPrefixes.assign(static_cast<std::size_t>(pairs / fSymbols),
                                   TStringTable::Slot{});
            fDirectPairs.assign(static_cast<std::size_t>(pairs), 0);
        } else if (expected > 0) {
            fPrefixes.Reserve(expected);
        }
    }

    // The prefix ending at end; null when it was never entered.
    TStringTable::Slot* FindPrefix(const TStringKey& key, std::size_t end) {
        if (!fDirectPrefixes.empty()) {
            TStringTable::Slot& slot = fDirectPrefixes[key.Index];
            return slot.Count > 0 ? &slot : nullptr;
        }
        return fPrefixes.Find(key.Hash, end);
    }
    TStringTable::Slot& AddPrefix(const TStringKey& key, std::size_t end) {
        if (!fDirectPrefixes.empty()) {
            TStringTable::Slot& slot = fDirectPrefixes[key.Index];
            slot.End = static_cast<std::uint32_t>(end);
            return slot;
        }
        return fPrefixes.Insert(key.Hash, end);
    }
    // Starts loading what a lookup of the prefix, and a count of next after it, will read: the
    // dictionaries are large and a step touches many of them, so their misses can overlap.
    void Prefetch(const TStringKey& key, std::uint8_t next) const {
        if (!fDirectPrefixes.empty()) {
            __builtin_prefetch(&fDirectPrefixes[key.Index]);
            __builtin_prefetch(&fDirectPairs[key.Index * fSymbols + next]);
        } else {
            fPrefixes.Prefetch(key.Hash);
            fPairs.Prefetch((next + 1u) + kHashBase * key.Hash);
        }
    }
    // Calls visit(end) for every known prefix, with the end of one of its occurrences.
    template <class Visit> void ForEachPrefix(Visit visit) const {
        if (!fDirectPrefixes.empty()) {
            for (const TStringTable::Slot& slot : fDirectPrefixes)
                if (slot.Count > 0)
                    visit(slot.End);
        } else {
            fPrefixes.ForEach(visit);
        }
    }
    // Counts the value at end after the prefix ending there; a pair not yet known is entered only
    // when allowed. Says whether it entered a new pair.
    bool CountNext(TStringTable::Slot& prefix, const TStringKey& key, std::size_t end,
                   bool mayAdd) {
        const std::uint8_t next = fSamples[end];
        std::uint32_t* counter;
        bool added = false;
        if (!fDirectPairs.empty()) {
            counter = &fDirectPairs[key.Index * fSymbols + next];
            if (*counter == 0) {
                if (!mayAdd)
                    return false;
                added = true;
            }
        } else if (prefix.Count == 0) {
            // Entered just now: its first pair.
            if (!mayAdd)
                return false;
            prefix.Count = 1;
            prefix.SetValue(next);
            prefix.SetFlag(true);
            return true;
        } else if (prefix.Flag() && next == prefix.Value()) {
            ++prefix.Count;
            return false;
        } else {
            const std::uint64_t hash = (next + 1u) + kHashBase * key.Hash;
            TStringTable::Slot* pair = prefix.Flag() ? nullptr : fPairs.Find(hash, end + 1);
            if (!pair) {
                if (!mayAdd)
                    return false;
                if (prefix.Flag()) {
                    // A second value after the prefix: the first pair gets its own entry now.
                    fPairs.Insert((prefix.Value() + 1u) + kHashBase * key.Hash, prefix.End + 1)
                        .Count = prefix.Count;
                    prefix.SetFlag(false);
                }
                pair = &fPairs.Insert(hash, end + 1);
                added = true;
            }
            counter = &pair->Count;
        }
        const std::uint32_t count = ++*counter;
        if (count > prefix.Count || (count == prefix.Count && next > prefix.Value())) {
            prefix.Count = count;
            prefix.SetValue(next);
        }
        return added;
    }

    // Enters a prefix that is not known yet with the value at end after it. No pair of an unknown
    // prefix can be known (pairs are only entered after their prefix), so none is looked for.
    void AddNew(const TStringKey& key, std::size_t end) {
        TStringTable::Slot& prefix = AddPrefix(key, end);
        const std::uint8_t next = fSamples[end];
        if (!fDirectPairs.empty())
            fDirectPairs[key.Index * fSymbols + next] = 1;
        else
            prefix.SetFlag(true);
        prefix.Count = 1;
        prefix.SetValue(next);
    }

private:
    TStringTable fPrefixes;
    TStringTable fPairs;
    TSamples fSamples;
    std::size_t fSymbols;
    std::vector<TStringTable::Slot> fDirectPrefixes;
    std::vector<std::uint32_t> fDirectPairs;
};

} // namespace assessment_detail
