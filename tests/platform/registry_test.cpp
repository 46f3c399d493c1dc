#include "platform/registry.h"
#include "platform/registry_seed.h"
#include "platform/wincrypt.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::FromHex;
using testsupport::ToHex;

constexpr const char* kRngKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\RNG";

std::string V5(const std::string& body) {
    return "Windows Registry Editor Version 5.00\r\n\r\n" + body;
}

std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// ---- Parsing: one value per case ----

struct TParseCase {
    const char* Name;
    std::string Text;
    const char* Key;
    const char* Value;
    std::uint32_t Type;
    const char* DataHex;
};
// Failures name the case, not its raw bytes.
void PrintTo(const TParseCase& c, std::ostream* os) {
    *os << c.Name;
}

class HiveParse : public testing::TestWithParam<TParseCase> {};

TEST_P(HiveParse, ReadsValue) {
    const TParseCase& c = GetParam();
    const THive hive = THive::Parse(c.Text);
    const THive::TValue* v = hive.FindValue(c.Key, c.Value);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Type, c.Type);
    EXPECT_EQ(ToHex(v->Data), c.DataHex);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, HiveParse,
    testing::Values(
        TParseCase{"ContinuedHex",
                   V5("[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=hex:01,02,\\\r\n  03,ff\r\n"), "HKLM\\A",
                   "v", REG_BINARY, "010203FF"},
        TParseCase{"EmptyHex", V5("[HKLM\\A]\n\"v\"=hex:\n"), "HKLM\\A", "v", REG_BINARY, ""},
        TParseCase{"Dword", V5("[HKLM\\A]\n\"v\"=dword:0000001f\n"), "HKLM\\A", "v", REG_DWORD,
                   "1F000000"},
        TParseCase{"StringEscapes", V5("[HKLM\\A]\n\"v\"=\"a\\\"b\\\\c\\d\"\n"), "HKLM\\A", "v",
                   REG_SZ, "6100220062005C0063005C0064000000"},
        TParseCase{"Utf8String", V5("[HKLM\\A]\n\"v\"=\"\xC3\xA9\xF0\x9F\x98\x80\"\n"), "HKLM\\A",
                   "v", REG_SZ, "E9003DD800DE0000"},
        TParseCase{"DefaultValue", V5("[HKLM\\A]\n@=\"x\"\n"), "HKLM\\A", "", REG_SZ, "78000000"},
        TParseCase{"TypedHexV5KeepsBytes", V5("[HKLM\\A]\n\"v\"=hex(2):41,00,00,00\n"), "HKLM\\A",
                   "v", REG_EXPAND_SZ, "41000000"},
        TParseCase{"Qword", V5("[HKLM\\A]\n\"v\"=hex(b):01,00,00,00,00,00,00,00\n"), "HKLM\\A", "v",
                   REG_QWORD, "0100000000000000"},
        TParseCase{
            "BlanksCommentsAndCase",
            V5("; exported\r\n[hkey_local_machine\\Software\\X]\r\n  \"Seed\" = HEX: 0a ,FF\r\n"),
            "HKLM\\SOFTWARE\\x", "seed", REG_BINARY, "0AFF"},
        TParseCase{"LaterLineWins",
                   V5("[HKLM\\A]\n\"v\"=hex:01\n[HKLM\\B]\n[HKLM\\a]\n\"V\"=hex:02\n"), "HKLM\\A",
                   "v", REG_BINARY, "02"},
        TParseCase{"Regedit4AnsiString", "REGEDIT4\r\n\r\n[HKLM\\A]\r\n\"v\"=\"\xE9\x80\"\r\n",
                   "HKLM\\A", "v", REG_SZ, "E900AC200000"},
        TParseCase{"Regedit4TypedHexWidened", "REGEDIT4\n\n[HKLM\\A]\n\"v\"=hex(2):41,00\n",
                   "HKLM\\A", "v", REG_EXPAND_SZ, "41000000"},
        TParseCase{"Utf16", Utf16(V5("[HKLM\\A]\r\n\"v\"=hex:01,\\\r\n  02\r\n")), "HKLM\\A", "v",
                   REG_BINARY, "0102"},
        TParseCase{"Utf8Bom", "\xEF\xBB\xBF" + V5("[HKLM\\A]\n\"v\"=hex:07\n"), "HKLM\\A", "v",
                   REG_BINARY, "07"},
        TParseCase{
            "EveryLetterAskedInLowerCase",
            V5("[HKLM\\ABCDEFGHIJKLMNOPQRSTUVWXYZ]\n\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"=hex:01\n"),
            "hklm\\abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz", REG_BINARY, "01"},
        TParseCase{"EveryLetterAskedInUpperCase",
                   V5("[hkey_local_machine\\abcdefghijklmnopqrstuvwxyz]\n"
                      "\"abcdefghijklmnopqrstuvwxyz\"=hex:02\n"),
                   "HKLM\\ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", REG_BINARY,
                   "02"}),
    [](const auto& p) { return std::string(p.param.Name); });

// ---- Parsing: damaged input is refused with a clear error ----

struct TBadCase {
    const char* Name;
    std::string Text;
    const char* Fragment; // part of the message
};
void PrintTo(const TBadCase& c, std::ostream* os) {
    *os << c.Name;
}

class HiveRefuses : public testing::TestWithParam<TBadCase> {};

