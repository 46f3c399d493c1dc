// Anchors: a control keeps the distances of its anchored edges to its parent's edges on every
// resize of the parent. Distances are taken from the layout as designed (the control's rectangle
// inside a parent of the design size), so the controls follow whatever size the parent first
// gets from the style, and every resize after that.
#pragma once

#include <QRect>
#include <QSize>

#include <cstdint>
#include <initializer_list>

class QWidget;

enum class TAnchorKind : std::uint8_t { akLeft, akTop, akRight, akBottom };

// A set of anchor kinds, bit n standing for the kind of ordinal n.
class TAnchors {
public:
    constexpr TAnchors() = default;
    constexpr TAnchors(std::initializer_list<TAnchorKind> kinds) {
        for (TAnchorKind kind : kinds)
            fBits = static_cast<std::uint8_t>(fBits | Bit(kind));
    }
    constexpr bool Has(TAnchorKind kind) const { return (fBits & Bit(kind)) != 0; }
    constexpr bool operator==(const TAnchors&) const = default;

private:
    static constexpr std::uint8_t Bit(TAnchorKind kind) {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind));
    }
    std::uint8_t fBits = 0;
};

// Declares the size that the parent's layout was designed for. Call once per parent, before its
// first control is placed; a parent never declared counts as designed at its current size.
void SetDesignSize(QWidget& parent, QSize designSize);

// Places the control at its designed rectangle inside its parent and keeps its anchored edges at
// their designed distances from now on. An edge pair with neither side anchored keeps the
// control's centre at the same proportion of the parent's extent.
void Anchor(QWidget& control, QRect designRect, TAnchors anchors);

// The anchors the control was placed with (the empty set for a control never placed).
TAnchors AnchorsOf(const QWidget& control);

// The smallest size of the parent at which its anchored controls still lie inside it, none over
// another, and none stretched below its own minimum size (or below nothing). Controls placed by
// their centre are not counted.
QSize MinimumLayoutSize(const QWidget& parent);
