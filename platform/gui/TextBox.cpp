#include "platform/gui/TextBox.h"

#include <QMimeData>

bool HasPasteFormats(const QMimeData* source) {
    return source != nullptr && !source->formats().isEmpty();
}

bool IsPasteGuarded(const QWidget& widget) {
    return dynamic_cast<const TTextBox*>(&widget) != nullptr ||
           dynamic_cast<const TRichTextBox*>(&widget) != nullptr;
}
