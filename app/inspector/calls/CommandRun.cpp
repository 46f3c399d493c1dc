/*
 * Sums up a run of calls without storing them all. Add counts every record in a per-function
 * tally, which Count, Succeeded and SucceededWithData later look up by name, but copies only the
 * early records whole. The counts therefore stay exact after the list of calls is full.
 */
#include "app/inspector/calls/CommandRun.h"

#include <algorithm>

std::string TRunCall::Argument(const std::string& name) const {
    const auto it = std::find_if(arguments.begin(), arguments.end(),
                                 [&](const platform::TCallArgument& a) { return a.name == name; });
    return it != arguments.end() ? it->value : std::string();
}

void TCommandRun::Add(const platform::TCallRecord& record) {
    ++callCount;
    auto tally = std::find_if(fTallies.begin(), fTallies.end(),
                              [&](const TTally& t) { return t.function == record.function; });
    if (tally == fTallies.end())
        tally = fTallies.insert(fTallies.end(), TTally{record.function});
    ++tally->calls;
    if (record.succeeded)
        ++tally->succeeded;
    if (record.succeeded && record.dataIn.length > 0)
        ++tally->succeededWithData;
    const bool keep = calls.size() < kKeptCalls;
    // A failure past the kept calls still goes through if it is the first: with 32 successes kept,
    // a failing 40th call lands in firstFailure alone.
    if (!keep && (record.succeeded || firstFailure))
        return;
    TRunCall call{record.function,  record.succeeded,     record.error,         record.raised,
                  record.arguments, record.dataIn.length, record.dataOut.length};
    // Copied before the move below, which would leave nothing to copy.
    if (!record.succeeded && !firstFailure)
        firstFailure = call;
    if (keep)
        calls.push_back(std::move(call));
}

std::size_t TCommandRun::Count(const std::string& function) const {
    const auto it = std::find_if(fTallies.begin(), fTallies.end(),
                                 [&](const TTally& t) { return t.function == function; });
    return it != fTallies.end() ? it->calls : 0;
}

std::size_t TCommandRun::Succeeded(const std::string& function) const {
    const auto it = std::find_if(fTallies.begin(), fTallies.end(),
                                 [&](const TTally& t) { return t.function == function; });
    return it != fTallies.end() ? it->succeeded : 0;
}

// Two blocks and an empty final call, all successful, give 3 from Succeeded and 2 here.
std::size_t TCommandRun::SucceededWithData(const std::string& function) const {
    const auto it = std::find_if(fTallies.begin(), fTallies.end(),
                                 [&](const TTally& t) { return t.function == function; });
    return it != fTallies.end() ? it->succeededWithData : 0;
}
