// Faults from outside the program: hive files missing, unreadable, cut short or replaced while
// the program reads them; a state folder where the seed cannot be kept; no X display for the
// cursor; OpenSSL without its legacy provider. Each must end in a clear error or a quiet
// fallback, never in a crash, a hang or a wrong seed.
#include "cryptoapi/CryptoHash.h"
#include "cryptoapi/CryptoProvider.h"
#include "cryptoapi/CryptoWrapper.h"
#include "entropy/EntropyWell.h"
#include "platform/registry.h"
#include "platform/registry_seed.h"
#include "platform/sampling.h"
#include "platform/wincrypt.h"
#include "prng/CryptoAPIRNG.h"
#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using TSeed = std::array<std::uint8_t, RegistrySeedSize>;

constexpr const char* kSeedMissing =
    "Either unable to find or open CryptoAPI RNG seed value in registry.";

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Written beside the target and renamed over it, as a careful editor saves.
void ReplaceFile(const fs::path& path, const std::string& bytes) {
    const fs::path temp = path.string() + ".new";
    WriteFile(temp, bytes);
    fs::rename(temp, path);
}

std::string Fixture(const std::string& name) {
    return testsupport::ReadFile(testsupport::DataPath("hives/" + name));
}

std::string SetVar(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    std::string before = old ? old : "";
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
    return before;
}

// A test name of the letters and digits of text, up to its first ".".
std::string TestName(const char* text) {
    std::string name;
    for (; *text && *text != '.'; ++text)
        if (std::isalnum(static_cast<unsigned char>(*text)))
            name += *text;
    return name;
}

// The outcome of one seed read, as the window would see it.
struct TRead {
    enum { Seed, Missing, Assertion, RegistryError } Kind;
    TSeed Bytes{};
    std::string Message;
};

TRead ReadSeed() {
    TRead r{TRead::Seed, {}, {}};
    try {
        ReadRegistrySeed(r.Bytes.data());
    } catch (const ECryptoAPI& e) {
        r = {TRead::Missing, {}, e.Message};
    } catch (const EAssertionFailed& e) {
        r = {TRead::Assertion, {}, e.Message};
    } catch (const ERegistryException& e) {
        r = {TRead::RegistryError, {}, e.Message};
    }
    return r;
}

// A private folder holding the hive that ORMALIN_REGISTRY_HIVE names.
class HiveFaults : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "ormalin-faults.XXXXXX").string();
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        folder = dir;
        hive = folder / "registry.reg";
        SetVar("ORMALIN_REGISTRY_HIVE", hive.string());
    }
    void TearDown() override {
        ::unsetenv("ORMALIN_REGISTRY_HIVE");
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_all, ec);
        fs::remove_all(folder, ec);
    }
    TSeed SeedOf(const std::string& fixture) {
        WriteFile(hive, Fixture(fixture));
        const TRead r = ReadSeed();
        EXPECT_EQ(r.Kind, TRead::Seed) << fixture << ": " << r.Message;
        return r.Bytes;
    }

    fs::path folder;
    fs::path hive;
};

TEST_F(HiveFaults, MissingHiveIsAMissingSeed) {
    const TRead r = ReadSeed();
    EXPECT_EQ(r.Kind, TRead::Missing);
    EXPECT_EQ(r.Message, kSeedMissing);
}

// Runs check in a child process whose permissions bind (the superuser's are dropped to nobody's
// there) and returns its exit code.
template <class F> int AsUnprivileged(F check) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            std::_Exit(90);
        std::_Exit(check());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// What stands where the hive should be, and cannot be read as one.
struct TUnreadable {
    const char* name;
    void (*make)(const fs::path& path);
    bool needsUnprivileged;
};

