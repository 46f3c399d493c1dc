// The selections of a hex dump (HexDump) in a text view: bytes highlighted and marked in both
// their cells, scrolled into view without moving the user's cursor, and the byte a click picks.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

class QPlainTextEdit;

namespace inspector {

// The selections of a hex dump (HexDump) in view: bytes [first, first + count) highlighted in
// HighlightColors and the marked bytes in MarkColors, both readable in a light and a dark palette;
// each in its hex and its text cell. Only the first
// dumped bytes are in the view. The highlighted bytes, else the first marked one, are scrolled
// into view.
// Scrolling moves only the view's scroll bar, never its text cursor, so that a selection the
// user made survives.
void ShowByteSelections(QPlainTextEdit& view, std::size_t dumped, std::size_t first,
                        std::size_t count, const std::vector<std::size_t>& marked = {});

// Calls picked with the byte a click (a press and release with no text selected) lands on, in
// a hex dump (HexDump) of dumped() bytes shown in view; a click off the bytes picks nothing.
void PicksBytes(QPlainTextEdit& view, std::function<std::size_t()> dumped,
                std::function<void(std::size_t)> picked);

} // namespace inspector
