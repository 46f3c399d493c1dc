// The registry as the program sees it: a read-only registry component over a hive file, and
// where the hive files live.
#pragma once

#include "platform/registry_format.h"

#include <string>

// The registry component. Each instance reads the active hive once, when it is created: the file
// named by ORMALIN_REGISTRY_HIVE when that is set, else the default hive; a missing file is an
// empty registry. Keys open for reading only; nothing is ever written through it.
//
// Key names with a leading "\" start at RootKey, others at the open key (RootKey when none is
// open), as the platform's component treats them.
class TRegistry {
public:
    TRegistry();
    // Reads the given hive file instead of the active one.
    explicit TRegistry(const std::string& hivePath);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Changing it closes the open key.
    HKEY RootKey() const { return fRootKey; }
    void SetRootKey(HKEY root);

    bool KeyExists(const std::string& key) const;
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    // Path of the open key below the root, without a leading "\"; "" when none is open.
    std::string CurrentPath() const { return fCurrentPath; }

    // Value operations act on the open key.
    bool ValueExists(const std::string& name) const;
    // Size of the value's data in bytes, or -1 when there is no such value.
    int GetDataSize(const std::string& name) const;
    // Copies a binary (or untyped) value into buffer and returns its size; 0 when the value is
    // missing. A string or integer value, or one larger than bufSize, raises
    // ERegistryException naming the value.
    int ReadBinaryData(const std::string& name, void* buffer, int bufSize) const;

private:
    std::string Resolve(const std::string& key) const;
    const THive::TValue* Find(const std::string& name) const;

    THive fHive;
    HKEY fRootKey = HKEY_CURRENT_USER;
    bool fKeyOpen = false;
    std::string fCurrentPath;
};

// Where the registry lives: $XDG_STATE_HOME/ormalin-demo/registry.reg, else
// ~/.local/state/ormalin-demo/registry.reg; "" when neither variable gives an absolute folder.
std::string DefaultHivePath();
// The hive the component reads: ORMALIN_REGISTRY_HIVE when set and not empty, else the default.
std::string ActiveHivePath();

// The bytes of a hive file; "" when there is none. A file that is not a regular file, cannot be
// read or is larger than a hive can be raises ERegistryException naming the file.
std::string ReadHiveFile(const std::string& path);
