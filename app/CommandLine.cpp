#include "app/CommandLine.h"

#include "assess/ByteTests.h"
#include "assess/EntropyAssessment.h"
#include "lab/OracleLab.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUsage =
    "Usage: ormalin-demo [--inspect] [--calls-log FILE] [--help] [--version]\n"
    "       ormalin-demo --oracle-lab [--oracle platform|lenient|sound] [--seed N] [--text TEXT]\n"
    "       ormalin-demo --assess FILE [--bits N]\n"
    "       ormalin-demo --test-bytes FILE\n";

constexpr std::string_view kHelp =
    "Watch cryptographic services work: hashes, RSA keys and encryption, an entropy pool\n"
    "fed by mouse and keyboard, and random generators.\n"
    "\n"
    "Options:\n"
    "  --inspect   open the Inspector beside the main window at start\n"
    "  --calls-log FILE  write every CryptoAPI call and registry read from launch to FILE,\n"
    "                    one JSON line each (the fields of the Calls page's Save)\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "  --oracle-lab      without a window: make a key pair, encrypt TEXT, recover it with\n"
    "                    Bleichenbacher's padding-oracle attack and print one JSON line\n"
    "  --oracle NAME     the oracle: platform (CryptDecrypt itself, the default), lenient\n"
    "                    (the lab's, checks only 00 02) or sound (the lab's, never leaks)\n"
    "  --seed N          the attack's random choices and the default text (default 1)\n"
    "  --text TEXT       the text to encrypt, at most 64 bytes (default: 32 random bytes)\n"
    "\n"
    "  --assess FILE     without a window: measure the entropy of the samples in FILE, one a\n"
    "                    byte, with the estimators of NIST SP 800-90B, and print every estimate\n"
    "                    as JSON (the figures of ea_non_iid -i -a FILE N)\n"
    "  --bits N          the bits of each byte that make a sample, its low ones: 1 to 8\n"
    "                    (default 4, as the Entropy page's samples are saved)\n"
    "  --test-bytes FILE without a window: the FIPS 140-2 tests (counted as rngtest counts\n"
    "                    them) and ent's figures on the file's bytes, as one JSON line\n"
    "\n"
    "In the window, F12 or Ctrl+Shift+I shows or hides the Inspector.\n";

} // namespace

namespace {

TCommandLine Bad(std::string problem) {
    TCommandLine line;
    line.action = TCommandLine::TAction::Refuse;
    line.text = "ormalin-demo: " + problem + "\n";
    line.exitStatus = 1;
    return line;
}

} // namespace

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
    TCommandLine line;
    bool lab = false;
    bool assess = false;
    bool bitsGiven = false;
    bool testBytes = false;
    std::optional<std::string_view> labOption; // the first lab option seen
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
        if (argument == "--help") {
            line.action = TCommandLine::TAction::Help;
            line.text = std::string(kUsage) + "\n" + std::string(kHelp);
            line.exitStatus = 0;
            return line;
        }
        if (argument == "--version") {
            line.action = TCommandLine::TAction::Version;
            line.text = std::string("ormalin-demo ") + ORMALIN_VERSION + "\n";
            line.exitStatus = 0;
            return line;
        }
        if (argument == "--inspect") {
            line.inspect = true;
            continue;
        }
        if (argument == "--calls-log") {
            if (i + 1 >= argc || argv[i + 1] == nullptr || *argv[i + 1] == '\0')
                return Bad("--calls-log needs a file");
            line.callsLog = argv[++i];
            continue;
        }
        if (argument == "--oracle-lab") {
            lab = true;
            continue;
        }
        if (argument == "--assess" || argument == "--bits") {
            if (i + 1 >= argc || argv[i + 1] == nullptr)
                return Bad(std::string(argument) + " needs a value");
            const std::string_view value = argv[++i];
            if (argument == "--assess") {
                if (value.empty())
                    return Bad("--assess needs a file name");
                assess = true;
                line.assessFile = std::string(value);
            } else {
                bitsGiven = true;
                int bits = 0;
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), bits);
                if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
                    bits < 1 || bits > 8)
                    return Bad("--bits takes a whole number from 1 to 8, not '" +
                               std::string(value) + "'");
                line.assessBits = bits;
            }
            continue;
        }
        if (argument == "--test-bytes") {
            if (i + 1 >= argc || argv[i + 1] == nullptr)
                return Bad("--test-bytes needs a file");
            line.bytesFile = argv[++i];
            testBytes = true;
            continue;
        }
        if (argument == "--oracle" || argument == "--seed" || argument == "--text") {
            if (i + 1 >= argc || argv[i + 1] == nullptr)
                return Bad(std::string(argument) + " needs a value");
            const std::string_view value = argv[++i];
            if (!labOption)
                labOption = argument;
            if (argument == "--oracle") {
                if (!lab::OracleFromName(value))
                    return Bad("unknown oracle '" + std::string(value) +
                               "' (platform, lenient or sound)");
                line.oracle = std::string(value);
            } else if (argument == "--seed") {
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), line.seed);
                if (value.empty() || error != std::errc() || end != value.data() + value.size())
                    return Bad("--seed takes a whole number from 0 to 18446744073709551615, not '" +
                               std::string(value) + "'");
            } else {
                if (value.size() > 64)
                    return Bad("--text takes at most 64 bytes, one block");
                line.labText = std::string(value);
            }
            continue;
        }
        line.action = TCommandLine::TAction::Refuse;
        line.text = "ormalin-demo: unknown argument '" + std::string(argument) + "'\n" +
                    std::string(kUsage);
        line.exitStatus = 2;
        return line;
    }
    if (bitsGiven && !assess)
        return Bad("--bits belongs to --assess");
    if (!line.callsLog.empty() && (assess || lab || testBytes))
        return Bad("--calls-log goes with the window only");
    if (assess) {
        if (line.inspect || lab || labOption || testBytes)
            return Bad("--assess runs alone; it takes only --bits");
        line.action = TCommandLine::TAction::Assess;
        return line;
    }
    if (labOption && !lab)
        return Bad(std::string(*labOption) + " belongs to --oracle-lab");
    if (testBytes) {
        if (lab || line.inspect)
            return Bad("--test-bytes runs alone, without a window or the lab");
        line.action = TCommandLine::TAction::TestBytes;
        return line;
    }
    if (lab) {
        if (line.inspect)
            return Bad("--oracle-lab runs without a window; --inspect does not go with it");
        line.action = TCommandLine::TAction::OracleLab;
    }
    return line;
}

