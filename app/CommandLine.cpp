#include "app/CommandLine.h"

#include "lab/OracleLab.h"
#include "timing/Targets.h"

#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kUsage =
    "Usage: ormalin-demo [--inspect] [--calls-log FILE] [--help] [--version] [Qt's options]\n"
    "       ormalin-demo --oracle-lab [--oracle platform|lenient|sound] [--seed N] [--text TEXT]\n"
    "                    [--key FILE] [--json]\n"
    "       ormalin-demo --assess FILE [--bits N] [--json]\n"
    "       ormalin-demo --test-bytes FILE [--json]\n"
    "       ormalin-demo --timing-lab TARGET [--measurements N] [--seed N] [--export FILE] "
    "[--json]\n";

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
    "  Without a window, each of the four modes below prints a short summary, or its\n"
    "  figures as one JSON line with --json.\n"
    "  --json            print the JSON instead of the summary\n"
    "\n"
    "  --oracle-lab      make a key pair, encrypt TEXT and recover it with Bleichenbacher's\n"
    "                    padding-oracle attack; the progress goes to standard error when it\n"
    "                    is a terminal\n"
    "  --oracle NAME     the oracle: platform (CryptDecrypt itself, the default), lenient\n"
    "                    (the lab's, checks only 00 02) or sound (the lab's, never leaks)\n"
    "  --seed N          the attack's random choices and the default text (default 1)\n"
    "  --text TEXT       the text to encrypt, at most 64 bytes (default: 32 random bytes)\n"
    "  --key FILE        the key pair of FILE, an RSA private key in PEM, instead of a\n"
    "                    fresh one; the padding then comes from the seed, so that the run\n"
    "                    repeats query for query\n"
    "\n"
    "  --assess FILE     measure the entropy of the samples in FILE, one a byte, with the\n"
    "                    estimators of NIST SP 800-90B (the figures of ea_non_iid -i -a FILE N;\n"
    "                    --json: every estimate)\n"
    "  --bits N          the bits of each byte that make a sample, its low ones: 1 to 8\n"
    "                    (default 4, as the Entropy page's samples are saved)\n"
    "  --test-bytes FILE the FIPS 140-2 tests (counted as rngtest counts them) and ent's\n"
    "                    figures on the file's bytes\n"
    "\n"
    "  --timing-lab TARGET does the operation's time depend on its input?\n"
    "                    aes-ni, aes-bitsliced (the key generator's AES-256) and aes-table\n"
    "                    (the lab's leaky one) by dudect's test; decrypt (CryptDecrypt) and\n"
    "                    raw-rsa (the private operation under it) by Marvin's method\n"
    "  --measurements N  timed measurements, each of 128 consecutive calls for aes-ni, 8 for\n"
    "                    aes-table, 1 otherwise (default 1000000 for dudect, 70000 for\n"
    "                    Marvin's)\n"
    "  --export FILE     write the timings as CSV, one named column a class (tlsfuzzer's)\n"
    "                    (--seed N: the keys and inputs)\n"
    "\n"
    "Qt's options, which Qt takes wherever they stand (also with two dashes):\n"
    "  -platform NAME[:OPTIONS]  the platform plugin that shows the windows (xcb, wayland,\n"
    "                            offscreen, ...), instead of QT_QPA_PLATFORM\n"
    "  -platformpluginpath PATH  a folder of platform plugins to look in\n"
    "  -platformtheme NAME       the platform theme\n"
    "  -plugin NAME              an input plugin to load, such as evdevtablet\n"
    "  -display DISPLAY          the X display to show the windows on, instead of DISPLAY\n"
    "  -geometry GEOMETRY        the same as -qwindowgeometry (X)\n"
    "  -qwindowgeometry GEOMETRY the first window's size and place, as WIDTHxHEIGHT+X+Y\n"
    "  -qwindowicon FILE         the windows' icon\n"
    "  -qwindowtitle TITLE       the first window's title\n"
    "  -reverse                  lay the windows out right to left\n"
    "  -session ID               restore the desktop session ID\n"
    "  -style NAME               the widget style (Fusion, Windows, ...); also -style=NAME\n"
    "  -stylesheet FILE          a Qt style sheet to apply; also -stylesheet=FILE\n"
    "  -widgetcount              at the end, print how many widgets were left and the most\n"
    "                            that existed at once\n"
    "  -qmljsdebugger=port:PORT[,block]  the QML debugger's port (the program has no QML)\n"
    "\n"
    "In the window, F12 or Ctrl+Shift+I shows or hides the Inspector.\n";

