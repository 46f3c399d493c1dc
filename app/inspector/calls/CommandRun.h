// What one run of a main-window command did, in the few facts the Inspector's companion strip
// words it with: the command's name and the calls it made on the user-interface thread, each with
// its result and the arguments that say what it worked on. Small: a run of thousands of calls (a
// long cipher text's Decrypt) keeps their counts and only its first calls whole.
#pragma once

#include "platform/observer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TRunCall {
    std::string function;
    bool succeeded = false;
    std::uint32_t error = 0;
    std::string raised;
    std::vector<platform::TCallArgument> arguments;
    std::size_t dataInLength = 0;
    std::size_t dataOutLength = 0;

    // The argument's decoded value, "" when the call has none of that name.
    std::string Argument(const std::string& name) const;
};

struct TCommandRun {
    // The calls kept whole; later ones are only counted.
    static constexpr std::size_t kKeptCalls = 32;

    std::string command; // the handler's name, "btnEncryptClick"
    std::vector<TRunCall> calls;
    std::size_t callCount = 0;
    std::optional<TRunCall> firstFailure;

    void Add(const platform::TCallRecord& record);
    // How many calls of the function the run made, and how many of them succeeded.
    std::size_t Count(const std::string& function) const;
    std::size_t Succeeded(const std::string& function) const;
    // How many of its successful calls passed bytes in (a decryption's blocks, not its empty
    // final call).
    std::size_t SucceededWithData(const std::string& function) const;

private:
    struct TTally {
        std::string function;
        std::size_t calls = 0, succeeded = 0, succeededWithData = 0;
    };
    std::vector<TTally> fTallies;
};