const TUnreadable kUnreadable[] = {
    {"a folder", [](const fs::path& p) { fs::create_directory(p); }, false},
    {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
    {"a file without read permission",
     [](const fs::path& p) {
         WriteFile(p, Fixture("packing_utf8.reg"));
         fs::permissions(p, fs::perms::none);
     },
     true},
};

void PrintTo(const TUnreadable& kind, std::ostream* os) {
    *os << kind.name;
}

class UnreadableHive : public HiveFaults, public ::testing::WithParamInterface<TUnreadable> {};

TEST_P(UnreadableHive, IsARegistryErrorNamingTheFile) {
    GetParam().make(hive);
    auto check = [this] {
        const auto start = std::chrono::steady_clock::now();
        const TRead r = ReadSeed();
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5))
            return 1; // it waited
        if (r.Kind != TRead::RegistryError)
            return 2 + static_cast<int>(r.Kind);
        return r.Message.find(hive.string()) != std::string::npos ? 0 : 9;
    };
    if (GetParam().needsUnprivileged) {
        fs::permissions(folder, fs::perms::owner_all | fs::perms::others_exec);
        EXPECT_EQ(AsUnprivileged(check), 0);
    } else {
        EXPECT_EQ(check(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnreadableHive, ::testing::ValuesIn(kUnreadable),
                         [](const auto& p) { return TestName(p.param.name); });

// Every cut of a hive gives an error or the seed, never other bytes. The one cut that still
// parses to 80 bytes ends inside the last byte's two digits, which reads as a one-digit byte, as
// hand-written files may have it.
class TruncatedHive : public HiveFaults, public ::testing::WithParamInterface<const char*> {};

TEST_P(TruncatedHive, EveryCutIsAnErrorOrTheSeed) {
    const std::string whole = Fixture(GetParam());
    const TSeed seed = SeedOf(GetParam());
    int seeds = 0;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        WriteFile(hive, whole.substr(0, cut));
        const TRead r = ReadSeed();
        if (r.Kind != TRead::Seed)
            continue;
        ++seeds;
        SCOPED_TRACE(cut);
        EXPECT_TRUE(std::equal(seed.begin(), seed.end() - 1, r.Bytes.begin()));
        EXPECT_TRUE(r.Bytes.back() == seed.back() || r.Bytes.back() == seed.back() >> 4);
    }
    EXPECT_GT(seeds, 0) << "the cuts after the seed's value still read it";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TruncatedHive,
                         ::testing::Values("packing_utf8.reg", "real_export_utf16.reg",
                                           "zero_regedit4.reg"),
                         [](const auto& p) { return TestName(p.param); });

TEST_F(HiveFaults, ReplacedHiveIsReadAnewEveryTime) {
    const TSeed first = SeedOf("packing_utf8.reg");
    const TSeed second = SeedOf("real_export_utf16.reg");
    ASSERT_NE(first, second);

    ReplaceFile(hive, Fixture("packing_utf8.reg"));
    EXPECT_EQ(ReadSeed().Bytes, first);
    ReplaceFile(hive, Fixture("seed_81.reg"));
    EXPECT_EQ(ReadSeed().Kind, TRead::Assertion);
    ReplaceFile(hive, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTW");
    EXPECT_EQ(ReadSeed().Kind, TRead::RegistryError);
    fs::remove(hive);
    EXPECT_EQ(ReadSeed().Kind, TRead::Missing);
    ReplaceFile(hive, Fixture("real_export_utf16.reg"));
    EXPECT_EQ(ReadSeed().Bytes, second);
}

TEST_F(HiveFaults, HiveReplacedDuringReadsGivesOneSeedOrTheOther) {
    const TSeed first = SeedOf("packing_utf8.reg");
    const TSeed second = SeedOf("real_export_utf16.reg");
    const std::array<std::string, 2> files = {Fixture("packing_utf8.reg"),
                                              Fixture("real_export_utf16.reg")};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i)
            ReplaceFile(hive, files[i % 2]);
    });
    int seen[2] = {0, 0};
    for (int i = 0; i < 400; ++i) {
        const TRead r = ReadSeed();
        ASSERT_EQ(r.Kind, TRead::Seed) << r.Message;
        ASSERT_TRUE(r.Bytes == first || r.Bytes == second);
        ++seen[r.Bytes == first ? 0 : 1];
    }
    stop = true;
    writer.join();
    EXPECT_GT(seen[0] + seen[1], 0);
}

// The state folder, where the provider keeps the registry's seed, cannot be written: the
// upkeep gives up without a word, an existing seed is still read, and the provider works.
class StateFolder : public HiveFaults {
protected:
    void SetUp() override {
        HiveFaults::SetUp();
        ::unsetenv("ORMALIN_REGISTRY_HIVE");
        oldState = SetVar("XDG_STATE_HOME", folder.string());
        state = folder / "ormalin-demo";
    }
    void TearDown() override {
        SetVar("XDG_STATE_HOME", oldState);
        HiveFaults::TearDown();
    }
    std::string oldState;
    fs::path state;
};

