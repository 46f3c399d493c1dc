// The run-time library pieces the program leans on: the Exception base of every failure and
// the assertion that stays active in release builds. (Byte streams join this module.)
#pragma once

#include <exception>
#include <string>

// Root of every failure the program raises; Message is the text the user sees.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

// A failed assertion: Message reads "<message> (<file>, line <line>)".
class EAssertionFailed : public Exception {
public:
    EAssertionFailed(const std::string& message, const std::string& file, int line);
};

// Raises EAssertionFailed when condition is false. The file and line are passed by the caller
// so that each check names the module and line it stands for; never compiled out.
void Assert(bool condition, const std::string& message, const char* file, int line);