TEST_P(HiveRefuses, WithClearError) {
    const TBadCase& c = GetParam();
    try {
        THive::Parse(c.Text);
        FAIL() << "parsed";
    } catch (const ERegistryException& e) {
        EXPECT_NE(e.Message.find(c.Fragment), std::string::npos) << e.Message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, HiveRefuses,
    testing::Values(
        TBadCase{"NoHeader", "[HKLM\\A]\n", "Not a registry hive"},
        TBadCase{"OnlyBlankLines", "\n\n", "Not a registry hive"},
        TBadCase{"OddUtf16", "\xFF\xFE\x57", "odd length"},
        TBadCase{"BigEndian", "\xFE\xFF\x00W", "big-endian"},
        TBadCase{"LoneSurrogate", Utf16(V5("[HKLM\\A]\n")) + std::string("\x00\xD8", 2),
                 "invalid UTF-16"},
        // Two low halves: no pair, though read as one they would give U+110000.
        TBadCase{"TwoLowSurrogates",
                 Utf16(V5("[HKLM\\A]\n\"v\"=\"")) + std::string("\x00\xDC\x00\xDC\"\x00\n\x00", 8),
                 "line 4: invalid UTF-16"},
        TBadCase{"BadUtf8", V5("[HKLM\\A]\n\"v\"=\"\xC3\"\n"), "line 4: invalid UTF-8"},
        TBadCase{"OverlongUtf8", V5("\xC0\xAF"), "invalid UTF-8"},
        TBadCase{"ValueOutsideKey", V5("\"v\"=hex:01\n"), "line 3: value outside a key"},
        TBadCase{"ValueAfterDeletedKey", V5("[-HKLM\\A]\n\"v\"=hex:01\n"), "value outside a key"},
        TBadCase{"BadHexByte", V5("[HKLM\\A]\n\"v\"=hex:1g\n"), "line 4: bad hex byte"},
        TBadCase{"LongHexByte", V5("[HKLM\\A]\n\"v\"=hex:123\n"), "bad hex byte"},
        TBadCase{"EmptyHexItem", V5("[HKLM\\A]\n\"v\"=hex:01,,02\n"), "bad hex byte"},
        TBadCase{"ContinuedPastEnd", V5("[HKLM\\A]\n\"v\"=hex:01,\\"),
                 "line 4: hex value continued"},
        TBadCase{"BadType", V5("[HKLM\\A]\n\"v\"=hex(zz):01\n"), "bad value type"},
        TBadCase{"BadDword", V5("[HKLM\\A]\n\"v\"=dword:123456789\n"), "bad dword"},
        TBadCase{"UnterminatedString", V5("[HKLM\\A]\n\"v\"=\"abc\n"), "bad string value"},
        TBadCase{"TextAfterString", V5("[HKLM\\A]\n\"v\"=\"a\" b\n"), "bad string value"},
        TBadCase{"UnterminatedName", V5("[HKLM\\A]\n\"v=hex:01\n"), "unterminated value name"},
        TBadCase{"NoEquals", V5("[HKLM\\A]\n\"v\" hex:01\n"), "expected \"=\""},
        TBadCase{"UnknownForm", V5("[HKLM\\A]\n\"v\"=word:1\n"), "unknown value form"},
        TBadCase{"UnterminatedKey", V5("[HKLM\\A\n"), "unterminated key name"},
        TBadCase{"UnknownRoot", V5("[HKEY_NOWHERE\\A]\n"), "bad key name"},
        TBadCase{"EmptyKeyPart", V5("[HKLM\\A\\\\B]\n"), "bad key name"},
        TBadCase{"StrayText", V5("[HKLM\\A]\nhello\n"), "line 4: unexpected text"}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST(Hive, EmptyInputIsAnEmptyHive) {
    for (const std::string& text :
         {std::string(), std::string("\xFF\xFE"), std::string("\xEF\xBB\xBF")})
        EXPECT_FALSE(THive::Parse(text).ExistingKeyPath("HKLM").has_value());
}

TEST(Hive, KeysExistThroughSubkeysAndDeletionsTakeSubtrees) {
    const THive hive = THive::Parse(V5("[HKLM\\A\\B\\C]\n[HKLM\\A!]\n[HKLM\\D\\E]\n"
                                       "\"v\"=hex:01\n\"w\"=hex:02\n\"v\"=-\n[-HKLM\\D]\n"
                                       "[HKLM\\D]\n"));
    EXPECT_EQ(hive.ExistingKeyPath("hklm\\a"), "HKEY_LOCAL_MACHINE\\a");
    EXPECT_EQ(hive.ExistingKeyPath("HKLM\\A\\B\\"), "HKEY_LOCAL_MACHINE\\A\\B");
    EXPECT_FALSE(hive.ExistingKeyPath("HKLM\\A\\B\\C\\D").has_value());
    EXPECT_FALSE(hive.ExistingKeyPath("HKCU\\A").has_value());
    // D was deleted with E and made again empty.
    EXPECT_TRUE(hive.ExistingKeyPath("HKLM\\D").has_value());
    EXPECT_FALSE(hive.ExistingKeyPath("HKLM\\D\\E").has_value());
    EXPECT_EQ(hive.FindValue("HKLM\\D\\E", "w"), nullptr);
}

TEST(Hive, SerializeGivesTheSameHiveBackInItsEncoding) {
    const std::string body =
        "[HKLM\\A]\r\n\"bin\"=hex:ab,00,01\r\n\"s\"=\"q\\\"\\\\\"\r\n@=dword:00000010\r\n"
        "\"multi\"=hex(7):61,00,00,00,00,00\r\n\"odd\"=hex(1):41\r\n";
    const std::string tail = "[HKCU\\B\\C]\r\n\"x\"=hex:\r\n";
    std::string hex;
    for (int i = 0; i < 100; ++i)
        hex.append(i ? "," : "").append(i % 2 ? "ff" : "00");
    const std::string all = body + "\"long\"=hex:" + hex + "\r\n" + tail;
    for (const std::string& text : {V5(all), Utf16(V5(all))}) {
        const THive first = THive::Parse(text);
        const std::string written = first.Serialize();
        EXPECT_EQ(written.substr(0, 2) == "\xFF\xFE", text.substr(0, 2) == "\xFF\xFE");
        const THive second = THive::Parse(written);
        EXPECT_EQ(second.Serialize(), written);
        for (const char* name : {"bin", "s", "", "multi", "odd", "long"}) {
            const THive::TValue* a = first.FindValue("HKLM\\A", name);
            const THive::TValue* b = second.FindValue("HKLM\\A", name);
            ASSERT_TRUE(a && b) << name;
            EXPECT_EQ(a->Type, b->Type) << name;
            EXPECT_EQ(a->Data, b->Data) << name;
        }
        EXPECT_NE(second.FindValue("HKCU\\B\\C", "x"), nullptr);
    }
}

void ExpectKeysReadAsTheWholeHive(const std::string& text,
                                  std::initializer_list<const char*> paths);

// Any bytes either parse or raise ERegistryException; what parses survives a rewrite unchanged,
// and a key read alone in one pass reads as in the whole hive.
TEST(Hive, ArbitraryBytesParseOrFailCleanly) {
    const std::string seedLine = "\"Seed\"=hex:0a,ff,\\\r\n  01,02\r\n";
    const std::vector<std::string> bases = {
        V5("[HKLM\\A]\r\n" + seedLine + "\"s\"=\"x\\\"y\"\r\n@=dword:1\r\n[-HKLM\\A]\r\n"),
        Utf16(V5("[HKLM\\A\\B]\r\n" + seedLine)),
        "REGEDIT4\r\n\r\n[HKCU\\X]\r\n\"v\"=hex(2):e9,00\r\n"};
    std::mt19937 rng(20261222);
    for (int round = 0; round < 20000; ++round) {
        std::string text = bases[round % bases.size()];
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 4) {
            case 0:
                text[at] = static_cast<char>(rng());
                break;
            case 1:
                text.erase(at, 1 + rng() % 4);
                break;
            case 2:
                text.insert(at, 1, "\\\r\n\",[]-@=:(\0"[rng() % 12]);
                break;
            default:
                text.resize(at);
                break;
            }
        }
        try {
            const std::string written = THive::Parse(text).Serialize();
            EXPECT_EQ(THive::Parse(written).Serialize(), written) << round;
        } catch (const ERegistryException&) {
        }
        if (round % 10 == 0)
            ExpectKeysReadAsTheWholeHive(text, {"HKLM\\A", "HKLM", "HKLM\\A\\B", "HKCU\\X"});
    }
}

// ---- One key in one pass, as the component reads a file of any size ----

// Hands out at most three bytes a read, so that every place where a line, a character or a
// surrogate pair is split between reads is met.
class TTrickleSource : public THiveSource {
public:
    explicit TTrickleSource(std::string_view bytes) : fBytes(bytes) {}
    std::uint64_t Size() const override { return fBytes.size(); }
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const override {
        return fBytes.copy(buffer, std::min<std::size_t>(size, 3), offset);
    }

private:
    std::string_view fBytes;
};

// What reading one key gives, or the error: for comparing the two readers.
std::string KeyOutcome(const std::string& text, const char* path, bool whole) {
    try {
        std::optional<std::string> existing;
        const THive::TValue* value = nullptr;
        std::optional<THive> hive;
        std::optional<THiveKey> key;
        if (whole) {
            hive = THive::Parse(text);
            existing = hive->ExistingKeyPath(path);
        } else {
            key = THiveKey::Read(TTrickleSource(text), path);
            existing = key->ExistingPath();
        }
        std::string out = existing ? *existing : "(none)";
        for (const char* name : {"Seed", "s", "", "v", "w"}) {
            value = whole ? hive->FindValue(path, name) : key->FindValue(name);
            if (value)
                out += std::string(" ") + name + "=" + std::to_string(value->Type) + ":" +
                       ToHex(value->Data);
        }
        return out;
    } catch (const ERegistryException& e) {
        return "error: " + e.Message;
    }
}

void ExpectKeysReadAsTheWholeHive(const std::string& text,
                                  std::initializer_list<const char*> paths) {
    for (const char* path : paths)
        EXPECT_EQ(KeyOutcome(text, path, false), KeyOutcome(text, path, true)) << path;
}

TEST(HiveKey, ReadsAsTheWholeHive) {
    const std::string body =
        "[HKLM\\A\\B\\C]\r\n[hklm\\a]\r\n\"v\"=hex:01,\\\r\n  02\r\n\"s\"=\"\xC3\xA9\"\r\n"
        "[HKLM\\A\\D]\r\n[-HKLM\\A\\B]\r\n[HKLM\\A]\r\n\"v\"=-\r\n@=dword:7\r\n";
    const std::vector<std::string> texts = {
        V5(body), Utf16(V5(body)) + std::string("\x3D\xD8\x00\xDE", 4), // a pair at the end
        "REGEDIT4\n\n[HKLM\\A]\n\"s\"=hex(1):e9,00\n",
        // Subkeys made and deleted: the one left is not the last one made.
        V5("[HKLM\\A\\X]\n[HKLM\\A\\Y\\Z]\n[-HKLM\\A\\Y]\n"),
        V5("[HKLM\\A\\X]\n[-HKLM\\A\\X]\n[HKLM\\A\\Y]\n[-HKLM\\A\\Y\\Z]\n"),
        V5("[HKLM\\A\\X]\n[-HKLM\\A\\X]\n[HKLM\\A\\X]\n[-HKLM]\n[HKLM\\B]\n"),
        V5("[HKLM\\A\\X\\Y]\n[HKLM\\A\\Z]\n[-HKLM\\A\\Z]\n[-HKLM\\A\\X\\Y]\n"),
        V5("[HKLM\\A\\X\\Y]\n[HKLM\\A\\Z]\n[-HKLM\\A\\Z]\n[-HKLM\\A\\X]\n"),
        V5("[HKLM\\A\\X\\Y]\n[HKLM\\A\\Z]\n[-HKLM\\A\\Z]\n[-HKLM\\A\\X]\n[HKLM\\A\\X]\n"),
        V5("[HKLM\\A]\n\"v\"=hex:01\n[-HKLM\\A]\n[HKLM\\A]\n\"w\"=hex:02\n"),
        V5("[HKLM\\A]\n\"v\"=hex:zz\n"), "\xFF\xFE\x57", V5("[HKLM\\A]\n\"v\"=hex:01,\\"), "",
        "  \r"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        ExpectKeysReadAsTheWholeHive(text, {"HKLM\\A", "HKEY_LOCAL_MACHINE\\a\\", "HKLM",
                                            "HKLM\\A\\B", "HKLM\\A\\X", "HKCU"});
    }
}

// Where the value was set, so that the seed's lines can be replaced in place.
TEST(HiveKey, KnowsWhereEachValueIsWritten) {
    const std::string lines = "\"v\"=hex:01,\\\r\n  02\r\n";
    const std::string head = V5("[HKLM\\A]\r\n\"v\"=hex:05\r\n");
    for (const bool wide : {false, true}) {
        const std::string text = wide ? Utf16(head + lines + "\"w\"=-\r\n") : head + lines;
        const THiveKey key = THiveKey::Read(TMemoryHiveSource(text), "HKLM\\A");
        const auto span = key.ValueSpan("V");
        ASSERT_TRUE(span.has_value());
        const std::size_t unit = wide ? 2 : 1;
        EXPECT_EQ(span->Begin, (wide ? 2 : 0) + head.size() * unit);
        EXPECT_EQ(span->End - span->Begin, (lines.size() - 2) * unit);
        EXPECT_EQ(key.Form().Encoding, wide ? THive::TEncoding::Utf16Le : THive::TEncoding::Utf8);
        EXPECT_TRUE(key.Form().CrLf);
        EXPECT_FALSE(key.ValueSpan("w").has_value());
    }
}

// A line costs memory only for what the reader keeps of it: a comment, blanks and the values of
// keys not asked for cost nothing however long they are, and the value asked for about its own
// size, so that no hive, damaged or made to harm, can take more memory than its values need.
TEST(HiveKey, LongLinesCostOnlyWhatIsKept) {
    constexpr std::size_t kLong = 8u << 20;
    std::string hexList = "0a";
    while (hexList.size() < kLong)
        hexList += ",0a";
    const std::string key = "[HKEY_LOCAL_MACHINE\\RNG]\r\n";
    const std::string seed = key + "\"Seed\"=hex:0a,ff,10\r\n";
    const std::string comment = "; " + std::string(kLong, 'x') + "\r\n";
    struct TCase {
        const char* What;
        std::string Text;
        std::size_t Bytes; // of the seed
    };
    const TCase cases[] = {
        {"a comment after the seed", V5(seed + comment), 3},
        {"the same in UTF-16", Utf16(V5(seed + comment)), 3},
        {"blanks around the seed's parts",
         V5(key + std::string(kLong, ' ') + "\"Seed\" =" + std::string(kLong, '\t') +
            "hex:0a,ff,10" + std::string(kLong, ' ') + "\r\n"),
         3},
        {"a long binary value of another key",
         V5("[HKLM\\Other]\r\n\"Big\"=hex:" + hexList + "\r\n" + seed), 3},
        {"a long string of another key",
         V5("[HKLM\\Other]\r\n\"Big\"=\"" + std::string(kLong, 's') + "\"\r\n" + seed), 3},
        {"a long seed", V5(key + "\"Seed\"=hex:" + hexList + "\r\n"), hexList.size() / 3 + 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        testsupport::ResetAllocationPeak();
        const std::size_t before = testsupport::AllocationPeak();
        const THiveKey read = THiveKey::Read(TMemoryHiveSource(c.Text), "HKLM\\RNG");
        const std::size_t used = testsupport::AllocationPeak() - before;
        const THive::TValue* value = read.FindValue("Seed");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->Data.size(), c.Bytes);
        // The reader's piece of the file, and room for the value to grow in.
        EXPECT_LE(used, (2u << 20) + 3 * c.Bytes) << used << " bytes";
    }
}

// ---- The registry component ----

class RegistryComponent : public testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/ormalin-registry-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        fDir = dir;
    }
    void TearDown() override { fs::remove_all(fDir); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = fDir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string fDir;
};

