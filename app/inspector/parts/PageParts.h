// The widgets the Inspector's pages are built from: named widgets with accessible names, labels
// whose value reaches a screen reader, a read-only monospaced text view, a section that expands on
// demand, a copy button and a flat table. Beside them in parts/: CellColors (colours that stay
// readable in any palette), HexDump and HexSelections (a dump, its highlights and the pick of a
// byte), DeferredRefresh (a page's work while it is in front) and LatestRun (its work on a worker).
//
// Every text a user sees is made by tr() of its page's class (each page is a Q_OBJECT), or
// of QObject for the pieces here, so that one translation run finds them all.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;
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
// Keeps a text view wide enough for lines of this many of its characters (a wrapping view
// that shows 16 spaced hex bytes a line: 47), the vertical scroll bar beside them.
void FitColumns(QPlainTextEdit* view, int characters);

// The narrowest a scrolling page (ScrollingBody) can be with its widest hex dump view (FitHexDump)
// keeping 16 bytes to a line and no horizontal scroll bar; 0 for a page without one.
int WidthForHexDumps(const QScrollArea& page);

// Lays the row's items side by side while the page has the width for them all, one above the
// other when it has not, so that a narrow Inspector wraps a page rather than scrolling it
// sideways. The row must be in the page's body (ScrollingBody).
void SideBySideWhenRoom(QScrollArea& page, QBoxLayout& row);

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

// The first line of a page: its verdict, one sentence a newcomer reads at a glance, in bold and a
// little larger than the rest (MakeLabel otherwise).
QLabel* MakeVerdict(QWidget* parent, const char* name, const QString& caption);

// A collapsed section at the end of layout: an expander with caption (MakeExpander) and under it
// the returned layout, for the formulas and derivations behind a page's figures.
QVBoxLayout* AddDetails(QWidget* parent, QVBoxLayout* layout, const char* name,
                        const QString& caption);

// A checkable arrow button that shows the content given to ExpandsTo while checked. Made before
// its content, so that Tab reaches the button first and the content after it.
QToolButton* MakeExpander(QWidget* parent, const char* name, const QString& caption);
// Hides content until the expander is checked.
void ExpandsTo(QToolButton* expander, QWidget* content);

// A "Copy" button that puts text() on the clipboard; its accessible name and tooltip say what it
// copies.
// A page's main Copy button (one a page at most: what the page is for) answers Alt+C; its other
// Copy buttons have no mnemonic, since buttons that share one only take the focus in turn.
enum class TCopyRole { crMain, crOther };
QPushButton* MakeCopyButton(QWidget* parent, const char* name, const QString& what,
                            std::function<QString()> text, TCopyRole role);

// A flat list of rows under one header label a column, each column as wide as its content, a
// row selected as a whole.
QTreeWidget* MakeTable(QWidget* parent, const char* name, const QString& accessible,
                       const QString& description, const QStringList& headers);

// A table's header and rows as plain text, a line a row, its columns separated by tabs: what a
// Copy button puts on the clipboard for a table.
QString TableText(const QTreeWidget& table);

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

} // namespace inspector
