// The registry component on Windows: the same tests and reads as over a hive file, answered by
// the system's registry (RegOpenKeyExA and RegQueryValueExA), keys opened for reading only. The
// public reads report themselves to the call observer (registry_calls.cpp) and make these.
#include "platform/registry.h"

namespace {

// The types a binary read takes: everything but text and numbers, as over a hive file.
bool ReadableAsBinary(DWORD type) {
    return type != REG_SZ && type != REG_EXPAND_SZ && type != REG_DWORD;
}

} // namespace

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() {
    CloseKey();
}

void TRegistry::SetRootKey(HKEY root) {
    CloseKey();
    fRootKey = root;
}

// The key's path below the root, as RegOpenKeyExA takes it.
std::string TRegistry::Resolve(const std::string& key) const {
    if (!key.empty() && key.front() == '\\')
        return key.substr(1);
    if (fKeyOpen && !fCurrentPath.empty())
        return key.empty() ? fCurrentPath : fCurrentPath + '\\' + key;
    return key;
}

bool TRegistry::DoKeyExists(const std::string& key) const {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(fRootKey, Resolve(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

bool TRegistry::DoOpenKeyReadOnly(const std::string& key) {
    const std::string path = Resolve(key);
    HKEY handle = nullptr;
    if (RegOpenKeyExA(fRootKey, path.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    CloseKey();
    fOpenKey = handle;
    fKeyOpen = true;
    fCurrentPath = path;
    return true;
}

void TRegistry::CloseKey() {
    if (fOpenKey)
        RegCloseKey(fOpenKey);
    fOpenKey = nullptr;
    fKeyOpen = false;
    fCurrentPath.clear();
}

bool TRegistry::DoValueExists(const std::string& name) const {
    return DoGetDataSize(name) >= 0;
}

int TRegistry::DoGetDataSize(const std::string& name) const {
    DWORD size = 0;
    if (!fOpenKey ||
        RegQueryValueExA(fOpenKey, name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return -1;
    return static_cast<int>(size);
}

int TRegistry::DoReadBinaryData(const std::string& name, void* buffer, int bufSize) const {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (!fOpenKey ||
        RegQueryValueExA(fOpenKey, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return 0;
    if (!ReadableAsBinary(type) || bufSize < 0 || size > static_cast<DWORD>(bufSize) ||
        (size > 0 && !buffer))
        throw ERegistryException("Invalid data type for '" + name + "'");
    if (size > 0 && RegQueryValueExA(fOpenKey, name.c_str(), nullptr, &type,
                                     static_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return 0;
    return static_cast<int>(size);
}
