// The program's command line: no arguments runs the window; --inspect opens the Inspector beside
// it; --help and --version print their texts. Anything else is refused with a usage line.
#pragma once

#include <string>

struct TCommandLine {
    enum class TAction { Run, Help, Version, Refuse };
    TAction action = TAction::Run;
    bool inspect = false;
    // For Help and Version, the text for standard output; for Refuse, the text for standard error.
    std::string text;
    // The exit status when the action is not Run.
    int exitStatus = 0;
};

// Reads the arguments after the program's name. Taken before any display is opened, so --help and
// --version work without one.
TCommandLine ParseCommandLine(int argc, const char* const* argv);
