/*
 * Replays registry text as events into an in-memory store, either for the whole hive or for one
 * key. ReadHiveLines calls a sink in file order, so a later line overrides an earlier one;
 * THiveBuilder passes these events to a THive, while TKeyProbe keeps one key's values with their
 * source spans. Lookups use the folded canonical path, which fIndex maps to a position in fKeys.
 * THiveKey::Read may go through the source twice, the second time only to learn whether some
 * subkey outlived the deletions.
 */
#include "platform/registry_format.h"

#include "platform/internal/registry_parts.h"

#include <algorithm>
#include <map>
#include <optional>

using namespace registry_format_detail;

namespace {

class THiveBuilder : public THiveSink {
public:
    explicit THiveBuilder(THive& hive) : fHive(hive) {}
    // Returning true asks the parser to decode the values under this key and pass them on; under a
    // key refused with false they are only checked for syntax.
    bool OnKey(const std::string& path) override {
        fHive.CreateKey(path);
        return true;
    }
    void OnDeleteKey(const std::string& path) override { fHive.DeleteKey(path); }
    void OnValue(const std::string& keyPath, const std::string& name, std::uint32_t type,
                 std::vector<std::uint8_t> data, THiveKey::TSpan) override {
        fHive.SetValue(keyPath, name, type, std::move(data));
    }
    void OnDeleteValue(const std::string& keyPath, const std::string& name) override {
        fHive.DeleteValue(keyPath, name);
    }

private:
    THive& fHive;
};

// Both arguments must already be folded. The backslash test stops a sibling from matching on its
// prefix: "hkey_users\ab" is not below "hkey_users\a".
bool IsAtOrBelow(std::string_view folded, std::string_view ancestor) {
    return folded.size() >= ancestor.size() && folded.compare(0, ancestor.size(), ancestor) == 0 &&
           (folded.size() == ancestor.size() || folded[ancestor.size()] == '\\');
}

} // namespace

// Follows one key through the lines of a hive: the key itself as a hive of one key would hold
// it, and whether any key below it is left at the end. The last key made below it stands for
// them all until a deletion takes it; the deletions below are kept (they are few in any real
// file), so that a second pass can then look for a key that outlived them.
class TKeyProbe : public THiveSink {
public:
    TKeyProbe(THiveKey& result, std::string folded) : fResult(result), fWant(std::move(folded)) {}

    bool OnKey(const std::string& path) override {
        // Key lines and key deletions are counted before any early return, so a given line gets
        // the same number in both passes and Survives can compare them.
        ++fOrdinal;
        const std::string folded = Fold(path);
        if (folded == fWant) {
            if (fSecondPass)
                return false;
            fResult.fKey.CreateKey(path);
            return true;
        }
        if (IsAtOrBelow(folded, fWant)) {
            if (fSecondPass) {
                fFoundBelow = fFoundBelow || Survives(folded);
            } else {
                fWitness = folded;
            }
        }
        return false;
    }

    void OnDeleteKey(const std::string& path) override {
        ++fOrdinal;
        if (fSecondPass)
            return;
        const std::string folded = Fold(path);
        // True for a deletion of the wanted key itself or of any ancestor. Whatever came before it
        // no longer matters, so the state starts afresh from this ordinal.
        if (IsAtOrBelow(fWant, folded)) {
            // The key and all below it go.
            fResult.fKey.DeleteKey(fResult.fPath);
            fResult.fSpans.clear();
            fWitness.reset();
            fUncertain = false;
            fDeletedBelow.clear();
            fLastReset = fOrdinal;
        } else if (IsAtOrBelow(folded, fWant)) {
            // A repeated deletion overwrites the ordinal, since only the last one decides whether
            // a key made earlier is left.
            fDeletedBelow[folded] = fOrdinal;
            if (fWitness && IsAtOrBelow(*fWitness, folded)) {
                fWitness.reset();
                // An older key below may still stand: after [K\a], [K\b], [-K\b] the witness K\b
                // is gone but K\a remains, and only its name was forgotten.
                fUncertain = true;
            }
        }
    }