// Qt's options, as Qt documents them for every QGuiApplication and QApplication and for X
// (-display, -geometry): each with whether a value follows it and whether Qt also reads
// "-NAME=VALUE".
struct TQtOption {
    std::string_view name;
    bool value;
    bool joined;
};
constexpr std::array<TQtOption, 15> kQtOptions{{
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"display", true, false},
    {"geometry", true, false},
    {"qwindowgeometry", true, false},
    {"qwindowicon", true, false},
    {"qwindowtitle", true, false},
    {"reverse", false, false},
    {"session", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"widgetcount", false, false},
    {"qmljsdebugger", false, true},
}};

// The option of Qt's that argument is (one leading dash or two), and whether it carries its value
// after "="; none when it is not one of Qt's.
std::optional<std::pair<TQtOption, bool>> QtOption(std::string_view argument) {
    if (argument.starts_with("--"))
        argument.remove_prefix(1);
    if (!argument.starts_with("-"))
        return std::nullopt;
    argument.remove_prefix(1);
    for (const TQtOption& option : kQtOptions) {
        if (argument == option.name && (option.value || !option.joined))
            return std::pair{option, false};
        if (option.joined && argument.starts_with(option.name) &&
            argument.substr(option.name.size()).starts_with("="))
            return std::pair{option, true};
    }
    return std::nullopt;
}

// The modes an option starts or serves: AtOnce for the options that answer at once, wherever they
// stand (--help, --version); Window for the window, the default; Seeded for --seed, which serves
// both labs; Printed for --json, which serves the four modes without a window.
enum class TMode { AtOnce, Window, OracleLab, Assess, TestBytes, TimingLab, Seeded, Printed };
constexpr std::size_t kModes = 8;

// What an option's value was refused for, in the words the user sees; empty when it is taken.
using TProblem = std::string;

struct TOption {
    std::string_view name;
    // What its value is, as "needs ..." says when it is missing; empty for an option with none.
    std::string_view value;
    TMode mode;
    // True for the option that asks for its mode (--oracle-lab); false for one that only sets
    // something of it (--seed).
    bool startsMode;
    TProblem (*apply)(TCommandLine& line, std::string_view value);
};

TProblem Help(TCommandLine& line, std::string_view) {
    line.action = TCommandLine::TAction::Help;
    line.text = std::string(kUsage) + "\n" + std::string(kHelp);
    line.exitStatus = 0;
    return {};
}

TProblem Version(TCommandLine& line, std::string_view) {
    line.action = TCommandLine::TAction::Version;
    line.text = std::string("ormalin-demo ") + ORMALIN_VERSION + "\n";
    line.exitStatus = 0;
    return {};
}

TProblem Inspect(TCommandLine& line, std::string_view) {
    line.inspect = true;
    return {};
}

TProblem CallsLog(TCommandLine& line, std::string_view value) {
    if (value.empty())
        return "--calls-log needs a file";
    line.callsLog = std::string(value);
    return {};
}

TProblem Nothing(TCommandLine&, std::string_view) {
    return {};
}

TProblem AssessFile(TCommandLine& line, std::string_view value) {
    if (value.empty())
        return "--assess needs a file name";
    line.assessFile = std::string(value);
    return {};
}

TProblem Bits(TCommandLine& line, std::string_view value) {
    int bits = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), bits);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || bits < 1 ||
        bits > 8)
        return "--bits takes a whole number from 1 to 8, not '" + std::string(value) + "'";
    line.assessBits = bits;
    return {};
}

TProblem BytesFile(TCommandLine& line, std::string_view value) {
    line.bytesFile = std::string(value);
    return {};
}

TProblem Oracle(TCommandLine& line, std::string_view value) {
    if (!lab::OracleFromName(value))
        return "unknown oracle '" + std::string(value) + "' (platform, lenient or sound)";
    line.oracle = std::string(value);
    return {};
}

TProblem Seed(TCommandLine& line, std::string_view value) {
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), line.seed);
    if (value.empty() || error != std::errc() || end != value.data() + value.size())
        return "--seed takes a whole number from 0 to 18446744073709551615, not '" +
               std::string(value) + "'";
    return {};
}