int RunOracleLab(const TCommandLine& line) {
    lab::TLabRun run;
    run.oracle = *lab::OracleFromName(line.oracle);
    run.seed = line.seed;
    run.text = line.labText;
    try {
        const lab::TLabReport report = lab::RunLab(run);
        std::fputs(lab::LabReportJson(run, report).c_str(), stdout);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ormalin-demo: %s\n", error.what());
        return 1;
    }
}

int RunAssess(const TCommandLine& line) {
    std::error_code ignored;
    if (std::filesystem::is_directory(line.assessFile, ignored)) {
        std::fprintf(stderr, "ormalin-demo: cannot read %s: it is a folder\n",
                     line.assessFile.c_str());
        return 1;
    }
    std::ifstream file(line.assessFile, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "ormalin-demo: cannot read %s: %s\n", line.assessFile.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const std::vector<std::uint8_t> samples{std::istreambuf_iterator<char>(file),
                                            std::istreambuf_iterator<char>()};
    if (file.bad()) {
        std::fprintf(stderr, "ormalin-demo: cannot read %s\n", line.assessFile.c_str());
        return 1;
    }
    if (samples.empty()) {
        std::fprintf(stderr, "ormalin-demo: %s is empty: there are no samples to assess\n",
                     line.assessFile.c_str());
        return 1;
    }
    std::fputs(AssessmentToJson(AssessSamples(samples, line.assessBits)).c_str(), stdout);
    return 0;
}

int RunTestBytes(const TCommandLine& line) {
    std::ifstream file(line.bytesFile, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "ormalin-demo: cannot open '%s'\n", line.bytesFile.c_str());
        return 1;
    }
    TFipsTests fips;
    TEntTests ent;
    std::vector<char> chunk(1 << 16);
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(file.gcount());
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(chunk.data()), got);
        fips.Add(bytes);
        ent.Add(bytes);
    }
    if (file.bad()) {
        std::fprintf(stderr, "ormalin-demo: cannot read '%s'\n", line.bytesFile.c_str());
        return 1;
    }
    if (fips.Counts().Bytes == 0) {
        std::fprintf(stderr, "ormalin-demo: '%s' is empty: there is nothing to test\n",
                     line.bytesFile.c_str());
        return 1;
    }
    std::fputs(ByteTestsJson(fips.Counts(), ent.Figures()).c_str(), stdout);
    return 0;
}
