// The wipe of platform/bytes.h, kept out of line so that it is never inlined away.
#include "platform/bytes.h"

#include <atomic>

namespace platform {

void SecureWipe(void* p, std::size_t size) noexcept {
    auto* bytes = static_cast<volatile unsigned char*>(p);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

} // namespace platform
