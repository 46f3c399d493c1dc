// What the Hash page really hashes, for the Bytes page: the Windows-1252 bytes of a box's text
// as the program converts them, the characters that had no byte and became "?", the line
// structure, and a shell command that hashes the same bytes with OpenSSL.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace inspector {

// A character of the text that Windows-1252 cannot hold, and the "?" byte it became.
struct TReplacedChar {
    std::size_t byteOffset = 0;
    char32_t character = 0;
};

struct THashedBytes {
    std::string bytes; // exactly what the Hash command hashes
    std::vector<TReplacedChar> replaced;
    std::size_t lineBreaks = 0; // CR LF pairs
    bool endsWithLineBreak = false;
};

// The bytes of the text as the Hash command gets them (platform/gui's conversion), with the
// replaced characters found by walking the text beside them.
THashedBytes HashedBytesOf(const QString& text);

// The longest command line Windows runs (32,767 characters), which is also the most a line box
// holds; Linux takes four times as much in one argument.
inline constexpr std::size_t kCommandLineLimit = 32767;

// A command for a POSIX shell that prints the digest of exactly these bytes:
// printf '...' | openssl md5 (or sha1). Every byte outside printable ASCII is written as an
// octal escape, "%" and "\" are doubled and "'" leaves the quotes; "" when the command would
// be longer than maxLength characters.
std::string ShellDigestCommand(const std::string& bytes, bool sha1,
                               std::size_t maxLength = kCommandLineLimit);

} // namespace inspector
