// The records the registry component's reads hand to the call observer, over fixture hives.
#include "platform/observer.h"
#include "platform/registry.h"
#include "platform/win32.h"

#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::TCallRecord;

class RegistryCalls : public platform::ICallObserver {
public:
    RegistryCalls() { platform::SetCallObserver(this); }
    ~RegistryCalls() override { platform::SetCallObserver(nullptr); }
    void OnCall(const TCallRecord& record) noexcept override {
        std::lock_guard guard(lock);
        records.push_back(record);
    }
    std::mutex lock;
    std::vector<TCallRecord> records;
};

using Arguments = std::vector<std::pair<std::string, std::string>>;

Arguments ArgumentsOf(const TCallRecord& record) {
    Arguments arguments;
    for (const auto& argument : record.arguments)
        arguments.emplace_back(argument.name, argument.value);
    return arguments;
}

std::string Hive(const char* name) {
    return testsupport::DataPath(std::string("hives/") + name);
}

const char* const kSeedKey = "\\SOFTWARE\\Microsoft\\Cryptography\\RNG";

// The seed read as the program reads it: each step one record, the bytes with the last.
TEST(RegistryCallRecords, TheSeedReadIsRecordedStepByStep) {
    RegistryCalls calls;
    const std::string path = Hive("packing_utf8.reg");
    TRegistry reg(path);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.KeyExists(kSeedKey));
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSeedKey));
    ASSERT_TRUE(reg.ValueExists("Seed"));
    ASSERT_EQ(reg.GetDataSize("Seed"), 80);
    std::array<std::uint8_t, 80> seed{};
    ASSERT_EQ(reg.ReadBinaryData("Seed", seed.data(), 80), 80);

    const auto& r = calls.records;
    ASSERT_EQ(r.size(), 6u);
    const std::string key = std::string("\"") + kSeedKey + "\"";
    const std::string open = "\"SOFTWARE\\Microsoft\\Cryptography\\RNG\"";
    const std::vector<std::pair<std::string, Arguments>> expected = {
        {"TRegistry.Create", {{"HivePath", '"' + path + '"'}}},
        {"TRegistry.KeyExists", {{"RootKey", "HKEY_LOCAL_MACHINE"}, {"Key", key}}},
        {"TRegistry.OpenKeyReadOnly", {{"RootKey", "HKEY_LOCAL_MACHINE"}, {"Key", key}}},
        {"TRegistry.ValueExists", {{"CurrentPath", open}, {"Name", "\"Seed\""}}},
        {"TRegistry.GetDataSize", {{"CurrentPath", open}, {"Name", "\"Seed\""}}},
        {"TRegistry.ReadBinaryData",
         {{"CurrentPath", open}, {"Name", "\"Seed\""}, {"BufSize", "80"}}},
    };
    for (std::size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(r[i].function, expected[i].first);
        EXPECT_EQ(ArgumentsOf(r[i]), expected[i].second);
        EXPECT_TRUE(r[i].succeeded);
        EXPECT_EQ(r[i].raised, "");
    }
    EXPECT_EQ(r[4].lengthOut, 80u);
    EXPECT_EQ(r[5].lengthIn, 80u);
    EXPECT_EQ(r[5].lengthOut, 80u);
    EXPECT_EQ(r[5].dataOut.length, 80u);
    EXPECT_EQ(testsupport::ToHex(r[5].dataOut.head).substr(0, 24), "00010203FFFFFFFF12345678");
}

// What is not there fails as the platform's registry calls fail; a read that raises says why.
TEST(RegistryCallRecords, MissingKeysAndValuesAndRaisedReadsAreFailures) {
    RegistryCalls calls;
    {
        TRegistry reg(Hive("no_key.reg"));
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        EXPECT_FALSE(reg.KeyExists(kSeedKey));
        EXPECT_FALSE(reg.OpenKeyReadOnly(kSeedKey));
    }
    {
        TRegistry reg(Hive("no_value.reg"));
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKeyReadOnly(kSeedKey));
        EXPECT_FALSE(reg.ValueExists("Seed"));
        EXPECT_EQ(reg.GetDataSize("Seed"), -1);
        std::array<std::uint8_t, 80> seed{};
        EXPECT_EQ(reg.ReadBinaryData("Seed", seed.data(), 80), 0);
    }
    {
        TRegistry reg(Hive("seed_string80.reg"));
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKeyReadOnly(kSeedKey));
        std::array<std::uint8_t, 80> seed{};
        EXPECT_THROW(reg.ReadBinaryData("Seed", seed.data(), 80), ERegistryException);
    }
    TRegistry none(Hive("there_is_no_such.reg"));

    std::vector<std::pair<std::string, bool>> outcomes;
    for (const auto& record : calls.records)
        outcomes.emplace_back(record.function, record.succeeded);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"TRegistry.Create", true},           {"TRegistry.KeyExists", false},
        {"TRegistry.OpenKeyReadOnly", false}, {"TRegistry.Create", true},
        {"TRegistry.OpenKeyReadOnly", true},  {"TRegistry.ValueExists", false},
        {"TRegistry.GetDataSize", false},     {"TRegistry.ReadBinaryData", false},
        {"TRegistry.Create", true},           {"TRegistry.OpenKeyReadOnly", true},
        {"TRegistry.ReadBinaryData", false},  {"TRegistry.Create", false},
    };
    ASSERT_EQ(outcomes, expected);
    for (const std::size_t failed : {1u, 2u, 5u, 6u, 7u, 11u})
        EXPECT_EQ(calls.records[failed].error, ERROR_FILE_NOT_FOUND) << failed;
    EXPECT_FALSE(calls.records[6].lengthOut.has_value());
    EXPECT_EQ(calls.records[7].lengthOut, 0u);
    EXPECT_EQ(calls.records[10].error, 0u);
    EXPECT_EQ(calls.records[10].raised, "Invalid data type for 'Seed'");
}

} // namespace
