/*
 * Turns palette colours into pairs of background and text that stay legible. Luminance feeds
 * ContrastRatio, on which both searches rest: ReadableOn shades a background or text colour until
 * it stands out from the base, then TextOn picks a text colour for that finished background. The
 * order matters, since text chosen against the unshaded colour could miss its ratio.
 */
#include "app/inspector/parts/CellColors.h"

#include <QPalette>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace inspector {

namespace {

double Luminance(const QColor& color) {
    // Channels are gamma-encoded, so they are made linear before the weighted sum; the weights add
    // up to 1, which gives white a luminance of 1.
    const auto linear = [](float channel) {
        return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

// Of the candidates, the first with at least least:1 on background, else the one with the most.
QColor TextOn(const QColor& background, double least, std::initializer_list<QColor> candidates) {
    QColor best = *candidates.begin();
    for (const QColor& candidate : candidates) {
        if (ContrastRatio(candidate, background) >= least)
            return candidate;
        if (ContrastRatio(candidate, background) > ContrastRatio(best, background))
            best = candidate;
    }
    return best;
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The lighter colour goes on top, so the order of the arguments doesn't matter: black and
    // white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& wanted, const QColor& background, double ratio) {
    const QColor target =
        ContrastRatio(Qt::black, background) >= ContrastRatio(Qt::white, background)
            ? QColor(Qt::black)
            : QColor(Qt::white);
    const QColor from = wanted.toRgb();
    // Step 0 tries the wanted colour itself, and each later step moves 5% nearer the target, so
    // the first shade that passes is the least changed of those tried.
    for (int step = 0; step <= 20; ++step) {
        const double t = step / 20.0;
        const auto mix = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
        QColor shade;
        shade.setRgbF(mix(from.redF(), target.redF()), mix(from.greenF(), target.greenF()),
                      mix(from.blueF(), target.blueF()));
        if (ContrastRatio(shade, background) >= ratio)
            return shade;
    }
    return target;
}

TCellColors HighlightColors(const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    const QColor back = ReadableOn(palette.color(QPalette::Highlight), base, 3.0);
    // The palette's own pair wherever it holds 3:1, so that a highlighted byte reads as every
    // selection on the desktop does (Fusion's white on blue is 3.7:1).
    return {back, TextOn(back, 3.0,
                         {palette.color(QPalette::HighlightedText), palette.color(QPalette::Text),
                          base, Qt::black, Qt::white})};
}

TCellColors MarkColors(const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    // On a white base this amber has only about 1.6:1, so it is darkened there.
    const QColor back = ReadableOn(QColor(0xFF, 0xC1, 0x07), base, 3.0);
    return {back, TextOn(back, 4.5, {palette.color(QPalette::Text), base, Qt::black, Qt::white})};
}

QColor FailureColor(const QPalette& palette) {
    return ReadableOn(QColor(0xB0, 0x00, 0x20), palette.color(QPalette::Base), 4.5);
}

} // namespace inspector
