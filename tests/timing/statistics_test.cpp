// The timing lab's statistics against scipy's on the fixture timing files under
// tests/data/timing: the figures scipy 1.10 (Debian 12) gave, kept in timing_scipy.txt, and scipy
// itself asked again where python3-scipy is installed. Then the bootstrap's coverage on simulated
// differences whose median is known.
#include "tests/support/Shell.h"
#include "tests/support/Vectors.h"
#include "timing/Statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TTable {
    std::vector<std::string> names;
    std::vector<std::vector<double>> columns;
};

TTable ReadCsv(const std::string& path) {
    TTable table;
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    std::istringstream header(line);
    for (std::string name; std::getline(header, name, ',');)
        table.names.push_back(name);
    table.columns.resize(table.names.size());
    while (std::getline(file, line)) {
        std::istringstream row(line);
        std::size_t c = 0;
        for (std::string value; std::getline(row, value, ',') && c < table.columns.size(); ++c)
            table.columns[c].push_back(std::stod(value));
    }
    return table;
}

// FILE TEST CLASS -> (statistic, p)
using TFigures = std::map<std::string, std::pair<double, double>>;

TFigures ParseFigures(std::istream& in) {
    TFigures figures;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string file, test, cls, statistic, p;
        fields >> file >> test >> cls >> statistic >> p;
        figures[file + " " + test + " " + cls] = {std::stod(statistic), std::stod(p)};
    }
    return figures;
}

// Ours for the same files and tests.
TFigures OurFigures() {
    TFigures figures;
    for (const char* file :
         {"dudect_close.csv", "dudect_far.csv", "marvin_small.csv", "marvin_ticks.csv"}) {
        const TTable table = ReadCsv(testsupport::DataPath(std::string("timing/") + file));
        const std::string prefix = std::string(file) + " ";
        for (std::size_t c = 1; c < table.columns.size(); ++c) {
            const timing::TWelch welch = timing::WelchTest(table.columns[c], table.columns[0]);
            figures[prefix + "welch " + table.names[c]] = {welch.t, welch.p};
            std::vector<double> d(table.columns[0].size());
            for (std::size_t i = 0; i < d.size(); ++i)
                d[i] = table.columns[c][i] - table.columns[0][i];
            const timing::TWilcoxon wilcoxon = timing::WilcoxonTest(d);
            figures[prefix + "wilcoxon " + table.names[c]] = {wilcoxon.statistic, wilcoxon.p};
            const timing::TSignTest sign = timing::SignTest(d);
            figures[prefix + "sign " + table.names[c]] = {static_cast<double>(sign.positive),
                                                          sign.p};
        }
        if (table.columns.size() >= 3) {
            const timing::TFriedman friedman = timing::FriedmanTest(table.columns);
            figures[prefix + "friedman -"] = {friedman.statistic, friedman.p};
        }
    }
    return figures;
}

void ExpectAgreement(const TFigures& theirs, const TFigures& ours) {
    ASSERT_FALSE(theirs.empty());
    double worst = 0;
    EXPECT_EQ(theirs.size(), ours.size());
    for (const auto& [key, figure] : theirs) {
        SCOPED_TRACE(key);
        const auto found = ours.find(key);
        ASSERT_NE(found, ours.end());
        const auto [statistic, p] = found->second;
        EXPECT_LE(std::fabs(statistic - figure.first), 1e-9 * std::fabs(figure.first))
            << statistic << " against " << figure.first;
        EXPECT_LE(std::fabs(p - figure.second), 1e-9 * figure.second)
            << p << " against " << figure.second;
        worst = std::max({worst, std::fabs(p - figure.second) / figure.second,
                          std::fabs(statistic - figure.first) / std::fabs(figure.first)});
    }
    std::printf("%zu figures; the largest relative difference %.3g\n", theirs.size(), worst);
}

#ifndef _WIN32
using testsupport::Shell;
#endif

} // namespace

TEST(TimingStatistics, EqualScipysFiguresKeptForTheFixtures) {
    std::ifstream file(testsupport::DataPath("timing_scipy.txt"));
    ASSERT_TRUE(file);
    ExpectAgreement(ParseFigures(file), OurFigures());
}

