// What the three parts of the registry export format share: the reader (registry_reader.cpp:
// decoding, lines and the parser), the hive (registry_hive.cpp: keys and values in memory, and a
// single key followed through a file) and the writer (registry_writer.cpp: the text of values and
// of whole hives). Internal to the platform library.
#pragma once

#ifndef ORMALIN_PLATFORM_INTERNAL
#error "platform/internal/ headers belong to the platform library alone"
#endif

#include "platform/registry_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace registry_format_detail {

inline constexpr std::string_view kHeaderV5 = "Windows Registry Editor Version 5.00";

// A name folded for comparison: ASCII letters in lower case, as the registry compares names.
std::string Fold(std::string_view s);

// The key path in its canonical form (the root's full name, single backslashes, none at the
// ends); none for a path that names no key.
std::optional<std::string> CanonicalPath(std::string_view path);

// What the lines of a hive do, in file order. Paths are canonical.
class THiveSink {
public:
    virtual ~THiveSink() = default;
    // A key line; returns whether the values that follow are wanted (others are only checked).
    virtual bool OnKey(const std::string& path) = 0;
    virtual void OnDeleteKey(const std::string& path) = 0;
    virtual void OnValue(const std::string& keyPath, const std::string& name, std::uint32_t type,
                         std::vector<std::uint8_t> data, THiveKey::TSpan span) = 0;
    virtual void OnDeleteValue(const std::string& keyPath, const std::string& name) = 0;
};

// Reads the source's lines into sink, in file order, and answers the file's form: its encoding,
// whether it held any line, and whether its first line ended in CR LF. Raises EHiveDamaged for a
// source that cannot be read or parsed.
THiveForm ReadHiveLines(const THiveSource& source, THiveSink& sink);

} // namespace registry_format_detail