TEST_F(RegistryComponent, OpensKeysAndReadsBinaryValues) {
    TRegistry reg(Write("h.reg", V5("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\RNG]\n"
                                    "\"Seed\"=hex:0a,ff,10\n\"Name\"=\"abc\"\n\"Count\"=dword:2\n"
                                    "\"Multi\"=hex(7):00,00\n")));
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    EXPECT_FALSE(reg.KeyExists("\\SOFTWARE\\Microsoft"));
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(reg.KeyExists("\\software\\microsoft"));
    EXPECT_FALSE(reg.ValueExists("Seed")); // no key open yet
    EXPECT_EQ(reg.GetDataSize("Seed"), -1);

    ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\Microsoft"));
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\Microsoft");
    EXPECT_TRUE(reg.KeyExists("Cryptography\\RNG")); // relative to the open key
    ASSERT_TRUE(reg.OpenKeyReadOnly("Cryptography\\rng"));
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\Microsoft\\Cryptography\\RNG");
    EXPECT_FALSE(reg.OpenKeyReadOnly("\\SOFTWARE\\Nothing"));
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\Microsoft\\Cryptography\\RNG"); // unchanged

    EXPECT_TRUE(reg.ValueExists("seed"));
    EXPECT_FALSE(reg.ValueExists("Missing"));
    EXPECT_EQ(reg.GetDataSize("Seed"), 3);
    EXPECT_EQ(reg.GetDataSize("Name"), 8); // UTF-16 with its terminating zero
    std::array<std::uint8_t, 4> buf{};
    EXPECT_EQ(reg.ReadBinaryData("Seed", buf.data(), 4), 3);
    EXPECT_EQ(ToHex(buf.data(), 3), "0AFF10");
    EXPECT_EQ(reg.ReadBinaryData("Multi", buf.data(), 4), 2); // untyped data reads as bytes
    EXPECT_EQ(reg.ReadBinaryData("Missing", buf.data(), 4), 0);

    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.CurrentPath(), "");
    EXPECT_FALSE(reg.ValueExists("Seed"));
}