#ifndef _WIN32
TEST(TimingStatistics, EqualWhatScipyItselfSaysForTheFixtures) {
    // Debian's python3-scipy, which a python3 of another installation may not see.
    std::string python;
    for (const char* candidate : {"/usr/bin/python3", "python3"})
        if (Shell(std::string(candidate) + " -c 'import scipy.stats' 2>/dev/null && echo yes") ==
            "yes\n") {
            python = candidate;
            break;
        }
    if (python.empty())
        GTEST_SKIP() << "python3-scipy is not installed (scripts/install-deps.sh installs it); "
                        "timing_scipy.txt holds its figures";
    std::istringstream answer(Shell(python + " '" ORMALIN_TIMING_SCRIPTS "/scipy_figures.py' '" +
                                    testsupport::DataPath("timing") + "'"));
    ExpectAgreement(ParseFigures(answer), OurFigures());
}
#endif

TEST(TimingStatistics, DistributionsAtKnownPoints) {
    // Closed forms: the t distribution with 1 degree of freedom is Cauchy's, with 2 it has
    // P(|T| > t) = 1 - t / sqrt(2 + t^2); chi-square with 2 is the exponential of rate 1/2.
    for (const double t : {0.1, 1.0, 7.5, 1e4}) {
        const double cauchy = 2 * std::atan(1 / t) / M_PI;
        EXPECT_NEAR(timing::StudentTwoSided(t, 1), cauchy, 1e-13 * cauchy);
        const double root = std::sqrt(2 + t * t), two = 2 / (root * (root + t));
        EXPECT_NEAR(timing::StudentTwoSided(t, 2), two, 1e-13 * two);
    }
    for (const double x : {0.01, 3.0, 300.0})
        EXPECT_NEAR(timing::ChiSquareSf(x, 2), std::exp(-x / 2), 1e-13 * std::exp(-x / 2));
    // The sign test's binomial: P(X <= 2) for 10 fair coins is 56/1024.
    EXPECT_NEAR(timing::BinomialCdf(2, 10, 0.5), 56.0 / 1024, 1e-15);
    EXPECT_DOUBLE_EQ(timing::SignTest(std::vector<double>{1, -1, 0}).p, 1.0);
}

TEST(TimingStatistics, TheBootstrapIntervalsHoldTheTrueMedianAboutNinetyFivePerCentOfTheTime) {
    // 400 simulated runs of 300 differences: noise symmetric about a known shift of 3, so that
    // both the median and the trimmed mean of the population are 3; count the intervals that
    // hold it. Seeded: the count is the same on every run.
    std::mt19937_64 random(26);
    std::normal_distribution<double> noise(0, 20);
    int held = 0, trimmedHeld = 0;
    constexpr int kRuns = 400;
    for (int run = 0; run < kRuns; ++run) {
        std::vector<double> d(300);
        for (double& v : d)
            v = 3 + noise(random);
        const timing::TInterval median = timing::BootstrapInterval(d, timing::MedianInPlace, 400,
                                                                   static_cast<std::uint64_t>(run));
        const timing::TInterval trimmed = timing::BootstrapInterval(
            d,
            [](std::span<double> v) {
                return timing::TrimmedMeanInPlace(v, timing::kTrimProportion);
            },
            400, static_cast<std::uint64_t>(run) + 7);
        held += median.low <= 3 && 3 <= median.high ? 1 : 0;
        trimmedHeld += trimmed.low <= 3 && 3 <= trimmed.high ? 1 : 0;
        EXPECT_LE(median.low, median.estimate);
        EXPECT_LE(median.estimate, median.high);
    }
    std::printf("the median's intervals held it %d times of %d, the trimmed mean's %d\n", held,
                kRuns, trimmedHeld);
    // 95 % of 400 is 380; a binomial's two standard deviations either side are 371 to 389.
    EXPECT_GE(held, 365);
    EXPECT_LE(held, 395);
    EXPECT_GE(trimmedHeld, 365);
    EXPECT_LE(trimmedHeld, 395);
}

TEST(TimingStatistics, BootstrapIsDeterministicForASeed) {
    const std::vector<double> d{5, -1, 3, 8, 2, 2, 9, -4, 0, 1};
    const auto a = timing::BootstrapInterval(d, timing::MedianInPlace, 200, 9);
    const auto b = timing::BootstrapInterval(d, timing::MedianInPlace, 200, 9);
    EXPECT_EQ(a.low, b.low);
    EXPECT_EQ(a.high, b.high);
    EXPECT_EQ(a.estimate, 2);
}
