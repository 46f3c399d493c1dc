// Common ground of the CryptoAPI wrapper objects: their base class, the one exception type for
// failed CryptoAPI calls, and the helpers that move byte buffers to and from Base64 text.
#pragma once

#include "platform/rtl.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Groups the wrapper objects. Each owns one CryptoAPI handle that others refer to by address,
// so wrappers are neither copied nor moved.
class TCryptoWrapper {
public:
    TCryptoWrapper(const TCryptoWrapper&) = delete;
    TCryptoWrapper& operator=(const TCryptoWrapper&) = delete;
    virtual ~TCryptoWrapper() = default;

protected:
    TCryptoWrapper() = default;
};

// A failed CryptoAPI call. Message is the code's symbolic name ("NTE_BAD_KEY"), Description
// its English text; both come from OrmalinErrors.
class ECryptoException : public Exception {
public:
    explicit ECryptoException(std::int32_t code);

    // Raises an ECryptoException for the thread's last error. Call it straight after the failed
    // call: the last error is read before anything else can overwrite it.
    [[noreturn]] static void RaiseCryptoError();

    std::int32_t ErrorCode;
    std::string Description;
};

// The first count bytes of buffer as Base64 text (RFC 4648 alphabet, "=" padding), with CR LF
// after every 76 characters counted over the whole text, a last full line included. A count of
// 0 or less gives the empty text.
std::string BytesToBase64(const void* buffer, std::int32_t count);

// Decodes Base64 text into the start of buffer and returns the number of bytes written.
// Every character other than the 64 of the alphabet and "=" is skipped wherever it stands; the
// rest is read four characters a group, and a group ending in "=" or "==" gives two or one
// bytes, after which reading goes on (so joined texts decode to their bytes joined).
// A trailing group of two or three characters, as left by writers that drop the padding, is
// read as if padded with "="; a single trailing character carries no whole byte and is
// ignored. When the text would decode to more bytes than buffer holds, nothing is written and
// the result is -1. Bytes past the returned count are never touched.
std::int32_t Base64ToBytes(std::string_view text, std::span<std::uint8_t> buffer);

// The same decoding, into a buffer of the size the text needs.
std::vector<std::uint8_t> Base64ToBytes(std::string_view text);
