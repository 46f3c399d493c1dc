// The hex dump the Inspector's pages show bytes in: 16 bytes a line, an offset, the bytes in hex
// and a text column, with the position of every byte's cells so that a page can highlight them,
// and the byte at a position so that a click can pick one.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The layout of a dump line: the offset in 8 hex digits and 2 spaces, 16 hex cells of 3
// characters with one more space between the two groups of 8, a space, then 16 text cells.
inline constexpr int kDumpBytesPerLine = 16;
inline constexpr int kDumpHexStart = 8 + 2;
inline constexpr int kDumpHexCell = 3;
inline constexpr int kDumpTextStart = kDumpHexStart + kDumpBytesPerLine * kDumpHexCell + 1 + 1;
inline constexpr int HexDumpLineLength = kDumpTextStart + kDumpBytesPerLine;

// Long texts are dumped only this far; a page says how much there is.
inline constexpr std::size_t kDumpLimit = 4096;

// Where byte index's two hex digits and its text cell stand in HexDump's text, in characters
// from its start (a line is HexDumpLineLength characters and its LF).
struct TDumpCells {
    int hex = 0;
    int text = 0;
};
TDumpCells HexDumpCells(std::size_t index);

// The inverse of HexDumpCells: the byte whose hex or text cell holds the character at position
// of a dump of dumped bytes; nullopt for the offsets, the gaps and positions past the bytes.
std::optional<std::size_t> HexDumpByteAt(int position, std::size_t dumped);

// The character the Windows-1252 column shows for a byte: CR as "←", LF as "↓", tab as "→",
// other controls as "·", the rest as the code page's character.
QChar VisibleAnsiChar(std::uint8_t byte);

} // namespace inspector
