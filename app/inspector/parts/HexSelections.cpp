#include "app/inspector/parts/HexSelections.h"

#include "app/inspector/parts/CellColors.h"
#include "app/inspector/parts/HexDump.h"

#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace inspector {

void ShowByteSelections(QPlainTextEdit& view, std::size_t dumped, std::size_t first,
                        std::size_t count, const std::vector<std::size_t>& marked) {
    QList<QTextEdit::ExtraSelection> selections;
    const QPalette palette = view.palette();
    const TCellColors mark = MarkColors(palette);
    const TCellColors highlight = HighlightColors(palette);
    const auto add = [&](int from, int to, const TCellColors& colors) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(view.document());
        selection.cursor.setPosition(from);
        selection.cursor.setPosition(to, QTextCursor::KeepAnchor);
        selection.format.setBackground(colors.background);
        selection.format.setForeground(colors.text);
        selections.append(selection);
    };
    for (const std::size_t offset : marked) {
        if (offset >= dumped)
            continue;
        const TDumpCells cells = HexDumpCells(offset);
        add(cells.hex, cells.hex + 2, mark);
        add(cells.text, cells.text + 1, mark);
    }
    const std::size_t end = std::min(first + count, dumped);
    // One range a line in each column, so a long field costs a few selections, not one a byte.
    for (std::size_t at = first; at < end;) {
        const std::size_t lineEnd = std::min(end, (at / 16 + 1) * 16);
        const TDumpCells from = HexDumpCells(at);
        const TDumpCells to = HexDumpCells(lineEnd - 1);
        add(from.hex, to.hex + 2, highlight);
        add(from.text, to.text + 1, highlight);
        at = lineEnd;
    }
    view.setExtraSelections(selections);
    // The highlighted bytes, else the first marked one, are scrolled into view.
    std::size_t shown = SIZE_MAX;
    if (first < end)
        shown = first;
    else if (!marked.empty() && marked.front() < dumped)
        shown = marked.front();
    if (shown != SIZE_MAX) {
        // A dump is laid out without wrapping, so the scroll bar counts its lines.
        QScrollBar& bar = *view.verticalScrollBar();
        const int line = static_cast<int>(shown / kDumpBytesPerLine);
        const int visible =
            std::max(1, view.viewport()->height() / view.fontMetrics().lineSpacing());
        if (line < bar.value() || line >= bar.value() + visible)
            bar.setValue(line);
    }
}

namespace {

// Reports the byte under a click in a dump view's viewport.
class TBytePicker : public QObject {
public:
    TBytePicker(QPlainTextEdit& view, std::function<std::size_t()> dumped,
                std::function<void(std::size_t)> picked)
        : QObject(&view), fView(view), fViewport(view.viewport()), fDumped(std::move(dumped)),
          fPicked(std::move(picked)) {
        fViewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The viewport is compared with the one kept, never asked of the view: its events go on
        // while the view is destroyed, when the view is no longer a scroll area.
        if (watched == fViewport && event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A drag selects text to copy; only a plain click picks a byte.
            if (mouse->button() == Qt::LeftButton && !fView.textCursor().hasSelection()) {
                const QPoint point = mouse->position().toPoint();
                const QTextCursor nearest = fView.cursorForPosition(point);
                // A cursor stands between characters: the click is on the one before it when left
                // of it, else on the one after it.
                const int at = point.x() < fView.cursorRect(nearest).left() ? nearest.position() - 1
                                                                            : nearest.position();
                if (const auto byte = HexDumpByteAt(at, fDumped()))
                    fPicked(*byte);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit& fView;
    QWidget* fViewport;
    std::function<std::size_t()> fDumped;
    std::function<void(std::size_t)> fPicked;
};

} // namespace

void PicksBytes(QPlainTextEdit& view, std::function<std::size_t()> dumped,
                std::function<void(std::size_t)> picked) {
    new TBytePicker(view, std::move(dumped), std::move(picked));
}

} // namespace inspector
