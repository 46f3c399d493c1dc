/*
 * Keeps a sliding history of word counts per second from two sources and paints it as a line chart
 * that scrolls leftwards. Add is the only writer: it appends a second, drops what is too old,
 * refreshes the accessible text and requests a repaint. Rate and paintEvent only read that
 * history, and both index a second's pair by the order of TSource.
 */
#include "app/inspector/randomness/SourcePlot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace inspector {

TSourcePlot::TSourcePlot(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(110);
    // A plain QWidget takes no focus; this lets Tab and clicks reach the plot.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// No clock is read here, so one call stands for one second. A second without words must still be
// passed as zeros, or the curve would close the gap.
void TSourcePlot::Add(std::uint64_t mouse, std::uint64_t keyboard) {
    fSeconds.push_back({mouse, keyboard});
    while (fSeconds.size() > static_cast<std::size_t>(kHistorySeconds))
        fSeconds.pop_front();
    std::uint64_t mouseTotal = 0;
    std::uint64_t keyboardTotal = 0;
    for (const auto& second : fSeconds) {
        mouseTotal += second[0];
        keyboardTotal += second[1];
    }
    setAccessibleDescription(tr("Over the last %1 s: mouse %2 words, keyboard %3 words")
                                 .arg(fSeconds.size())
                                 .arg(mouseTotal)
                                 .arg(keyboardTotal));
    update();
}

// Averages over the seconds held, not those asked for: with 4, 0 and 5 held and 10 asked, the
// result is 9 / 3 = 3.0.
double TSourcePlot::Rate(TSource source, int seconds) const {
    const std::size_t count = std::min<std::size_t>(fSeconds.size(), seconds);
    if (count == 0)
        return 0.0;
    std::uint64_t total = 0;
    for (std::size_t i = fSeconds.size() - count; i < fSeconds.size(); ++i)
        total += fSeconds[i][static_cast<std::size_t>(source)];
    return static_cast<double>(total) / static_cast<double>(count);
}

void TSourcePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.base());
    const QFontMetrics metrics = fontMetrics();
    const int legend = metrics.height() + 4;
    // The margins hold what is drawn outside the frame: peak and zero labels on the left, the
    // legend above, the time captions below.
    const QRect area = rect().adjusted(metrics.horizontalAdvance(QStringLiteral("0000")) + 6,
                                       legend, -6, -metrics.height() - 4);
    // Starting at 1 keeps the division by peak valid while every count is zero. Both sources share
    // this scale.
    std::uint64_t peak = 1;
    for (const auto& second : fSeconds)
        peak = std::max({peak, second[0], second[1]});

    painter.setPen(colours.color(QPalette::Mid));
    painter.drawRect(area);
    painter.setPen(colours.color(QPalette::Text));
    painter.drawText(QRect(0, area.top() - metrics.height() / 2, area.left() - 4, metrics.height()),
                     Qt::AlignRight, QString::number(peak));
    painter.drawText(
        QRect(0, area.bottom() - metrics.height() / 2, area.left() - 4, metrics.height()),
        Qt::AlignRight, QStringLiteral("0"));
    painter.drawText(QRect(area.left(), area.bottom() + 2, area.width(), metrics.height()),
                     Qt::AlignLeft, tr("-%1 s").arg(kHistorySeconds));
    painter.drawText(QRect(area.left(), area.bottom() + 2, area.width(), metrics.height()),
                     Qt::AlignRight, tr("now (words a second)"));

    // Colours far apart in hue and lightness, and told apart by dash too.
    const std::array<QPen, 2> pens = {QPen(QColor(0x1f, 0x77, 0xb4), 2, Qt::SolidLine),
                                      QPen(QColor(0xd6, 0x5f, 0x00), 2, Qt::DashLine)};
    const std::array<QString, 2> names = {tr("mouse"), tr("keyboard")};
    int x = area.left();
    for (std::size_t source = 0; source < 2; ++source) {
        painter.setPen(pens[source]);
        painter.drawLine(x, legend / 2, x + 18, legend / 2);
        painter.setPen(colours.color(QPalette::Text));
        painter.drawText(x + 22, metrics.ascent() + 1, names[source]);
        // 22 pixels lead up to the name and 8 follow it.
        x += 30 + metrics.horizontalAdvance(names[source]);
    }
    // Frame, labels and legend are already drawn, so an empty history still shows its axes.
    if (fSeconds.empty())
        return;
    // 60 points have 59 gaps between them.
    const double step = static_cast<double>(area.width()) / (kHistorySeconds - 1);
    for (std::size_t source = 0; source < 2; ++source) {
        QPainterPath path;
        for (std::size_t i = 0; i < fSeconds.size(); ++i) {
            // The newest second sits at the right edge; with 10 held, the oldest is 9 steps to its
            // left.
            const double px = area.right() - step * static_cast<double>(fSeconds.size() - 1 - i);
            // Widget y grows downwards, so larger counts subtract more from the bottom.
            const double py = area.bottom() - static_cast<double>(area.height()) *
                                                  static_cast<double>(fSeconds[i][source]) /
                                                  static_cast<double>(peak);
            if (i == 0)
                path.moveTo(px, py);
            else
                path.lineTo(px, py);
        }
        painter.setPen(pens[source]);
        painter.drawPath(path);
    }
}

} // namespace inspector
