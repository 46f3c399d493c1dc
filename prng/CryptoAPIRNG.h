// The CryptoAPI random-number seed that the platform keeps in the registry: reading its 80
// bytes and showing them as hexadecimal text. The seed is only ever read here.
#pragma once

#include "platform/rtl.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Raised when the seed's key or value cannot be found or opened; carries only its message.
class ECryptoAPI : public Exception {
public:
    using Exception::Exception;
};

inline constexpr std::size_t RegistrySeedSize = 80;

// Fills buffer (RegistrySeedSize bytes) with the value "Seed" of
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Cryptography\RNG, read anew on every call. A missing
// key or value raises ECryptoAPI; a value of any other size fails an assertion before anything
// is written to buffer; a string-typed value raises the registry component's read error.
void ReadRegistrySeed(std::uint8_t* buffer);

// The seed as 160 uppercase hexadecimal digits, in stored byte order.
std::string RegistrySeedHex();
