#include "app/inspector/hash/HashedBytes.h"

#include "platform/gui/AnsiText.h"

namespace inspector {

namespace {

bool IsLineBreak(char16_t c) {
    return c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029;
}

THashedBytes Finish(THashedBytes& result) {
    const std::string& bytes = result.bytes;
    result.endsWithLineBreak = bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0;
    return std::move(result);
}

} // namespace

THashedBytes HashedBytesOf(const QString& text) {
    THashedBytes result;
    result.bytes = ToAnsi(text);
    const std::string& bytes = result.bytes;
    // Every line break became CR LF, and a CR byte comes from nothing else.
    for (std::size_t at = bytes.find('\r'); at != std::string::npos; at = bytes.find('\r', at + 2))
        ++result.lineBreaks;
    // Only a "?" byte can stand for a replaced character; the walk keeps the text's position in
    // step with the bytes the conversion wrote for it (a line break gives two, a surrogate pair
    // one). Most texts have no "?" at all and need no walk.
    if (bytes.find('?') == std::string::npos)
        return Finish(result);
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    const auto size = static_cast<std::size_t>(text.size());
    std::size_t o = 0;
    std::vector<TReplacedChar> replaced;
    for (std::size_t i = 0; i < size && o < bytes.size();) {
        const char16_t c = units[i];
        if (IsLineBreak(c)) {
            i += (c == u'\r' && i + 1 < size && units[i + 1] == u'\n') ? 2 : 1;
            o += 2;
            continue;
        }
        char32_t character = c;
        std::size_t used = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            character = 0x10000 + ((c - 0xD800u) << 10) + (units[i + 1] - 0xDC00u);
            used = 2;
        }
        if (bytes[o] == '?' && c != u'?')
            replaced.push_back({o, character});
        i += used;
        ++o;
    }
    // Should the walk and the conversion ever disagree, no mark is better than a wrong one.
    if (o == bytes.size())
        result.replaced = std::move(replaced);
    return Finish(result);
}

std::string ShellDigestCommand(const std::string& bytes, bool sha1, std::size_t maxLength) {
    // Every byte takes a character at least: a longer text is not worth writing out.
    if (bytes.size() > maxLength)
        return {};
    std::string command = "printf '";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\r') {
            command += "\\r";
        } else if (b == '\n') {
            command += "\\n";
        } else if (b == '\\') {
            command += "\\\\";
        } else if (b == '%') {
            command += "%%";
        } else if (b == '\'') {
            // The quote ends, an escaped quote, and the quote starts again.
            command += "'\\''";
        } else if (b < 0x20 || b >= 0x7F || (i == 0 && b == '-')) {
            // A leading "-" would be read as an option.
            static constexpr char kOctal[] = "01234567";
            command += '\\';
            command += kOctal[(b >> 6) & 7];
            command += kOctal[(b >> 3) & 7];
            command += kOctal[b & 7];
        } else {
            command += static_cast<char>(b);
        }
    }
    command += sha1 ? "' | openssl sha1" : "' | openssl md5";
    if (command.size() > maxLength)
        return {};
    return command;
}

} // namespace inspector
