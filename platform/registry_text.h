// The Unicode codecs of hive files: strict UTF-8 and UTF-16LE decoding that names the line at
// fault, and the encoders the hive writer uses. A damaged file is refused rather than guessed at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace registry_text {

void AppendUtf8(std::string& out, char32_t cp);
std::string ToUtf8(std::u32string_view s);
// One code point as one or two UTF-16 units, least significant byte first.
void AppendUtf16Le(std::vector<std::uint8_t>& out, char32_t cp);

// The length of the UTF-8 sequence that starts with lead (1 to 4), or 0 when none starts so.
std::size_t Utf8SequenceLength(std::uint8_t lead);
// The code point of a whole sequence of that length, or nullopt when it is not valid UTF-8 (a bad
// continuation byte, an overlong form, a surrogate or past U+10FFFF).
std::optional<char32_t> DecodeUtf8Sequence(const std::uint8_t* p, std::size_t length);

// The code points of the text, or ERegistryException ("Registry hive line N: invalid UTF-8").
std::u32string DecodeUtf8(std::string_view bytes);
// UTF-8 text as UTF-16LE behind its byte-order mark.
std::string EncodeUtf16Le(std::string_view utf8);

// Raises the hive reader's error for a line: "Registry hive line N: <what>".
[[noreturn]] void Fail(int line, const std::string& what);

} // namespace registry_text
