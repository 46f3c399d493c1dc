#include "app/CommandLine.h"

#include <string_view>

namespace {

constexpr std::string_view kUsage = "Usage: ormalin-demo [--inspect] [--help] [--version]\n";

constexpr std::string_view kHelp =
    "Watch cryptographic services work: hashes, RSA keys and encryption, an entropy pool\n"
    "fed by mouse and keyboard, and random generators.\n"
    "\n"
    "Options:\n"
    "  --inspect   open the Inspector beside the main window at start\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "In the window, F12 or Ctrl+Shift+I shows or hides the Inspector.\n";

} // namespace

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
    TCommandLine line;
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
        line.action = TCommandLine::TAction::Refuse;
        line.text = "ormalin-demo: unknown argument '" + std::string(argument) + "'\n" +
                    std::string(kUsage);
        line.exitStatus = 2;
        return line;
    }
    return line;
}
