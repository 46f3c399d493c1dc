// The hex dump the Inspector's pages show bytes in: 16 bytes a line, an offset, the bytes in hex
// and a text column, with the position of every byte's cells so that a page can highlight them.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>

namespace inspector {

enum class TTextColumn {
    Ascii,       // printable ASCII as itself, every other byte as "."
    Windows1252, // each byte as its Windows-1252 character; CR, LF, tab and other controls shown
};

// Lines of "OOOOOOOO  XX XX .. XX  XX .. XX  text", LF-separated, without a final LF. At most
// limit bytes are dumped; the caller says how many there were.
QString HexDump(std::span<const std::uint8_t> bytes, TTextColumn column,
                std::size_t limit = SIZE_MAX);

// Where byte index's two hex digits and its text cell stand in HexDump's text, in characters
// from its start (a line is HexDumpLineLength characters and its LF).
struct TDumpCells {
    int hex = 0;
    int text = 0;
};
TDumpCells HexDumpCells(std::size_t index);
inline constexpr int HexDumpLineLength = 10 + 16 * 3 + 1 + 1 + 16;

// The character the Windows-1252 column shows for a byte: CR as "␍", LF as "␊", tab as "␉",
// other controls as "·", the rest as the code page's character.
QChar VisibleAnsiChar(std::uint8_t byte);

} // namespace inspector