TEST_F(RegistryComponent, ReadErrorsNameTheValue) {
    TRegistry reg(Write("h.reg", V5("[HKLM\\K]\n\"Name\"=\"abc\"\n\"Exp\"=hex(2):41,00,00,00\n"
                                    "\"Count\"=dword:2\n\"Bin\"=hex:01,02,03\n")));
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\K"));
    std::array<std::uint8_t, 16> buf{};
    const std::pair<const char*, int> cases[] = {
        {"Name", 16}, {"Exp", 16}, {"Count", 16}, {"Bin", 2}};
    for (const auto& [name, size] : cases) {
        try {
            reg.ReadBinaryData(name, buf.data(), size);
            ADD_FAILURE() << name;
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message, "Invalid data type for '" + std::string(name) + "'");
        }
    }
    EXPECT_EQ(buf, (std::array<std::uint8_t, 16>{}));
}

TEST_F(RegistryComponent, HiveFiles) {
    // A missing file is an empty registry; a damaged or unreadable one is an error.
    TRegistry missing(fDir + "/absent.reg");
    missing.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(missing.KeyExists("\\SOFTWARE"));
    TRegistry bad(Write("bad.reg", "not a hive\n"));
    bad.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_THROW(bad.KeyExists("\\SOFTWARE"), ERegistryException);
    const std::string fifo = fDir + "/fifo.reg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, const char*> kinds[] = {
        {fDir, "a folder"}, {fifo, "a named pipe"}, {"/dev/null", "a device"}};
    for (const auto& [path, kind] : kinds) { // refused, not waited on, saying what it is
        try {
            TRegistry reg(path);
            reg.SetRootKey(HKEY_LOCAL_MACHINE);
            reg.KeyExists("\\SOFTWARE");
            ADD_FAILURE() << path;
        } catch (const ERegistryException& e) {
            EXPECT_NE(e.Message.find(path), std::string::npos) << e.Message;
            EXPECT_NE(e.Message.find(kind), std::string::npos) << e.Message;
        }
    }
}

