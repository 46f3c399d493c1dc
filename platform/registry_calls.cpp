// The registry component's reads as the program makes them: each reports its call to the call
// observer (key and value names, the result, the bytes read) and then does the read. A key or
// value that is not there is reported as the platform's registry calls report it,
// ERROR_FILE_NOT_FOUND; a read that raises is reported with the exception's message.
#include "platform/observerInternal.h"
#include "platform/registry.h"
#include "platform/win32.h"

#include <exception>
#include <string>
#include <utility>

namespace {

using platform::detail::CallsWatched;
using platform::detail::Decimal;
using platform::detail::Hex32;
using platform::detail::TCallReport;
using platform::detail::TextOrNull;

#ifdef _WIN32
// The system's root keys are pointer-sized handles of fixed values.
const char* RootKeyName(HKEY root) {
    static const std::pair<HKEY, const char*> kRoots[] = {
        {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
        {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
        {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
        {HKEY_USERS, "HKEY_USERS"},
        {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"}};
    for (const auto& [key, name] : kRoots)
        if (key == root)
            return name;
    return nullptr;
}

std::string RootName(HKEY root) {
    const char* name = RootKeyName(root);
    return name != nullptr ? std::string(name)
                           : platform::HandleHex(reinterpret_cast<std::uintptr_t>(root));
}
#else
std::string RootName(HKEY root) {
    const char* name = RootKeyName(root);
    return name != nullptr ? std::string(name) : Hex32(root);
}
#endif

std::string Quoted(const std::string& text) {
    return TextOrNull(text.c_str());
}

// Runs the read, finishing the report as it ends: succeeded(result) says whether it found what
// it was asked for; an exception is recorded and goes on.
template <class Read, class Succeeded>
auto Reported(TCallReport& report, Read&& read, Succeeded&& succeeded) {
    try {
        auto result = read();
        const bool ok = succeeded(result);
        report.Finish(ok, ok ? 0u : ERROR_FILE_NOT_FOUND);
        return result;
    } catch (const std::exception& error) {
        report.Raised(error.what());
        report.Finish(false, 0u);
        throw;
    }
}

} // namespace

#ifndef _WIN32
std::unique_ptr<THiveFile> TRegistry::OpenHive(const std::string& hivePath) {
    if (!CallsWatched())
        return hivePath.empty() ? nullptr : THiveFile::Open(hivePath);
    TCallReport report("TRegistry.Create");
    report.Argument("HivePath", Quoted(hivePath));
    // No file (or no place for one) is an empty registry.
    return Reported(
        report, [&] { return hivePath.empty() ? nullptr : THiveFile::Open(hivePath); },
        [](const std::unique_ptr<THiveFile>& file) { return file != nullptr; });
}
#endif

bool TRegistry::KeyExists(const std::string& key) const {
    if (!CallsWatched())
        return DoKeyExists(key);
    TCallReport report("TRegistry.KeyExists");
    report.Argument("RootKey", RootName(fRootKey));
    report.Argument("Key", Quoted(key));
    return Reported(
        report, [&] { return DoKeyExists(key); }, [](bool found) { return found; });
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    if (!CallsWatched())
        return DoOpenKeyReadOnly(key);
    TCallReport report("TRegistry.OpenKeyReadOnly");
    report.Argument("RootKey", RootName(fRootKey));
    report.Argument("Key", Quoted(key));
    return Reported(
        report, [&] { return DoOpenKeyReadOnly(key); }, [](bool opened) { return opened; });
}

bool TRegistry::ValueExists(const std::string& name) const {
    if (!CallsWatched())
        return DoValueExists(name);
    TCallReport report("TRegistry.ValueExists");
    report.Argument("CurrentPath", Quoted(fCurrentPath));
    report.Argument("Name", Quoted(name));
    return Reported(
        report, [&] { return DoValueExists(name); }, [](bool found) { return found; });
}

int TRegistry::GetDataSize(const std::string& name) const {
    if (!CallsWatched())
        return DoGetDataSize(name);
    TCallReport report("TRegistry.GetDataSize");
    report.Argument("CurrentPath", Quoted(fCurrentPath));
    report.Argument("Name", Quoted(name));
    return Reported(
        report,
        [&] {
            const int size = DoGetDataSize(name);
            if (size >= 0) {
                const auto length = static_cast<std::uint32_t>(size);
                report.LengthOut(&length);
            }
            return size;
        },
        [](int size) { return size >= 0; });
}

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int bufSize) const {
    if (!CallsWatched())
        return DoReadBinaryData(name, buffer, bufSize);
    TCallReport report("TRegistry.ReadBinaryData");
    report.Argument("CurrentPath", Quoted(fCurrentPath));
    report.Argument("Name", Quoted(name));
    report.Argument("BufSize", bufSize < 0 ? std::to_string(bufSize)
                                           : Decimal(static_cast<std::uint64_t>(bufSize)));
    if (bufSize >= 0) {
        const auto length = static_cast<std::uint32_t>(bufSize);
        report.LengthIn(&length);
    }
    // 0 bytes read is also what a missing value gives.
    const bool found = DoValueExists(name);
    return Reported(
        report,
        [&] {
            const int read = DoReadBinaryData(name, buffer, bufSize);
            const auto length = static_cast<std::uint32_t>(read);
            report.LengthOut(&length);
            if (read > 0)
                report.DataOut(buffer, static_cast<std::size_t>(read));
            return read;
        },
        [found](int) { return found; });
}
