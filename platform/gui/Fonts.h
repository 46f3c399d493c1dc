// The window's font. The layout was made for Tahoma 8 pt; Debian's fonts-wine ships a Tahoma with
// the same metrics where fontconfig does not look, so it is loaded from there when present. Without
// it a sans-serif stand-in is narrowed to Tahoma's letter widths, so that the captions and the
// 76-character Base64 lines still fit their controls.
#pragma once

#include <QFont>

// Begins the font set-up (fontconfig reading its configuration and caches, which it does on first
// use) on a worker, so that it overlaps the start of Qt. Call before the QApplication exists.
void BeginFontSetUp();

// Tahoma 8 pt when it is installed or loadable, else the narrowed stand-in. Waits for the font
// set-up begun by BeginFontSetUp.
QFont DesignFont();

// The font narrowed (never widened) so that its Base64 letters are on average as wide as
// Tahoma's at the same size.
QFont NarrowedToTahoma(QFont font);
