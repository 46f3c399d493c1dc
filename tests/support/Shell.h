// Runs a command line through the shell and returns what it wrote on standard output, for the
// tests that ask an outside tool (rngtest, ent, scipy) for its answer. Not on Windows.
#pragma once

#ifndef _WIN32
#include <cstdio>
#include <string>

namespace testsupport {

inline std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

} // namespace testsupport
#endif
