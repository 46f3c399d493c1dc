// The command line's options and which of them go together: every refusal names the option at
// fault in one line, a misspelt option gets the usage (status 2), and --help and --version answer
// wherever they stand, ahead of whatever follows them.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The parser takes argv as main gets it; these copies are its strings.
TCommandLine Parse(const std::vector<const char*>& arguments) {
    std::vector<std::string> copies{"ormalin-demo"};
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

using TAction = TCommandLine::TAction;

TEST(CommandLine, EachModeWithItsOwnOptions) {
    const TCommandLine window = Parse({"--inspect"});
    EXPECT_EQ(window.action, TAction::Run);
    EXPECT_TRUE(window.inspect);

    const TCommandLine lab =
        Parse({"--seed", "7", "--oracle-lab", "--oracle", "sound", "--text", "hi"});
    EXPECT_EQ(lab.action, TAction::OracleLab);
    EXPECT_EQ(lab.seed, 7u);
    EXPECT_EQ(lab.oracle, "sound");
    EXPECT_EQ(lab.labText, "hi");

    const TCommandLine assess = Parse({"--bits", "8", "--assess", "f.bin"});
    EXPECT_EQ(assess.action, TAction::Assess);
    EXPECT_EQ(assess.assessFile, "f.bin");
    EXPECT_EQ(assess.assessBits, 8);

    const TCommandLine bytes = Parse({"--test-bytes", "g.bin"});
    EXPECT_EQ(bytes.action, TAction::TestBytes);
    EXPECT_EQ(bytes.bytesFile, "g.bin");

    const TCommandLine timing = Parse({"--json", "--timing-lab", "decrypt", "--seed", "4",
                                       "--measurements", "700", "--export", "t.csv"});
    EXPECT_EQ(timing.action, TAction::TimingLab);
    EXPECT_EQ(timing.timingTarget, "decrypt");
    EXPECT_EQ(timing.seed, 4u);
    EXPECT_EQ(timing.timingMeasurements, 700u);
    EXPECT_EQ(timing.timingExport, "t.csv");
    EXPECT_TRUE(timing.json);
    EXPECT_FALSE(Parse({"--timing-lab", "aes-table"}).timingMeasurements);

    // --json serves each of the four modes without a window, wherever it stands; without it
    // each prints its summary.
    for (const std::vector<const char*>& arguments : {std::vector<const char*>{"--oracle-lab"},
                                                      {"--assess", "f"},
                                                      {"--test-bytes", "g"},
                                                      {"--timing-lab", "aes-ni"}}) {
        EXPECT_FALSE(Parse(arguments).json) << arguments[0];
        std::vector<const char*> first{"--json"}, last = arguments;
        first.insert(first.end(), arguments.begin(), arguments.end());
        last.push_back("--json");
        for (const TCommandLine& line : {Parse(first), Parse(last)}) {
            EXPECT_NE(line.action, TAction::Refuse) << line.text;
            EXPECT_TRUE(line.json) << arguments[0];
        }
    }
}

TEST(CommandLine, RefusesWhatDoesNotGoTogether) {
    struct {
        std::vector<const char*> arguments;
        const char* text;
    } const cases[] = {
        {{"--seed", "3"}, "ormalin-demo: --seed belongs to --oracle-lab or --timing-lab\n"},
        {{"--text", "a", "--oracle", "lenient"}, "ormalin-demo: --text belongs to --oracle-lab\n"},
        {{"--bits", "4", "--seed", "3"}, "ormalin-demo: --bits belongs to --assess\n"},
        {{"--seed", "3", "--assess", "f"},
         "ormalin-demo: --assess runs alone; it takes only --bits and --json\n"},
        {{"--test-bytes", "f", "--assess", "g"},
         "ormalin-demo: --assess runs alone; it takes only --bits and --json\n"},
        {{"--test-bytes", "f", "--seed", "3"},
         "ormalin-demo: --seed belongs to --oracle-lab or --timing-lab\n"},
        {{"--timing-lab", "aes-table", "--text", "a"},
         "ormalin-demo: --timing-lab runs alone; it takes --measurements, --seed, --export and "
         "--json\n"},
        {{"--seed", "3", "--timing-lab", "aes-table", "--assess", "f"},
         "ormalin-demo: --assess runs alone; it takes only --bits and --json\n"},
        {{"--test-bytes", "f", "--inspect"},
         "ormalin-demo: --test-bytes runs alone, without a window or the lab\n"},
        {{"--oracle-lab", "--test-bytes", "f", "--inspect"},
         "ormalin-demo: --test-bytes runs alone, without a window or the lab\n"},
        {{"--inspect", "--oracle-lab"},
         "ormalin-demo: --oracle-lab runs without a window; --inspect does not go with it\n"},
        {{"--json"},
         "ormalin-demo: --json belongs to --oracle-lab, --assess, --test-bytes or --timing-lab\n"},
        {{"--inspect", "--json"},
         "ormalin-demo: --json belongs to --oracle-lab, --assess, --test-bytes or --timing-lab\n"},
        {{"--oracle"}, "ormalin-demo: --oracle needs a value\n"},
        {{"--test-bytes"}, "ormalin-demo: --test-bytes needs a file\n"},
        {{"--assess", ""}, "ormalin-demo: --assess needs a file name\n"},
        {{"--oracle-lab", "--oracle", "loose"},
         "ormalin-demo: unknown oracle 'loose' (platform, lenient or sound)\n"},
        {{"--oracle-lab", "--seed", "-1"},
         "ormalin-demo: --seed takes a whole number from 0 to 18446744073709551615, not '-1'\n"},
    };
    for (const auto& c : cases) {
        const TCommandLine line = Parse(c.arguments);
        EXPECT_EQ(line.action, TAction::Refuse) << c.text;
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.exitStatus, 1) << c.text;
    }
}

TEST(CommandLine, AnUnknownOptionGetsTheUsageAndHelpAnswersAtOnce) {
    const TCommandLine unknown = Parse({"--inspect", "--inspector"});
    EXPECT_EQ(unknown.action, TAction::Refuse);
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_EQ(unknown.text.rfind("ormalin-demo: unknown argument '--inspector'\nUsage: ", 0), 0u)
        << unknown.text;

    // Whatever stands after --help or --version is not read.
    const TCommandLine help = Parse({"--seed", "3", "--help", "--bogus"});
    EXPECT_EQ(help.action, TAction::Help);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.text.rfind("Usage: ", 0), 0u);
    EXPECT_EQ(Parse({"--version", "--help"}).action, TAction::Version);
    // What stands before them is: a bad value there is refused first.
    EXPECT_EQ(Parse({"--bits", "x", "--help"}).action, TAction::Refuse);
}

} // namespace
