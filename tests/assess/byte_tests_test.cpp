// The byte-stream tests against the outside tools whose numbers they claim: the FIPS 140-2 counts
// rngtest prints and the figures ent prints, recorded for the fixture files (byte_tests.txt) and,
// where both tools are installed, asked of them again on the fixtures and on a fresh megabyte.
#include "assess/ByteTests.h"
#include "tests/support/Shell.h"
#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

struct TResults {
    TFipsCounts fips;
    TEntFigures ent;
};

TResults Measure(const std::string& bytes, std::size_t piece = SIZE_MAX) {
    TFipsTests fips;
    TEntTests ent;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::span chunk(data + at, std::min(piece, bytes.size() - at));
        fips.Add(chunk);
        ent.Add(chunk);
    }
    return {fips.Counts(), ent.Figures()};
}

// What rngtest and ent print, in the data file's fields.
struct TToolAnswer {
    bool fipsRan = false;
    std::array<std::uint64_t, 8> fips{}; // blocks, successes, failures, then each test's failures
    std::array<std::string, 6> ent;      // entropy, chi-square, probability %, mean, pi, scc
};

// A figure ent printed with this many decimals, and ours: equal once rounded as ent rounds.
void ExpectPrinted(const std::string& printed, double ours, double scale, const char* what) {
    SCOPED_TRACE(what);
    if (printed == "nan") {
        EXPECT_TRUE(std::isnan(ours)) << ours;
        return;
    }
    if (printed == "<0.01") {
        EXPECT_LT(ours * scale, 0.01);
        return;
    }
    const std::size_t point = printed.find('.');
    const int decimals =
        point == std::string::npos ? 0 : static_cast<int>(printed.size() - point - 1);
    EXPECT_NEAR(ours * scale, std::stod(printed), 0.5 * std::pow(10.0, -decimals) + 1e-12)
        << printed;
}

void ExpectAgreement(const TResults& ours, const TToolAnswer& tool, std::uint64_t bytes) {
    EXPECT_EQ(ours.fips.Bytes, bytes);
    EXPECT_EQ(ours.ent.Bytes, bytes);
    if (tool.fipsRan) {
        EXPECT_EQ(ours.fips.Blocks, tool.fips[0]);
        EXPECT_EQ(ours.fips.Successes, tool.fips[1]);
        EXPECT_EQ(ours.fips.Failures, tool.fips[2]);
        for (std::size_t t = 0; t < kFipsTestCount; ++t)
            EXPECT_EQ(ours.fips.TestFailures[t], tool.fips[3 + t])
                << FipsTestName(static_cast<TFipsTest>(t));
    } else {
        EXPECT_EQ(ours.fips.Blocks, 0u);
    }
    ExpectPrinted(tool.ent[0], ours.ent.Entropy, 1, "entropy");
    ExpectPrinted(tool.ent[1], ours.ent.ChiSquare, 1, "chi-square");
    ExpectPrinted(tool.ent[2], ours.ent.ChiSquareProbability, 100, "chi-square probability");
    ExpectPrinted(tool.ent[3], ours.ent.Mean, 1, "mean");
    ExpectPrinted(tool.ent[4], ours.ent.MonteCarloPi, 1, "Monte Carlo pi");
    ExpectPrinted(tool.ent[5], ours.ent.SerialCorrelation, 1, "serial correlation");
}

TEST(ByteTests, FixturesGiveTheCountsOfRngtestAndTheFiguresOfEnt) {
    const auto rows = testsupport::LoadVectors("byte_tests.txt");
    ASSERT_EQ(rows.size(), 7u);
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row << " " << row.fields[0]);
        ASSERT_EQ(row.fields.size(), 16u);
        const std::string bytes =
            testsupport::ReadFile(testsupport::DataPath("bytetests/" + row.fields[0] + ".bin"));
        TToolAnswer tool;
        tool.fipsRan = row.fields[2] != "-";
        for (std::size_t i = 0; tool.fipsRan && i < 8; ++i)
            tool.fips[i] = std::stoull(row.fields[2 + i]);
        for (std::size_t i = 0; i < 6; ++i)
            tool.ent[i] = row.fields[10 + i];
        // Fed whole, and in pieces that split blocks, lead word and Monte Carlo points.
        for (const std::size_t piece :
             {SIZE_MAX, std::size_t{1}, std::size_t{7}, std::size_t{2503}}) {
            SCOPED_TRACE(piece);
            ExpectAgreement(Measure(bytes, piece), tool, std::stoull(row.fields[1]));
        }
    }
}