    // No path comparison is needed, because OnKey returns true for the wanted key alone and the
    // parser withholds the values of other keys.
    void OnValue(const std::string& keyPath, const std::string& name, std::uint32_t type,
                 std::vector<std::uint8_t> data, THiveKey::TSpan span) override {
        if (fSecondPass)
            return;
        fResult.fKey.SetValue(keyPath, name, type, std::move(data));
        // A value set twice keeps the span of its last line, matching the data that won.
        fResult.fSpans[Fold(name)] = span;
    }

    void OnDeleteValue(const std::string& keyPath, const std::string& name) override {
        if (fSecondPass)
            return;
        fResult.fKey.DeleteValue(keyPath, name);
        fResult.fSpans.erase(Fold(name));
    }

    // After the first pass: whether a key below is known to be left, or a second pass must say.
    bool KnownBelow() const { return fWitness.has_value(); }
    bool NeedsSecondPass() const { return !fWitness && fUncertain; }
    void StartSecondPass() {
        fSecondPass = true;
        fOrdinal = 0;
    }
    bool FoundBelow() const { return fFoundBelow; }

private:
    // Whether the key made at the current ordinal is left at the end of the first pass.
    bool Survives(const std::string& folded) const {
        // Ordinals start at 1, so with no reset (0) nothing is rejected here. With a reset at 5, a
        // key made at 3 is gone.
        if (fOrdinal <= fLastReset)
            return false;
        // Checks each ancestor from the wanted key down: for want\a\b the prefixes are want and
        // want\a, and the full path is looked up after the loop. A deletion at 7 removes a key
        // made at 4, but not one made again at 9.
        for (std::size_t cut = fWant.size(); cut != std::string::npos;
             cut = folded.find('\\', cut + 1)) {
            const auto it = fDeletedBelow.find(folded.substr(0, cut));
            if (it != fDeletedBelow.end() && it->second > fOrdinal)
                return false;
        }
        const auto it = fDeletedBelow.find(folded);
        return it == fDeletedBelow.end() || it->second < fOrdinal;
    }

    THiveKey& fResult;
    const std::string fWant;
    std::uint64_t fOrdinal = 0;
    std::optional<std::string> fWitness;
    bool fUncertain = false;
    std::map<std::string, std::uint64_t> fDeletedBelow;
    std::uint64_t fLastReset = 0;
    bool fSecondPass = false;
    bool fFoundBelow = false;
};

bool ReadableAsBinary(std::uint32_t type) {
    return type != REG_SZ && type != REG_EXPAND_SZ && type != REG_DWORD;
}

// ---- THive ----

THive THive::Parse(std::string_view bytes) {
    return Read(TMemoryHiveSource(bytes));
}

THive THive::Read(const THiveSource& source) {
    THive hive;
    THiveBuilder builder(hive);
    hive.Encoding = ReadHiveLines(source, builder).Encoding;
    return hive;
}

THive::TKey* THive::Find(std::string_view path) {
    const auto canonical = CanonicalPath(path);
    if (!canonical)
        return nullptr;
    const auto it = fIndex.find(Fold(*canonical));
    return it == fIndex.end() ? nullptr : &fKeys[it->second];
}

const THive::TKey* THive::Find(std::string_view path) const {
    return const_cast<THive*>(this)->Find(path);
}

std::optional<std::string> THive::ExistingKeyPath(std::string_view path) const {
    const auto canonical = CanonicalPath(path);
    if (!canonical)
        return std::nullopt;
    const std::string folded = Fold(*canonical);
    if (const auto it = fIndex.find(folded); it != fIndex.end())
        return fKeys[it->second].Path;
    // Named only through a subkey: the folded paths that extend it sort right after it.
    const std::string below = folded + '\\';
    // Searching from the backslash matters: "k!x" sorts between "k" and "k\sub", so the entry just
    // after "k" need not be its subkey.
    const auto it = fIndex.lower_bound(below);
    if (it != fIndex.end() && it->first.compare(0, below.size(), below) == 0)
        return canonical;
    return std::nullopt;
}

const THive::TValue* THive::FindValue(std::string_view keyPath, std::string_view name) const {
    const TKey* key = Find(keyPath);
    if (!key)
        return nullptr;
    const auto it = key->Values.find(Fold(name));
    return it == key->Values.end() ? nullptr : &it->second;
}