int ProviderWorks() {
    HCRYPTPROV prov = 0;
    if (!CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return 10;
    BYTE random[16];
    if (!CryptGenRandom(prov, sizeof random, random))
        return 11;
    return CryptReleaseContext(prov, 0) ? 0 : 12;
}

TEST_F(StateFolder, ReadOnlyFolderKeepsItsOldSeed) {
    fs::create_directory(state);
    const fs::path file = state / "registry.reg";
    WriteFile(file, Fixture("packing_utf8.reg"));
    // Two days old: the upkeep would renew it.
    const struct timeval old[2] = {{std::time(nullptr) - 2 * 86400, 0},
                                   {std::time(nullptr) - 2 * 86400, 0}};
    ASSERT_EQ(::utimes(file.c_str(), old), 0);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(state, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = testsupport::ReadFile(file.string());

    EXPECT_EQ(AsUnprivileged([] {
                  if (KeepRegistrySeed())
                      return 1;
                  if (const int failed = ProviderWorks())
                      return failed;
                  std::array<std::uint8_t, RegistrySeedSize> seed{};
                  ReadRegistrySeed(seed.data());
                  return seed[0] == 0x00 && seed[4] == 0xFF ? 0 : 2;
              }),
              0);
    EXPECT_EQ(testsupport::ReadFile(file.string()), before);
    EXPECT_EQ(fs::directory_iterator(state)->path(), file) << "no temporary file left";
    if (::geteuid() == 0) {
        EXPECT_TRUE(KeepRegistrySeed())
            << "the seed is stale: where it may write, upkeep renews it";
    }
}

TEST_F(StateFolder, UnusableFolderMeansNoSeedButAWorkingProvider) {
    // A regular file where the folder should be: nothing can be made below it, whoever asks.
    WriteFile(state, "not a folder");
    EXPECT_FALSE(KeepRegistrySeed());
    EXPECT_EQ(ProviderWorks(), 0);
    const TRead r = ReadSeed();
    EXPECT_TRUE(r.Kind == TRead::Missing || r.Kind == TRead::RegistryError) << r.Message;
    EXPECT_EQ(testsupport::ReadFile(state.string()), "not a folder");
}

// Without an X display the mouse collector's first cursor read fails and it ends; key presses
// still fill the pool and keys are drawn.
class NoDisplay : public ::testing::TestWithParam<std::optional<std::string>> {};

// A display name no X server on this machine answers to: none has its socket or its lock file.
// A fixed number would meet any X server a developer or another test run happens to have there.
std::string AbsentDisplay() {
    for (int n = 190; n < 1000; ++n) {
        const std::string number = std::to_string(n);
        if (!fs::exists("/tmp/.X11-unix/X" + number) && !fs::exists("/tmp/.X" + number + "-lock"))
            return ":" + number;
    }
    return ":999";
}

TEST_P(NoDisplay, MouseSamplingEndsKeystrokesStillFeedThePool) {
    const std::optional<std::string> wanted =
        GetParam() == std::optional<std::string>("absent") ? AbsentDisplay() : GetParam();
    const std::string display = SetVar("DISPLAY", wanted);
    SetCursorSource({});
    {
        TKeyGenerator generator;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (generator.Snapshot().MouseState == TMouseThreadState::mtsSampling &&
               std::chrono::steady_clock::now() < deadline)
            CheckSynchronize(2);
        EXPECT_EQ(generator.Snapshot().MouseState, TMouseThreadState::mtsNoDisplay);
        EXPECT_EQ(generator.Snapshot().MouseError, ERROR_ACCESS_DENIED);
        char key = 'a';
        // 8 presses a word, 8 words a batch, one batch a key.
        for (int i = 0; i < 64 * 3; ++i)
            generator.OnKeyPress(nullptr, key);
        EXPECT_EQ(key, 'a');
        EXPECT_EQ(generator.Snapshot().KeysReady, 3);
        std::array<std::uint8_t, 32> drawn{};
        EXPECT_TRUE(generator.GenerateKey(drawn));
        EXPECT_NE(drawn, (std::array<std::uint8_t, 32>{}));
    }
    SetVar("DISPLAY", display.empty() ? std::nullopt : std::optional(display));
}

INSTANTIATE_TEST_SUITE_P(Displays, NoDisplay,
                         ::testing::Values(std::nullopt, std::optional<std::string>(""),
                                           std::optional<std::string>("absent")),
                         [](const auto& p) {
                             return !p.param ? "unset" : p.param->empty() ? "empty" : "absent";
                         });

// With no legacy provider to load (OPENSSL_MODULES names an empty folder) MD4 is an unknown
// algorithm to the provider: an ECryptoException, while the other hashes go on working. Run in
// a fresh process, as OpenSSL loads a provider once per process.
TEST(LegacyProvider, AbsentMakesMd4ACryptoError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path empty = fs::temp_directory_path() / "ormalin-no-modules";
    fs::create_directories(empty);
    EXPECT_EXIT(
        {
            ::setenv("OPENSSL_MODULES", empty.c_str(), 1);
            TCryptoProvider provider(cptRSAFull, TCryptoProviderFlags{cpfVerifyContext});
            int code = 3;
            try {
                TCryptoHash hash(provider, chtMD4);
                hash.HashString("abc");
                code = 1;
            } catch (const ECryptoException& e) {
                code = e.Message == "NTE_BAD_ALGID" ? 0 : 2;
            }
            TCryptoHash md5(provider, chtMD5);
            if (md5.HashString("abc") != "900150983CD24FB0D6963F7D28E17F72")
                code = 4;
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
    fs::remove_all(empty);
}

} // namespace