TProblem Text(TCommandLine& line, std::string_view value) {
    if (value.size() > 64)
        return "--text takes at most 64 bytes, one block";
    line.labText = std::string(value);
    return {};
}

TProblem KeyFile(TCommandLine& line, std::string_view value) {
    if (value.empty())
        return "--key needs a file name";
    line.labKeyFile = std::string(value);
    return {};
}

TProblem TimingTarget(TCommandLine& line, std::string_view value) {
    if (!timing::TargetFromName(value))
        return "unknown timing target '" + std::string(value) +
               "' (aes-ni, aes-bitsliced, aes-table, decrypt or raw-rsa)";
    line.timingTarget = std::string(value);
    return {};
}

TProblem Measurements(TCommandLine& line, std::string_view value) {
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
        count < 100 || count > 100000000000u)
        return "--measurements takes a whole number from 100 to 100000000000, not '" +
               std::string(value) + "'";
    line.timingMeasurements = count;
    return {};
}

TProblem ExportFile(TCommandLine& line, std::string_view value) {
    if (value.empty())
        return "--export needs a file name";
    line.timingExport = std::string(value);
    return {};
}

TProblem Json(TCommandLine& line, std::string_view) {
    line.json = true;
    return {};
}

constexpr std::array kOptions{
    TOption{"--help", "", TMode::AtOnce, false, Help},
    TOption{"--version", "", TMode::AtOnce, false, Version},
    TOption{"--inspect", "", TMode::Window, true, Inspect},
    TOption{"--calls-log", "a file", TMode::Window, true, CallsLog},
    TOption{"--oracle-lab", "", TMode::OracleLab, true, Nothing},
    TOption{"--oracle", "a value", TMode::OracleLab, false, Oracle},
    TOption{"--seed", "a value", TMode::Seeded, false, Seed},
    TOption{"--text", "a value", TMode::OracleLab, false, Text},
    TOption{"--key", "a file", TMode::OracleLab, false, KeyFile},
    TOption{"--assess", "a value", TMode::Assess, true, AssessFile},
    TOption{"--bits", "a value", TMode::Assess, false, Bits},
    TOption{"--test-bytes", "a file", TMode::TestBytes, true, BytesFile},
    TOption{"--timing-lab", "a target (aes-ni, aes-bitsliced, aes-table, decrypt or raw-rsa)",
            TMode::TimingLab, true, TimingTarget},
    TOption{"--measurements", "a value", TMode::TimingLab, false, Measurements},
    TOption{"--export", "a value", TMode::TimingLab, false, ExportFile},
    TOption{"--json", "", TMode::Printed, false, Json},
};

