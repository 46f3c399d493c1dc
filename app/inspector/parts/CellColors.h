// Colours for the Inspector's cells that stay readable in a light and a dark palette, computed to
// WCAG's contrast ratios against the palette the widget has: pure functions of colours, so that
// tests check them without a window.
#pragma once

#include <QColor>

class QPalette;

namespace inspector {

// WCAG's contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);
// wanted, or the nearest shade of it (towards black or white, whichever the background allows)
// with at least this contrast ratio against background.
QColor ReadableOn(const QColor& wanted, const QColor& background, double ratio);

// The colours of cells that stand out in a text view: a background at least 3:1 against the
// view's (WCAG 1.4.11), with text on it at least 3:1 (a highlight) or 4.5:1 (a mark).
struct TCellColors {
    QColor background;
    QColor text;
};
// The palette's selection colours, shaded where the palette's own fall short.
TCellColors HighlightColors(const QPalette& palette);
// An amber mark (no palette role means "look here"), shaded for the palette's base.
TCellColors MarkColors(const QPalette& palette);
// The text colour of a failed call or check: a red, shaded to 4.5:1 against the palette's base.
QColor FailureColor(const QPalette& palette);

} // namespace inspector
