// Fuzz target of the registry hive reader and the seed lookup above it: any bytes as a hive
// file either parse or are refused with ERegistryException; a parsed hive writes out as text
// that parses to the same hive; and reading the RNG seed from the file gives the seed, a missing
// seed error, a length assertion or the registry's read error, nothing else.
//
// The first input byte picks how the rest becomes the file, so that the fuzzer's text mutations
// reach the UTF-16LE reader as well: 0 as it stands (UTF-8 or REGEDIT4), 1 each byte widened to
// one UTF-16LE unit behind a byte-order mark, 2 the bytes as they stand behind the mark (any
// units, lone surrogates included).
#include "platform/registry.h"
#include "prng/CryptoAPIRNG.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

constexpr const char* kSeedKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\RNG";

std::string gFolder;
std::string gHive;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void RemoveHive() {
    std::remove(gHive.c_str());
    ::rmdir(gFolder.c_str());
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

void WriteHive(const std::string& bytes) {
    std::FILE* file = std::fopen(gHive.c_str(), "wb");
    Check(file != nullptr);
    Check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    Check(std::fclose(file) == 0);
}

void ReadSeed(const THive& hive) {
    const THive::TValue* value = hive.FindValue(kSeedKey, "Seed");
    std::array<std::uint8_t, RegistrySeedSize + 1> buffer{};
    buffer.back() = 0x5A;
    try {
        ReadRegistrySeed(buffer.data());
    } catch (const ECryptoAPI&) {
        Check(value == nullptr);
        return;
    } catch (const EAssertionFailed&) {
        Check(value != nullptr && value->Data.size() != RegistrySeedSize);
        return;
    } catch (const ERegistryException&) {
        Check(value != nullptr &&
              (value->Type == REG_SZ || value->Type == REG_EXPAND_SZ || value->Type == REG_DWORD));
        return;
    }
    Check(value != nullptr && value->Data.size() == RegistrySeedSize);
    Check(std::memcmp(buffer.data(), value->Data.data(), RegistrySeedSize) == 0);
    Check(buffer.back() == 0x5A);
    Check(RegistrySeedHex().size() == 2 * RegistrySeedSize);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/fuzz_hive.XXXXXX";
    Check(::mkdtemp(folder.data()) != nullptr);
    gFolder = folder;
    gHive = folder + "/registry.reg";
    ::setenv("ORMALIN_REGISTRY_HIVE", gHive.c_str(), 1);
    std::atexit(RemoveHive);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string bytes = HiveBytes(data, size);
    THive hive;
    try {
        hive = THive::Parse(bytes);
    } catch (const ERegistryException&) {
        // Refused: the seed reader must refuse the same file with the same kind of error.
        WriteHive(bytes);
        std::array<std::uint8_t, RegistrySeedSize> buffer{};
        try {
            ReadRegistrySeed(buffer.data());
            Check(false);
        } catch (const ERegistryException&) {
        }
        return 0;
    }

    // Written out and read again, the hive is the same: the second text equals the first, and
    // the seed (which the upkeep rewrites this way) keeps its type and bytes.
    const std::string text = hive.Serialize();
    const THive again = THive::Parse(text);
    Check(again.Serialize() == text);
    const THive::TValue* seed = hive.FindValue(kSeedKey, "Seed");
    const THive::TValue* kept = again.FindValue(kSeedKey, "Seed");
    Check((seed == nullptr) == (kept == nullptr));
    if (seed != nullptr)
        Check(seed->Type == kept->Type && seed->Data == kept->Data);

    WriteHive(bytes);
    ReadSeed(hive);
    return 0;
}