const TOption* FindOption(std::string_view name) {
    for (const TOption& option : kOptions) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

TCommandLine Bad(std::string problem) {
    TCommandLine line;
    line.action = TCommandLine::TAction::Refuse;
    line.text = "ormalin-demo: " + problem + "\n";
    line.exitStatus = 1;
    return line;
}

// What was asked for of each mode: the option that started it, and the first that set something
// of it.
struct TAsked {
    std::array<const TOption*, kModes> started{};
    std::array<const TOption*, kModes> set{};
    bool Started(TMode mode) const { return started[static_cast<std::size_t>(mode)] != nullptr; }
    const TOption* Set(TMode mode) const { return set[static_cast<std::size_t>(mode)]; }
};

// Which modes go together: none of the headless ones with another mode, and a mode's settings
// only with the mode itself. Empty when the options agree.
TProblem ModesProblem(const TAsked& asked) {
    if (asked.Set(TMode::Assess) && !asked.Started(TMode::Assess))
        return "--bits belongs to --assess";
    if (asked.Started(TMode::Assess) &&
        (asked.Started(TMode::Window) || asked.Started(TMode::OracleLab) ||
         asked.Set(TMode::OracleLab) || asked.Set(TMode::Seeded) ||
         asked.Started(TMode::TestBytes) || asked.Started(TMode::TimingLab)))
        return "--assess runs alone; it takes only --bits and --json";
    if (const TOption* timingOption = asked.Set(TMode::TimingLab);
        timingOption && !asked.Started(TMode::TimingLab))
        return std::string(timingOption->name) + " belongs to --timing-lab";
    if (asked.Started(TMode::TimingLab) &&
        (asked.Started(TMode::Window) || asked.Started(TMode::OracleLab) ||
         asked.Set(TMode::OracleLab) || asked.Started(TMode::TestBytes)))
        return "--timing-lab runs alone; it takes --measurements, --seed, --export and --json";
    if (asked.Set(TMode::Printed) && !asked.Started(TMode::OracleLab) &&
        !asked.Started(TMode::Assess) && !asked.Started(TMode::TestBytes) &&
        !asked.Started(TMode::TimingLab))
        return "--json belongs to --oracle-lab, --assess, --test-bytes or --timing-lab";
    if (asked.Set(TMode::Seeded) && !asked.Started(TMode::OracleLab) &&
        !asked.Started(TMode::TimingLab) && !asked.Set(TMode::OracleLab))
        return "--seed belongs to --oracle-lab or --timing-lab";
    if (const TOption* labOption = asked.Set(TMode::OracleLab);
        labOption && !asked.Started(TMode::OracleLab))
        return std::string(labOption->name) + " belongs to --oracle-lab";
    if (asked.Started(TMode::TestBytes) &&
        (asked.Started(TMode::OracleLab) || asked.Started(TMode::Window) ||
         asked.Set(TMode::Seeded)))
        return "--test-bytes runs alone, without a window or the lab";
    if (asked.Started(TMode::OracleLab) && asked.Started(TMode::Window))
        return "--oracle-lab runs without a window; --inspect does not go with it";
    return {};
}

// The program's own arguments, once Qt's are set apart.
TCommandLine ParseOwnArguments(int argc, const char* const* argv) {
    TCommandLine line;
    TAsked asked;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
        const TOption* option = FindOption(argument);
        if (option == nullptr) {
            line.action = TCommandLine::TAction::Refuse;
            line.text = "ormalin-demo: unknown argument '" + std::string(argument) + "'\n" +
                        std::string(kUsage);
            line.exitStatus = 2;
            return line;
        }
        std::string_view value;
        if (!option->value.empty()) {
            if (i + 1 >= argc || argv[i + 1] == nullptr)
                return Bad(std::string(argument) + " needs " + std::string(option->value));
            value = argv[++i];
        }
        if (const TProblem problem = option->apply(line, value); !problem.empty())
            return Bad(problem);
        if (option->mode == TMode::AtOnce)
            return line;
        auto& slot = (option->startsMode ? asked.started
                                         : asked.set)[static_cast<std::size_t>(option->mode)];
        if (slot == nullptr)
            slot = option;
    }
    if (const TProblem problem = ModesProblem(asked); !problem.empty())
        return Bad(problem);
    if (asked.Started(TMode::Assess))
        line.action = TCommandLine::TAction::Assess;
    else if (asked.Started(TMode::TestBytes))
        line.action = TCommandLine::TAction::TestBytes;
    else if (asked.Started(TMode::OracleLab))
        line.action = TCommandLine::TAction::OracleLab;
    else if (asked.Started(TMode::TimingLab))
        line.action = TCommandLine::TAction::TimingLab;
    return line;
}

} // namespace

TCommandLine ParseCommandLine(int argc, char** argv) {
    // Qt's options first, wherever they stand, as Qt takes them; the program reads the rest.
    std::vector<char*> qt{argc > 0 ? argv[0] : nullptr};
    std::vector<char*> own{qt.front()};
    std::optional<std::string> platform, display;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
        const auto option = QtOption(argument);
        if (!option) {
            own.push_back(argv[i]);
            continue;
        }
        const auto& [kind, joined] = *option;
        qt.push_back(argv[i]);
        if (!kind.value || joined)
            continue;
        if (i + 1 >= argc || argv[i + 1] == nullptr)
            return Bad(std::string(argument) + " needs a value (it is Qt's option)");
        qt.push_back(argv[++i]);
        if (kind.name == "platform")
            platform = qt.back();
        else if (kind.name == "display")
            display = qt.back();
    }
    qt.push_back(nullptr);
    TCommandLine line = ParseOwnArguments(static_cast<int>(own.size()), own.data());
    line.qtArguments = std::move(qt);
    line.platform = std::move(platform);
    line.display = std::move(display);
    return line;
}
