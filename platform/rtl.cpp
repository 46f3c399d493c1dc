#include "rtl.h"

namespace {
std::string FormatAssertion(const std::string& message, const std::string& file, int line) {
    // "%s (%s, line %d)"
    return message + " (" + file + ", line " + std::to_string(line) + ")";
}
} // namespace

EAssertionFailed::EAssertionFailed(const std::string& message, const std::string& file, int line)
    : Exception(FormatAssertion(message, file, line)) {}

void Assert(bool condition, const std::string& message, const char* file, int line) {
    if (!condition)
        throw EAssertionFailed(message, file, line);
}
