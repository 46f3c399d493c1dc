// Small pieces the Inspector's pages are built from: named widgets with accessible names, labels
// whose value reaches a screen reader, a read-only monospaced text view, a section that expands on
// demand, the highlight of bytes in a hex dump and the pick of a byte by a click, colours that
// stay readable in a light and a dark palette, and the deferred refresh of a page that works when
// it is shown.
//
// Every text a user sees is made by tr() of its page's class (each page is a Q_OBJECT), or
// of QObject for the pieces here, so that one translation run finds them all.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPalette;
class QScrollArea;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace inspector {

// Sets the objectName and the accessible name (and description, when given) of a widget.
template <class T>
T* Named(T* widget, const char* name, const QString& accessible, const QString& description = {}) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAccessibleName(accessible);
    if (!description.isEmpty())
        widget->setAccessibleDescription(description);
    return widget;
}

// Makes page a scrolling page and returns the widget its content goes in: a page never widens
// the Inspector beyond its size, whatever fonts the desktop has.
// The body is named for screen readers as the page is, unless given a name of its own.
QWidget* ScrollingBody(QScrollArea* page, const char* bodyName, const QString& accessible = {});

// A title line in bold, wrapping on narrow windows.
QLabel* MakeTitle(QWidget* parent, const char* name, const QString& bold, const QString& rest);

// Keeps a hex dump view wide enough for its 16-byte lines.
void FitHexDump(QPlainTextEdit* view);

// A read-only text view in the fixed-width font, reachable with Tab and selectable from the
// keyboard.
QPlainTextEdit* MakeTextView(QWidget* parent, const char* name, const QString& accessible,
                             int visibleLines);

// Names a label that shows a value: the caption (what the value is) becomes its accessible
// description, so that its accessible name stays the text it shows. A caption set as the name
// would hide the value from a screen reader.
QLabel* Captioned(QLabel* label, const char* name, const QString& caption);

// A label that shows a value (Captioned), whose text can be selected and copied from the keyboard.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption);

// Sets the label's text only when it differs, so that a value polled on every tick keeps the
// user's selection (and a screen reader hears no change) while it stays the same.
void ShowText(QLabel& label, const QString& text);

// A checkable arrow button that shows the content given to ExpandsTo while checked. Made before
// its content, so that Tab reaches the button first and the content after it.
QToolButton* MakeExpander(QWidget* parent, const char* name, const QString& caption);
// Hides content until the expander is checked.
void ExpandsTo(QToolButton* expander, QWidget* content);

// A "Copy" button that puts text() on the clipboard; its accessible name says what it copies.
// A page's main Copy button (one a page at most: what the page is for) answers Alt+C; its other
// Copy buttons have no mnemonic, since buttons that share one only take the focus in turn.
enum class TCopyRole { crMain, crOther };
QPushButton* MakeCopyButton(QWidget* parent, const char* name, const QString& what,
                            std::function<QString()> text, TCopyRole role);

// Run, Pause, Resume and Stop for a page's worker, in a row of their own: named prefix + "Run"
// and so on, each accessible name the button's word and what ("Run the attack"), none a default
// button.
struct TRunButtons {
    QPushButton* run = nullptr;
    QPushButton* pause = nullptr;
    QPushButton* resume = nullptr;
    QPushButton* stop = nullptr;
    QHBoxLayout* row = nullptr;
};
TRunButtons MakeRunButtons(QWidget* parent, const char* prefix, const QString& what);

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

// The work of a page that shows what it reads only while it is in front: run on the next turn
// of the event loop after the page comes to the front, or after a change while it is in front,
// once for a burst of changes; never while the page is hidden.
class TDeferredRefresh : public QObject {
public:
    TDeferredRefresh(QWidget& page, std::function<void()> work);

    // Asks for a refresh when the page is in front and none is pending.
    void Schedule();
    // A pause before the next refresh instead of the next turn (for the work on long texts, so
    // that typing never waits for the page); 0 for the next turn.
    void SetPause(int milliseconds) { fPending.setInterval(milliseconds); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& fPage;
    QTimer fPending;
};

} // namespace inspector
