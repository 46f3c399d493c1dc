#include "app/inspector/rsa/OracleIntervalPlot.h"

#include "app/inspector/parts/CellColors.h"

#include <QPainter>

#include <algorithm>

namespace inspector {

TOracleIntervalPlot::TOracleIntervalPlot(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TOracleIntervalPlot::Show(const std::vector<lab::TIntervalView>& intervals) {
    fIntervals = intervals;
    update();
}

void TOracleIntervalPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(frame, palette().color(QPalette::Base));
    const TCellColors colors = HighlightColors(palette());
    const QRect inner = frame.adjusted(1, 1, 0, 0);
    for (const lab::TIntervalView& interval : fIntervals) {
        const int from = inner.left() + static_cast<int>(interval.from * inner.width());
        const int to = inner.left() + static_cast<int>(interval.to * inner.width());
        // An interval narrower than a pixel still shows, as a bar 2 pixels wide.
        painter.fillRect(QRect(QPoint(std::min(from, inner.right() - 1), inner.top()),
                               QPoint(std::max(to, from + 1), inner.bottom())),
                         colors.background);
    }
    painter.setPen(palette().color(QPalette::Text));
    painter.drawRect(frame);
}

} // namespace inspector
