#include "platform/registry_seed.h"

#include "platform/registry.h"

#include <openssl/rand.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kSeedKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\RNG";
constexpr std::string_view kSeedName = "Seed";
constexpr std::size_t kSeedSize = 80;
// The platform renews its seed from time to time; once a day keeps starts on the same day alike.
constexpr auto kSeedLifetime = std::chrono::hours(24);

bool MakeFolders(const std::string& dir) {
    std::size_t pos = 1;
    for (;;) {
        pos = dir.find('/', pos);
        const std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (pos == std::string::npos)
            break;
        ++pos;
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Temp file beside the hive, then rename over it: readers see the old file or the new one,
// never a part of either.
bool ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    const std::string dir = path.substr(0, slash);
    if (!MakeFolders(dir))
        return false;
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

} // namespace

bool KeepRegistrySeed() noexcept {
    try {
        if (const char* named = std::getenv("ORMALIN_REGISTRY_HIVE"); named && named[0] != '\0')
            return false;
        const std::string path = DefaultHivePath();
        if (path.empty())
            return false;
        THive hive = THive::Parse(ReadHiveFile(path));

        struct stat st {};
        const bool exists = ::stat(path.c_str(), &st) == 0;
        const THive::TValue* seed = hive.FindValue(kSeedKey, kSeedName);
        if (exists && seed && seed->Data.size() == kSeedSize && ReadableAsBinary(seed->Type)) {
            const auto written = std::chrono::system_clock::from_time_t(st.st_mtime);
            const auto age = std::chrono::system_clock::now() - written;
            // A date far ahead (a clock set back) counts as stale too, or it would never renew.
            if (age < kSeedLifetime && age > -kSeedLifetime)
                return false;
        }

        std::vector<std::uint8_t> fresh(kSeedSize);
        if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1)
            return false;
        hive.SetValue(kSeedKey, kSeedName, REG_BINARY, std::move(fresh));
        const mode_t mode = exists ? (st.st_mode & 0777) : 0600;
        return ReplaceFile(path, hive.Serialize(), mode);
    } catch (...) {
        // A damaged or unreadable hive is left for the user to see through the reader's errors.
        return false;
    }
}
