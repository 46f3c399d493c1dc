// Known-answer vector files for the tests: whitespace-separated fields a line, "#" starts a
// comment line, blank lines are skipped. Each row keeps its line number for failure messages.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

struct VectorRow {
    std::string file;
    int line = 0;
    std::vector<std::string> fields;
};

// Reads ORMALIN_TEST_DATA/<name>; fails the calling test (and returns nothing) when it is missing.
std::vector<VectorRow> LoadVectors(const std::string& name);

// Full path of a file in the test data folder.
std::string DataPath(const std::string& name);

// Hex text (either case, no separators) to bytes and bytes to uppercase hex.
std::vector<std::uint8_t> FromHex(const std::string& hex);
std::string ToHex(const std::vector<std::uint8_t>& bytes);
std::string ToHex(const void* data, std::size_t size);

// Whole file as bytes.
std::string ReadFile(const std::string& path);

inline std::ostream& operator<<(std::ostream& os, const VectorRow& row) {
    return os << row.file << ":" << row.line;
}

} // namespace testsupport
