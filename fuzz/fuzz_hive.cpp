// Fuzz target of the registry export format: any bytes as a hive file either parse or are refused
// with ERegistryException, a parsed hive writes out as text that parses to the same hive, and a
// key read alone in one pass (as the registry component reads a file) reads as in the whole hive,
// or fails with the same error.
//
// The first input byte picks how the rest becomes the file, so that the fuzzer's text mutations
// reach the UTF-16LE reader as well: 0 as it stands (UTF-8 or REGEDIT4), 1 each byte widened to
// one UTF-16LE unit behind a byte-order mark, 2 the bytes as they stand behind the mark (any
// units, lone surrogates included).
#include "platform/registry_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr const char* kSeedKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\RNG";

void Check(bool condition) {
    if (!condition)
        std::abort();
}

std::string HiveBytes(const std::uint8_t* data, std::size_t size) {
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 1: {
        std::string wide = "\xFF\xFE";
        for (char c : rest) {
            wide += c;
            wide += '\0';
        }
        return wide;
    }
    case 2:
        return "\xFF\xFE" + std::string(rest);
    default:
        return std::string(rest);
    }
}

// One key read alone agrees with the whole hive, or with its error.
void CheckKeys(const std::string& bytes, const THive* hive, const std::string& error) {
    for (const char* path : {kSeedKey, "HKLM", "HKLM\\A"}) {
        try {
            const THiveKey key = THiveKey::Read(TMemoryHiveSource(bytes), path);
            Check(hive != nullptr);
            Check(key.ExistingPath() == hive->ExistingKeyPath(path));
            for (const char* name : {"Seed", "", "a"}) {
                const THive::TValue* alone = key.FindValue(name);
                const THive::TValue* whole = hive->FindValue(path, name);
                Check((alone == nullptr) == (whole == nullptr));
                if (alone)
                    Check(alone->Type == whole->Type && alone->Data == whole->Data);
            }
        } catch (const ERegistryException& e) {
            Check(hive == nullptr && e.Message == error);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string bytes = HiveBytes(data, size);
    THive hive;
    try {
        hive = THive::Parse(bytes);
    } catch (const ERegistryException& e) {
        CheckKeys(bytes, nullptr, e.Message);
        return 0;
    }
    CheckKeys(bytes, &hive, {});

    // Written out and read again, the hive is the same: the second text equals the first, and
    // the seed keeps its type and bytes.
    const std::string text = hive.Serialize();
    const THive again = THive::Parse(text);
    Check(again.Serialize() == text);
    const THive::TValue* seed = hive.FindValue(kSeedKey, "Seed");
    const THive::TValue* kept = again.FindValue(kSeedKey, "Seed");
    Check((seed == nullptr) == (kept == nullptr));
    if (seed != nullptr)
        Check(seed->Type == kept->Type && seed->Data == kept->Data);
    return 0;
}
