// The multi-line text boxes every window of the program makes, plain and rich: Qt's own boxes,
// except that a paste of data with no format at all is taken as nothing to insert. The X
// clipboard hands over such data when nobody owns the clipboard or the selection, and Qt's box
// reads the first of its formats without looking whether there is one, which ends the program.
// Every other paste, drop and middle click goes to Qt's box unchanged.
#pragma once

#include <QPlainTextEdit>
#include <QTextEdit>

class QMimeData;

// True when a paste of source has something to insert.
bool HasPasteFormats(const QMimeData* source);

template <class TQtBox> class TPasteGuarded : public TQtBox {
public:
    using TQtBox::TQtBox;

protected:
    void insertFromMimeData(const QMimeData* source) override {
        if (HasPasteFormats(source))
            TQtBox::insertFromMimeData(source);
    }
};

// The plain-text box (a memo) and the rich-text box; make no QPlainTextEdit or QTextEdit of
// their own.
using TTextBox = TPasteGuarded<QPlainTextEdit>;
using TRichTextBox = TPasteGuarded<QTextEdit>;

// True when widget is one of the boxes above (or derived from one).
bool IsPasteGuarded(const QWidget& widget);