// Finds or creates the entry. An existing key keeps its first spelling, and missing parents get no
// entries of their own.
THive::TKey& THive::Add(std::string_view path) {
    const auto canonical = CanonicalPath(path);
    if (!canonical)
        throw ERegistryException("Invalid registry key name \"" + std::string(path) + "\"");
    const std::string folded = Fold(*canonical);
    if (const auto it = fIndex.find(folded); it != fIndex.end())
        return fKeys[it->second];
    // The size before push_back is the position the new entry will take, so this must come first.
    fIndex.emplace(folded, fKeys.size());
    fKeys.push_back(TKey{*canonical, {}, false});
    return fKeys.back();
}

void THive::CreateKey(std::string_view path) {
    Add(path);
}

void THive::DeleteKey(std::string_view path) {
    const auto canonical = CanonicalPath(path);
    if (!canonical)
        throw ERegistryException("Invalid registry key name \"" + std::string(path) + "\"");
    const std::string folded = Fold(*canonical);
    // Entries stay in fKeys, marked, so that deleting never shifts the positions in fIndex.
    auto drop = [this](std::map<std::string, std::size_t>::iterator it) {
        TKey& key = fKeys[it->second];
        key.Removed = true;
        key.Values.clear();
        // erase returns the following iterator, which lets the loop below go on without touching
        // the erased one.
        return fIndex.erase(it);
    };
    if (const auto it = fIndex.find(folded); it != fIndex.end())
        drop(it);
    const std::string below = folded + '\\';
    // Runs even when the key has no entry of its own, so subkeys that merely imply it are dropped
    // too.
    for (auto it = fIndex.lower_bound(below);
         it != fIndex.end() && it->first.compare(0, below.size(), below) == 0;)
        it = drop(it);
}

void THive::SetValue(std::string_view keyPath, std::string_view name, std::uint32_t type,
                     std::vector<std::uint8_t> data) {
    TKey& key = Add(keyPath);
    // Setting an existing value replaces type and data but keeps its first spelling and its order;
    // a value deleted and set again gets a new order.
    auto [it, added] = key.Values.try_emplace(Fold(name));
    TValue& value = it->second;
    if (added) {
        value.Name = std::string(name);
        value.Order = fNextOrder++;
    }
    value.Type = type;
    value.Data = std::move(data);
}

// Unlike SetValue this never creates the key, and an invalid path is ignored where DeleteKey would
// throw.
void THive::DeleteValue(std::string_view keyPath, std::string_view name) {
    if (TKey* key = Find(keyPath))
        key->Values.erase(Fold(name));
}

// ---- THiveKey ----

THiveKey THiveKey::Read(const THiveSource& source, std::string_view path) {
    THiveKey result;
    const auto canonical = CanonicalPath(path);
    if (!canonical)
        return result; // names no key
    result.fPath = *canonical;
    TKeyProbe probe(result, Fold(*canonical));
    result.fForm = ReadHiveLines(source, probe);
    // A key with its own surviving line is reported in the file's spelling; one implied by a
    // subkey gets the canonical form of the requested path and leaves fNamed unset.
    if (auto stored = result.fKey.ExistingKeyPath(*canonical)) {
        result.fExisting = std::move(stored);
        result.fNamed = true;
    } else if (probe.KnownBelow()) {
        result.fExisting = *canonical;
    } else if (probe.NeedsSecondPass()) {
        probe.StartSecondPass();
        // The source must yield the same text again, or the ordinals would no longer line up with
        // the recorded deletions.
        ReadHiveLines(source, probe);
        if (probe.FoundBelow())
            result.fExisting = *canonical;
    }
    return result;
}

const THive::TValue* THiveKey::FindValue(std::string_view name) const {
    return fExisting ? fKey.FindValue(fPath, name) : nullptr;
}

// The span runs from the start of the value's first line to the end of its last, without the line
// break. In ASCII text, "a"=dword:00000001 at offset 100 gives 100 to 118.
std::optional<THiveKey::TSpan> THiveKey::ValueSpan(std::string_view name) const {
    const auto it = fSpans.find(Fold(name));
    if (it == fSpans.end() || !FindValue(name))
        return std::nullopt;
    return it->second;
}
