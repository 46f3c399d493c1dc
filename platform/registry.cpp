#include "platform/registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A hive is a small text file; anything larger is not one of ours and is refused unread.
constexpr std::size_t kMaxHiveSize = 16u << 20;

} // namespace

std::string ReadHiveFile(const std::string& path) {
    auto failure = [&path](int err) {
        return ERegistryException("Cannot read the registry hive \"" + path +
                                  "\": " + std::strerror(err));
    };
    // Not blocking, so that a named pipe given as the hive is refused below instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return {}; // no hive yet: an empty registry
        throw failure(errno);
    }
    std::string bytes;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = EISDIR;
    } else {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                err = errno;
                break;
            }
            if (n == 0)
                break;
            if (bytes.size() + static_cast<std::size_t>(n) > kMaxHiveSize) {
                err = EFBIG;
                break;
            }
            bytes.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (err != 0)
        throw failure(err);
    return bytes;
}

// ---- TRegistry ----

TRegistry::TRegistry() : TRegistry(ActiveHivePath()) {}

TRegistry::TRegistry(const std::string& hivePath)
    : fHive(hivePath.empty() ? THive() : THive::Parse(ReadHiveFile(hivePath))) {}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(HKEY root) {
    CloseKey();
    fRootKey = root;
}

std::string TRegistry::Resolve(const std::string& key) const {
    const char* root = RootKeyName(fRootKey);
    if (!root)
        return {};
    std::string path = root;
    if (!key.empty() && key.front() == '\\') {
        path += key;
    } else {
        if (fKeyOpen && !fCurrentPath.empty())
            path += '\\' + fCurrentPath;
        if (!key.empty())
            path += '\\' + key;
    }
    return path;
}

bool TRegistry::KeyExists(const std::string& key) const {
    const std::string path = Resolve(key);
    return !path.empty() && fHive.ExistingKeyPath(path).has_value();
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    const std::string path = Resolve(key);
    const auto found = path.empty() ? std::nullopt : fHive.ExistingKeyPath(path);
    if (!found)
        return false;
    const std::size_t cut = found->find('\\');
    fCurrentPath = cut == std::string::npos ? std::string() : found->substr(cut + 1);
    fKeyOpen = true;
    return true;
}

void TRegistry::CloseKey() {
    fKeyOpen = false;
    fCurrentPath.clear();
}

const THive::TValue* TRegistry::Find(const std::string& name) const {
    return fKeyOpen ? fHive.FindValue(Resolve({}), name) : nullptr;
}

bool TRegistry::ValueExists(const std::string& name) const {
    return Find(name) != nullptr;
}

int TRegistry::GetDataSize(const std::string& name) const {
    const THive::TValue* v = Find(name);
    return v ? static_cast<int>(v->Data.size()) : -1;
}

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int bufSize) const {
    const THive::TValue* v = Find(name);
    if (!v)
        return 0;
    const auto size = static_cast<int>(v->Data.size());
    if (!ReadableAsBinary(v->Type) || size > bufSize || (size > 0 && !buffer))
        throw ERegistryException("Invalid data type for '" + name + "'");
    if (size > 0)
        std::memcpy(buffer, v->Data.data(), v->Data.size());
    return size;
}

// ---- Where the hive lives ----

std::string DefaultHivePath() {
    constexpr std::string_view tail = "/ormalin-demo/registry.reg";
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::string(state) + std::string(tail);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/state" + std::string(tail);
    return {};
}

std::string ActiveHivePath() {
    if (const char* named = std::getenv("ORMALIN_REGISTRY_HIVE"); named && named[0] != '\0')
        return named;
    return DefaultHivePath();
}
