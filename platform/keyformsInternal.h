// What the system-neutral key forms (keyforms.cpp) take from the system's own encoders.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// Padded Base64 of the bytes on one line.
std::string Base64Line(std::span<const std::uint8_t> bytes);

} // namespace platform
