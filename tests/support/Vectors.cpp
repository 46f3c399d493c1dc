#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

std::string DataPath(const std::string& name) {
    return std::string(ORMALIN_TEST_DATA) + "/" + name;
}

std::vector<VectorRow> LoadVectors(const std::string& name) {
    std::vector<VectorRow> rows;
    std::ifstream in(DataPath(name));
    if (!in) {
        ADD_FAILURE() << "vector file missing: " << DataPath(name);
        return rows;
    }
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        auto first = text.find_first_not_of(" \t");
        if (first == std::string::npos || text[first] == '#')
            continue;
        VectorRow row{name, line, {}};
        std::istringstream fields(text);
        std::string field;
        while (fields >> field)
            row.fields.push_back(field);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("odd hex length: " + hex);
    std::vector<std::uint8_t> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

std::string ToHex(const void* data, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

std::string ToHex(const std::vector<std::uint8_t>& bytes) {
    return ToHex(bytes.data(), bytes.size());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace testsupport
