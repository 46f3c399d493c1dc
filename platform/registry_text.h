// The Unicode codecs of hive files: strict UTF-8 and UTF-16LE decoding that names the line at
// fault, and the encoders the hive writer uses. A damaged file is refused rather than guessed at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace registry_text {

void AppendUtf8(std::string& out, char32_t cp);
std::string ToUtf8(std::u32string_view s);
// One code point as one or two UTF-16 units, least significant byte first.
void AppendUtf16Le(std::vector<std::uint8_t>& out, char32_t cp);

// The code points of the text, or ERegistryException ("Registry hive line N: invalid UTF-8").
std::u32string DecodeUtf8(std::string_view bytes);
// The code points of UTF-16LE units (no byte-order mark); ERegistryException as above.
std::u32string DecodeUtf16Le(std::string_view bytes);
// UTF-8 text as UTF-16LE behind its byte-order mark.
std::string EncodeUtf16Le(std::string_view utf8);

// Raises the hive reader's error for a line: "Registry hive line N: <what>".
[[noreturn]] void Fail(int line, const std::string& what);

} // namespace registry_text
