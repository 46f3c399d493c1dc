// The program's command line: no arguments runs the window; --inspect opens the Inspector beside
// it; --calls-log FILE writes every call the window makes to FILE; --help and --version print their
// texts; --oracle-lab runs the padding-oracle lab without a window and prints one JSON line;
// --assess measures the entropy of a file of samples without a window and prints the estimates as
// JSON; --test-bytes FILE runs the FIPS 140-2 tests and ent's figures on a file's bytes and prints
// them as JSON. Anything else is refused with a usage line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TCommandLine {
    enum class TAction { Run, Help, Version, Refuse, OracleLab, Assess, TestBytes };
    TAction action = TAction::Run;
    bool inspect = false;
    // --calls-log FILE: every call record from launch to FILE, one JSON line each.
    std::string callsLog;
    // For OracleLab: the oracle's name ("platform", "lenient" or "sound"), the attack's seed and
    // the text to encrypt (none: 32 random bytes).
    std::string oracle = "platform";
    std::uint64_t seed = 1;
    std::optional<std::string> labText;
    // For Assess: the file of samples, one a byte, and how many low bits of each byte count.
    std::string assessFile;
    int assessBits = 4;
    // For TestBytes: the file whose bytes are tested.
    std::string bytesFile;
    // For Help and Version, the text for standard output; for Refuse, the text for standard error.
    std::string text;
    // The exit status when the action is not Run.
    int exitStatus = 0;
};

// Reads the arguments after the program's name. Taken before any display is opened, so --help and
// --version work without one.
TCommandLine ParseCommandLine(int argc, const char* const* argv);

// --oracle-lab: makes a key pair, encrypts the text, attacks its block and prints the JSON line
// on standard output. Returns the exit status: 0 when the attack ran, recovered or not; 1, with
// one line on standard error, when the key or the encryption failed.
int RunOracleLab(const TCommandLine& line);

// --assess: reads the file and prints its assessment as JSON on standard output (what NIST's
// ea_non_iid -i -a FILE BITS gives for it). Returns the exit status: 0 when the assessment ran,
// even when it found too few samples (the JSON's status says so); 1, with one line on standard
// error, when the file is missing, unreadable or empty.
int RunAssess(const TCommandLine& line);

// --test-bytes: the byte-stream tests on the file's bytes, printed as one JSON line on standard
// output; status 0. A file that is missing, empty or unreadable gives one line on standard error
// and status 1.
int RunTestBytes(const TCommandLine& line);