// A user's export of a whole registry, far past what a hive kept by hand holds: read as a
// stream, it gives its seed whatever its size.
TEST_F(RegistryComponent, AWholeRegistryExportReads) {
    std::string body;
    for (int i = 0; body.size() < (9u << 20); ++i)
        body += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\K" + std::to_string(i) +
                "]\r\n\"Data\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f\r\n\r\n";
    const std::string seedKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\RNG]\r\n"
                                "\"Seed\"=hex:0a,ff,10\r\n\r\n";
    const std::string path = Write("whole.reg", Utf16(V5(body + seedKey + body)));
    ASSERT_GT(fs::file_size(path), 32u << 20);
    TRegistry reg(path);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\Microsoft\\Cryptography\\RNG"));
    std::array<std::uint8_t, 4> buf{};
    EXPECT_EQ(reg.ReadBinaryData("Seed", buf.data(), 4), 3);
    EXPECT_EQ(ToHex(buf.data(), 3), "0AFF10");
    EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\Classes\\K1000"));
}

// ---- Where the hive lives ----

// Sets environment variables for one test and puts the old values back.
class TScopedEnv {
public:
    void Set(const char* name, const char* value) {
        if (!fSaved.count(name)) {
            const char* old = std::getenv(name);
            fSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~TScopedEnv() {
        for (const auto& [name, value] : fSaved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> fSaved;
};

TEST(HivePath, FromTheEnvironment) {
    struct TCase {
        const char* State;
        const char* Home;
        const char* Named;
        const char* Default;
        const char* Active;
    };
    const TCase cases[] = {
        {"/s", "/h", nullptr, "/s/ormalin-demo/registry.reg", "/s/ormalin-demo/registry.reg"},
        {nullptr, "/h", nullptr, "/h/.local/state/ormalin-demo/registry.reg",
         "/h/.local/state/ormalin-demo/registry.reg"},
        {"relative", "/h", "", "/h/.local/state/ormalin-demo/registry.reg",
         "/h/.local/state/ormalin-demo/registry.reg"},
        {nullptr, nullptr, nullptr, "", ""},
        {"/s", "/h", "/x/mine.reg", "/s/ormalin-demo/registry.reg", "/x/mine.reg"},
    };
    for (const TCase& c : cases) {
        TScopedEnv env;
        env.Set("XDG_STATE_HOME", c.State);
        env.Set("HOME", c.Home);
        env.Set("ORMALIN_REGISTRY_HIVE", c.Named);
        EXPECT_EQ(DefaultHivePath(), c.Default);
        EXPECT_EQ(ActiveHivePath(), c.Active);
    }
}

// ---- Seed upkeep ----

class SeedUpkeep : public RegistryComponent {
protected:
    void SetUp() override {
        RegistryComponent::SetUp();
        fEnv.Set("XDG_STATE_HOME", fDir.c_str());
        fEnv.Set("ORMALIN_REGISTRY_HIVE", nullptr);
        fHive = fDir + "/ormalin-demo/registry.reg";
    }

    std::optional<std::vector<std::uint8_t>> Seed() const {
        TRegistry reg(fHive);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly("\\SOFTWARE\\Microsoft\\Cryptography\\RNG"))
            return std::nullopt;
        std::vector<std::uint8_t> seed(100);
        seed.resize(static_cast<std::size_t>(
            reg.ReadBinaryData("Seed", seed.data(), static_cast<int>(seed.size()))));
        return seed;
    }

    void Age(const std::string& path, long seconds) const {
        const timeval times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
        ASSERT_EQ(::utimes(path.c_str(), times), 0);
    }

    std::size_t FilesIn(const std::string& dir) const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
    }

    TScopedEnv fEnv;
    std::string fHive;
};

TEST_F(SeedUpkeep, WritesOnceAndKeepsTheSeedForADay) {
    EXPECT_TRUE(KeepRegistrySeed());
    const auto first = Seed();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 80u);
    struct stat st {};
    ASSERT_EQ(::stat(fHive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_FALSE(KeepRegistrySeed());
    EXPECT_EQ(Seed(), first);

    Age(fHive, 2 * 24 * 3600);
    EXPECT_TRUE(KeepRegistrySeed());
    const auto renewed = Seed();
    ASSERT_TRUE(renewed.has_value());
    EXPECT_EQ(renewed->size(), 80u);
    EXPECT_NE(renewed, first);
    EXPECT_EQ(FilesIn(fDir + "/ormalin-demo"), 1u); // no temp file left behind
}

// The age of the hive decides: a day or more either way renews the seed, as a clock set back
// would otherwise keep one seed until it caught up.
struct TAgeCase {
    const char* Name;
    long Seconds; // how long ago the hive was written; negative is in the future
    bool Renewed;
};
void PrintTo(const TAgeCase& c, std::ostream* os) {
    *os << c.Name;
}

class SeedAge : public SeedUpkeep, public testing::WithParamInterface<TAgeCase> {};

TEST_P(SeedAge, RenewsOnlyAStaleSeed) {
    ASSERT_TRUE(KeepRegistrySeed());
    const auto first = Seed();
    Age(fHive, GetParam().Seconds);
    EXPECT_EQ(KeepRegistrySeed(), GetParam().Renewed);
    EXPECT_EQ(Seed() != first, GetParam().Renewed);
    EXPECT_EQ(Seed()->size(), 80u);
}

INSTANTIATE_TEST_SUITE_P(Ages, SeedAge,
                         testing::Values(TAgeCase{"AnHourOld", 3600, false},
                                         TAgeCase{"TwoDaysOld", 2 * 86400, true},
                                         TAgeCase{"AnHourAhead", -3600, false},
                                         TAgeCase{"TwoDaysAhead", -2 * 86400, true}),
                         [](const auto& p) { return std::string(p.param.Name); });

// As the program starts: acquiring its provider context leaves a seed, which the next start sees.
TEST_F(SeedUpkeep, AcquiringAContextKeepsTheSeed) {
    auto acquire = [] {
        HCRYPTPROV prov = 0;
        ASSERT_TRUE(CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_FULL,
                                         CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET));
        CryptReleaseContext(prov, 0);
    };
    acquire();
    const auto first = Seed();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 80u);
    acquire();
    EXPECT_EQ(Seed(), first);

    // A failed acquisition leaves the hive alone.
    fs::remove(fHive);
    HCRYPTPROV prov = 0;
    EXPECT_FALSE(CryptAcquireContextA(&prov, nullptr, nullptr, PROV_DSS, CRYPT_VERIFYCONTEXT));
    EXPECT_FALSE(fs::exists(fHive));
}

TEST_F(SeedUpkeep, ReplacesAWrongSeedAndKeepsTheOtherKeys) {
    fs::create_directories(fDir + "/ormalin-demo");
    const std::string original =
        V5(std::string("[HKEY_CURRENT_USER\\Keep]\r\n\"name\"=\"value\"\r\n[") + kRngKey +
           "]\r\n\"Other\"=dword:00000007\r\n\"Seed\"=hex:01,02\r\n");
    Write("ormalin-demo/registry.reg", Utf16(original));
    EXPECT_TRUE(KeepRegistrySeed());
    EXPECT_EQ(Seed()->size(), 80u);
    const std::string written = testsupport::ReadFile(fHive);
    EXPECT_EQ(written.substr(0, 2), "\xFF\xFE");
    const THive hive = THive::Parse(written);
    ASSERT_NE(hive.FindValue("HKCU\\Keep", "name"), nullptr);
    EXPECT_EQ(ToHex(hive.FindValue("HKCU\\Keep", "name")->Data), "760061006C0075006500"
                                                                 "0000");
    ASSERT_NE(hive.FindValue(kRngKey, "Other"), nullptr);
    EXPECT_EQ(ToHex(hive.FindValue(kRngKey, "Other")->Data), "07000000");
}

TEST_F(SeedUpkeep, LeavesNamedHivesAlone) {
    for (const std::string& text : {V5("[HKLM\\X]\n"), V5("[HKLM\\X]\n\"v\"=\"\xC3\"\n")}) {
        const std::string named = Write("named.reg", text);
        fEnv.Set("ORMALIN_REGISTRY_HIVE", named.c_str());
        Age(named, 3 * 24 * 3600);
        EXPECT_FALSE(KeepRegistrySeed());
        EXPECT_EQ(testsupport::ReadFile(named), text);
        EXPECT_FALSE(fs::exists(fHive)); // nor is the default hive made instead
        EXPECT_EQ(FilesIn(fDir), 1u);
        EXPECT_EQ(TakeRegistryNotice(), std::nullopt);
    }
}

// A damaged default hive is kept under a new name, a fresh one with a new seed takes its place,
// and the notice says both names; a second damaged hive does not overwrite the first.
TEST_F(SeedUpkeep, SetsADamagedHiveAsideAndStartsAFreshOne) {
    fs::create_directories(fDir + "/ormalin-demo");
    const std::vector<std::string> damaged = {V5("[HKLM\\A]\n\"v\"=\"\xC3\"\n"), "damaged"};
    std::vector<std::string> aside;
    for (const std::string& text : damaged) {
        Write("ormalin-demo/registry.reg", text);
        EXPECT_TRUE(KeepRegistrySeed());
        ASSERT_TRUE(Seed().has_value());
        EXPECT_EQ(Seed()->size(), 80u);
        for (const auto& entry : fs::directory_iterator(fDir + "/ormalin-demo")) {
            const std::string path = entry.path().string();
            if (path != fHive && std::find(aside.begin(), aside.end(), path) == aside.end())
                aside.push_back(path);
        }
        ASSERT_EQ(aside.size(), static_cast<std::size_t>(&text - &damaged[0] + 1));
        EXPECT_EQ(testsupport::ReadFile(aside.back()), text);
        const auto notice = TakeRegistryNotice();
        ASSERT_TRUE(notice.has_value());
        EXPECT_NE(notice->find("\"" + fHive + "\""), std::string::npos) << *notice;
        EXPECT_NE(notice->find("\"" + aside.back() + "\""), std::string::npos) << *notice;
        EXPECT_EQ(TakeRegistryNotice(), std::nullopt);
    }
    EXPECT_NE(aside[0], aside[1]);
    EXPECT_FALSE(KeepRegistrySeed()); // the fresh hive is kept as it is
}

// A kill during the upkeep leaves its temporary copy; the next upkeep removes it, and only it.
TEST_F(SeedUpkeep, RemovesTheTemporaryCopiesOfAnInterruptedUpkeep) {
    ASSERT_TRUE(KeepRegistrySeed());
    const std::string temp = Write("ormalin-demo/registry.reg.Ab3xY9", V5("[HKLM\\A]\n"));
    const std::string others[] = {Write("ormalin-demo/registry.reg.damaged-1", "x"),
                                  Write("ormalin-demo/notes.txt", "y"),
                                  Write("ormalin-demo/registry.reg.Ab3xY", "z")};
    EXPECT_FALSE(KeepRegistrySeed()); // the seed is fresh; only the leftover goes
    EXPECT_FALSE(fs::exists(temp));
    for (const std::string& other : others)
        EXPECT_TRUE(fs::exists(other)) << other;
}

// Killed at any moment of its work, the upkeep leaves the old hive or the new one, and whatever
// else it left is gone after the next upkeep.
TEST_F(SeedUpkeep, AKilledUpkeepLeavesAWholeHiveAndTheNextCleansUp) {
    ASSERT_TRUE(KeepRegistrySeed());
    std::mt19937 rng(85300);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        if (child == 0) {
            for (;;) {
                const timeval old[2] = {{::time(nullptr) - 3 * 86400, 0},
                                        {::time(nullptr) - 3 * 86400, 0}};
                ::utimes(fHive.c_str(), old);
                KeepRegistrySeed();
            }
        }
        ::usleep(static_cast<useconds_t>(2000 + rng() % 20000));
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        KeepRegistrySeed();
        ASSERT_EQ(FilesIn(fDir + "/ormalin-demo"), 1u) << round;
        ASSERT_TRUE(Seed().has_value());
        ASSERT_EQ(Seed()->size(), 80u);
    }
}

