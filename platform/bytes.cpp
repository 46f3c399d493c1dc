// The wipe of platform/bytes.h, kept out of line so that it is never inlined away.
#include "platform/bytes.h"

#include <atomic>
#include <cstring>

namespace platform {

void SecureWipe(void* p, std::size_t size) noexcept {
    if (size == 0)
        return;
#if defined(__GNUC__) || defined(__clang__)
    // A plain memset, at memset's speed (the key generator wipes a few kilobytes a key); the empty
    // statement after it claims to read the memory, so the stores cannot be dropped as dead.
    std::memset(p, 0, size);
    asm volatile("" : : "r"(p) : "memory");
#else
    auto* bytes = static_cast<volatile unsigned char*>(p);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
#endif
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

} // namespace platform
