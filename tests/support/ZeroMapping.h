// A read-only run of zero bytes of any length that costs next to no memory, for texts past the
// 32-bit sizes: pages of an anonymous mapping that are only read all share the kernel's zero page.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace testsupport {

class TZeroMapping {
public:
#ifdef _WIN32
    // Committed pages read as zero and take memory only once written.
    explicit TZeroMapping(std::size_t size) : fSize(size) {
        fData = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
        if (!fData)
            throw std::runtime_error("cannot map the zero bytes");
    }
    ~TZeroMapping() {
        VirtualFree(fData, 0, MEM_RELEASE);
    }
#else
    explicit TZeroMapping(std::size_t size) : fSize(size) {
        fData =
            ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (fData == MAP_FAILED)
            throw std::runtime_error("cannot map the zero bytes");
    }
    ~TZeroMapping() {
        ::munmap(fData, fSize);
    }
#endif
    TZeroMapping(const TZeroMapping&) = delete;
    TZeroMapping& operator=(const TZeroMapping&) = delete;

    std::string_view View() const {
        return {static_cast<const char*>(fData), fSize};
    }

private:
    void* fData = nullptr;
    std::size_t fSize = 0;
};

} // namespace testsupport