TEST(ByteTests, SmallSamplesAndTheJson) {
    // 32 distinct bytes: the most any 32 bytes can show, 5 bits a byte.
    std::string distinct;
    for (int i = 0; i < 32; ++i)
        distinct += static_cast<char>(i * 7);
    const TResults d = Measure(distinct);
    EXPECT_DOUBLE_EQ(d.ent.Entropy, 5.0);
    EXPECT_DOUBLE_EQ(d.ent.EntropyCeiling, 5.0);
    EXPECT_EQ(d.fips.Blocks, 0u);

    // All bytes equal: no correlation to speak of; no Monte Carlo point below six bytes.
    const TResults same = Measure(std::string(5, 'x'));
    EXPECT_DOUBLE_EQ(same.ent.Entropy, 0.0);
    EXPECT_TRUE(std::isnan(same.ent.SerialCorrelation));
    EXPECT_TRUE(std::isnan(same.ent.MonteCarloPi));
    const TResults abc = Measure("abc");
    EXPECT_EQ(ByteTestsJson(abc.fips, abc.ent),
              "{\"bytes\":3,\"fips_140_2\":{\"lead_bytes\":3,\"blocks\":0,\"successes\":0,"
              "\"failures\":0,\"monobit\":0,\"poker\":0,\"runs\":0,\"long_run\":0,"
              "\"continuous_run\":0,\"expected_failures\":0},\"ent\":{\"entropy\":1.584962501,"
              "\"entropy_ceiling\":1.584962501,\"chi_square\":253,\"chi_square_probability\":"
              "0.5236229947,\"mean\":98,\"monte_carlo_pi\":null,\"monte_carlo_error\":null,"
              "\"serial_correlation\":-0.5}}\n");

    // A sound generator fails about one block in 1,250.
    EXPECT_NEAR(FipsBlockFalseAlarmRate(), 8.1e-4, 0.2e-4);
}

#ifndef _WIN32
using testsupport::Shell;

std::string After(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return {};
    std::istringstream rest(text.substr(at + key.size()));
    std::string value;
    rest >> value;
    return value;
}

// rngtest's counts and ent's figures for a file, asked of the tools themselves.
TToolAnswer AskTools(const std::string& path) {
    TToolAnswer answer;
    const std::string fips = Shell("rngtest < '" + path + "' 2>&1");
    answer.fipsRan = fips.find("successes:") != std::string::npos;
    if (answer.fipsRan) {
        const char* keys[] = {"successes:", "failures:", "Monobit:",       "Poker:",
                              "Runs:",      "Long run:", "Continuous run:"};
        std::array<std::uint64_t, 7> v{};
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = std::stoull(After(fips, keys[i]));
        answer.fips = {v[0] + v[1], v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    }
    const std::string terse = Shell("ent -t '" + path + "'");
    std::istringstream lines(terse);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    std::vector<std::string> fields;
    std::istringstream csv(line);
    for (std::string field; std::getline(csv, field, ',');)
        fields.push_back(field == "-nan" ? "nan" : field);
    const std::string full = Shell("ent '" + path + "'");
    std::string probability = After(full, "would exceed this value ");
    if (probability == "less")
        probability = "<0.01";
    if (fields.size() == 7)
        answer.ent = {fields[2], fields[3], probability, fields[4], fields[5], fields[6]};
    return answer;
}

TEST(ByteTests, RngtestAndEntAgreeOnTheFixturesAndOnAFreshMegabyte) {
    if (Shell("command -v rngtest").empty() || Shell("command -v ent").empty())
        GTEST_SKIP() << "rngtest or ent is not installed (scripts/install-deps.sh installs "
                        "rng-tools5 and ent); byte_tests.txt holds their answers";
    // A megabyte from a seeded generator, every eighth byte's top bit cleared: enough of a bias
    // for a few poker and runs failures among its 419 blocks.
    // Named for this process: another run of the suite at the same time must not overwrite it.
    const std::string fresh =
        testing::TempDir() + "ormalin-byte-tests-" + std::to_string(::getpid()) + ".bin";
    {
        std::mt19937_64 generator(17);
        std::string bytes(1 << 20, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i % 8 == 0 ? generator() & 0x7F : generator() & 0xFF);
        std::ofstream(fresh, std::ios::binary) << bytes;
    }
    std::vector<std::string> files = {fresh};
    for (const auto& row : testsupport::LoadVectors("byte_tests.txt"))
        files.push_back(testsupport::DataPath("bytetests/" + row.fields[0] + ".bin"));
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string bytes = testsupport::ReadFile(path);
        ExpectAgreement(Measure(bytes), AskTools(path), bytes.size());
    }
    std::remove(fresh.c_str());
}
#endif

} // namespace