// The upkeep renews the seed in the hive as it is written: its encoding, line breaks and layout
// stay, and only the seed's own lines change (or are added), so that the hive cannot grow past
// what the reader takes.
class SeedUpkeepForm : public SeedUpkeep, public testing::WithParamInterface<const char*> {};

TEST_P(SeedUpkeepForm, ChangesOnlyTheSeedsLines) {
    const std::string original =
        testsupport::ReadFile(testsupport::DataPath(std::string("hives/") + GetParam()));
    fs::create_directories(fDir + "/ormalin-demo");
    Write("ormalin-demo/registry.reg", original);
    Age(fHive, 2 * 24 * 3600);
    ASSERT_TRUE(KeepRegistrySeed());
    const auto seed = Seed();
    ASSERT_TRUE(seed.has_value());
    ASSERT_EQ(seed->size(), 80u);

    const std::string written = testsupport::ReadFile(fHive);
    std::size_t prefix = 0;
    while (prefix < std::min(original.size(), written.size()) &&
           original[prefix] == written[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < std::min(original.size(), written.size()) - prefix &&
           original[original.size() - 1 - suffix] == written[written.size() - 1 - suffix])
        ++suffix;
    EXPECT_LE(written.size() - prefix - suffix, 1024u) << "one stretch of new text";
    EXPECT_LE(original.size() - prefix - suffix, 1024u) << "one stretch of old text";
    // The new lines end as the hive's own do: no LF alone in a CR LF hive, no CR LF in an LF one.
    const auto breaks = [](const std::string& text) {
        const std::size_t unit = text.rfind("\xFF\xFE", 0) == 0 ? 2 : 1; // UTF-16LE or bytes
        const auto is = [&](std::size_t i, char c) {
            return text[i] == c && (unit == 1 || text[i + 1] == '\0');
        };
        std::pair<std::size_t, std::size_t> lfAndCrLf{};
        for (std::size_t i = 0; i + unit <= text.size(); i += unit)
            if (is(i, '\n'))
                ++(i >= unit && is(i - unit, '\r') ? lfAndCrLf.second : lfAndCrLf.first);
        return lfAndCrLf;
    };
    EXPECT_EQ(breaks(written).first == 0, breaks(original).first == 0);
    EXPECT_EQ(breaks(written).second == 0, breaks(original).second == 0);

    // The same hive as before, but for the new seed.
    THive expected = THive::Parse(original);
    expected.SetValue(kRngKey, "Seed", REG_BINARY, *seed);
    const THive got = THive::Parse(written);
    EXPECT_EQ(got.Encoding, expected.Encoding);
    EXPECT_EQ(got.Serialize(), expected.Serialize());
}

INSTANTIATE_TEST_SUITE_P(Hives, SeedUpkeepForm,
                         // upkeep_long_header_crlf: a first line of 4,095 characters, whose CR
                         // is the last its reader decodes at once and whose LF comes after.
                         testing::Values("upkeep_lf_utf8.reg", "upkeep_regedit4_no_seed.reg",
                                         "upkeep_seed_deleted.reg", "real_export_utf16.reg",
                                         "seed_string80.reg", "zero_regedit4.reg",
                                         "upkeep_long_header_crlf.reg"),
                         [](const auto& p) {
                             std::string name;
                             for (const char* c = p.param; *c && *c != '.'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// A hand-kept REGEDIT4 hive of 9 MB: its strings would double if written in the other form.
TEST_F(SeedUpkeep, ABigHiveStaysReadable) {
    std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Big]\r\n";
    std::string hex;
    for (int i = 0; i < 60; ++i)
        hex += (i ? ",41" : "41");
    for (int i = 0; text.size() < (9u << 20); ++i)
        text += "\"v" + std::to_string(i) + "\"=hex(2):" + hex + ",00\r\n";
    fs::create_directories(fDir + "/ormalin-demo");
    Write("ormalin-demo/registry.reg", text);
    ASSERT_TRUE(KeepRegistrySeed());
    ASSERT_TRUE(Seed().has_value());
    EXPECT_EQ(Seed()->size(), 80u);
    EXPECT_LE(fs::file_size(fHive), text.size() + 1024);
}

// A stale seed beside a comment line of megabytes: the seed is renewed in a copy read and
// written a piece at a time, and the line stays as it was.
TEST_F(SeedUpkeep, RenewsBesideALongLineAndKeepsIt) {
    const std::string comment = "; " + std::string(8u << 20, 'x');
    std::string old = "01";
    for (int i = 1; i < 80; ++i)
        old += ",01";
    const std::string text =
        V5("[" + std::string(kRngKey) + "]\r\n\"Seed\"=hex:" + old + "\r\n" + comment + "\r\n");
    fs::create_directories(fDir + "/ormalin-demo");
    Write("ormalin-demo/registry.reg", text);
    Age(fHive, 2 * 24 * 3600);
    testsupport::ResetAllocationPeak();
    const std::size_t before = testsupport::AllocationPeak();
    ASSERT_TRUE(KeepRegistrySeed());
    EXPECT_LE(testsupport::AllocationPeak() - before, 4u << 20);
    const auto seed = Seed();
    ASSERT_TRUE(seed.has_value());
    EXPECT_EQ(seed->size(), 80u);
    const std::string written = testsupport::ReadFile(fHive);
    EXPECT_NE(written, text);
    EXPECT_EQ(written.substr(written.size() - comment.size() - 2), comment + "\r\n");
}

TEST_F(SeedUpkeep, GivesUpQuietlyWhereItCannotWrite) {
    // A file where the state folder should be.
    Write("blocked", "");
    fEnv.Set("XDG_STATE_HOME", (fDir + "/blocked").c_str());
    EXPECT_FALSE(KeepRegistrySeed());
    EXPECT_EQ(FilesIn(fDir), 1u);

    // A full disk: the temporary copy is made, its writing fails and it goes again. The limit
    // on file sizes stands for the disk, in a child process so that it binds nothing else.
    fEnv.Set("XDG_STATE_HOME", fDir.c_str());
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{64, 64};
        std::signal(SIGXFSZ, SIG_IGN);
        std::_Exit(::setrlimit(RLIMIT_FSIZE, &limit) == 0 && !KeepRegistrySeed() ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(FilesIn(fDir + "/ormalin-demo"), 0u);
    fs::remove(fDir + "/ormalin-demo");

    // A read-only state folder; permissions do not bind the superuser.
    if (::geteuid() == 0)
        return;
    fEnv.Set("XDG_STATE_HOME", fDir.c_str());
    fs::create_directories(fDir + "/ormalin-demo");
    ASSERT_EQ(::chmod((fDir + "/ormalin-demo").c_str(), 0500), 0);
    EXPECT_FALSE(KeepRegistrySeed());
    EXPECT_EQ(FilesIn(fDir + "/ormalin-demo"), 0u);
    ::chmod((fDir + "/ormalin-demo").c_str(), 0700);
}

} // namespace
