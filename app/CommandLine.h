// The program's command line: no arguments runs the window; --inspect opens the Inspector beside
// it; --calls-log FILE writes every call the window makes to FILE; --help and --version print
// their texts. Four modes run without a window, each printing a short summary for a reader, or its
// figures as JSON with --json: --oracle-lab runs the padding-oracle lab; --assess measures the
// entropy of a file of samples; --test-bytes FILE runs the FIPS 140-2 tests and ent's figures on a
// file's bytes; --timing-lab TARGET measures whether an operation's time depends on its input.
// Anything else is refused with a usage line. Qt's own options, which every Qt program takes, are
// Qt's: set apart for the QApplication before the program reads its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TCommandLine {
    enum class TAction { Run, Help, Version, Refuse, OracleLab, Assess, TestBytes, TimingLab };
    TAction action = TAction::Run;
    bool inspect = false;
    // --calls-log FILE: every call record from launch to FILE, one JSON line each.
    std::string callsLog;
    // For OracleLab: the oracle's name ("platform", "lenient" or "sound"), the attack's seed and
    // the text to encrypt (none: 32 random bytes).
    std::string oracle = "platform";
    std::uint64_t seed = 1;
    std::optional<std::string> labText;
    // The file of a known key pair to attack instead of a fresh one (none: a fresh pair).
    std::optional<std::string> labKeyFile;
    // For Assess: the file of samples, one a byte, and how many low bits of each byte count.
    std::string assessFile;
    int assessBits = 4;
    // For TestBytes: the file whose bytes are tested.
    std::string bytesFile;
    // For TimingLab: the target's name, the timed measurements (none: the method's default) and
    // the CSV file to write the timings to (empty: none). The seed above draws the keys and
    // inputs.
    std::string timingTarget;
    std::optional<std::uint64_t> timingMeasurements;
    std::string timingExport;
    // For the four modes without a window: JSON instead of the summary.
    bool json = false;
    // The program's name, then Qt's options with their values, for the QApplication; followed
    // by a null pointer, which is not counted.
    std::vector<char*> qtArguments;
    // The platform plugin and the X display Qt's -platform and -display name, when given.
    std::optional<std::string> platform, display;
    // For Help and Version, the text for standard output; for Refuse, the text for standard error.
    std::string text;
    // The exit status when the action is not Run.
    int exitStatus = 0;
};

// Reads the arguments after the program's name. Taken before any display is opened, so --help and
// --version work without one. Qt's options (those QGuiApplication and QApplication document for
// every program, and X's -display and -geometry) are taken first, wherever they stand, with one
// leading dash or two and their value as the next argument (or after "=" where Qt reads it so),
// as Qt itself takes them; the program reads what is left. argv stays in use: qtArguments point
// into it. The modes without a window are run by app/Headless.h.
TCommandLine ParseCommandLine(int argc, char** argv);
