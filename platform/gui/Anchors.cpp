#include "platform/gui/Anchors.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct TAnchored {
    QPointer<QWidget> control;
    QRect designRect;
    TAnchors anchors;
};

// One span (x or width, y or height) of a control for the parent's actual extent.
std::pair<int, int> Span(int start, int length, int designExtent, int extent, bool nearSide,
                         bool farSide) {
    const int farGap = designExtent - (start + length);
    if (nearSide && farSide)
        return {start, std::max(0, extent - start - farGap)};
    if (farSide)
        return {extent - farGap - length, length};
    if (nearSide)
        return {start, length};
    const int centre =
        designExtent > 0 ? (2 * start + length) * extent / (2 * designExtent) : start;
    return {centre - length / 2, length};
}

// Lives as a child of the parent and watches its resizes.
class TAnchorKeeper : public QObject {
public:
    TAnchorKeeper(QWidget& parent, QSize designSize)
        : QObject(&parent), fParent(parent), fDesignSize(designSize) {
        parent.installEventFilter(this);
    }

    void Add(QWidget& control, QRect designRect, TAnchors anchors) {
        for (TAnchored& entry : fControls) {
            if (entry.control == &control) {
                entry.designRect = designRect;
                entry.anchors = anchors;
                Apply(entry);
                return;
            }
        }
        fControls.push_back({&control, designRect, anchors});
        Apply(fControls.back());
    }

    // Whether at the given size every control lies inside the parent, none stretched below its
    // minimum, and none over another that it was clear of as designed.
    bool FitsIn(QSize size) const {
        const std::vector<QRect> designed = Placed(fDesignSize);
        const std::vector<QRect> placed = Placed(size);
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const QRect& r = placed[i];
            if (r.isNull())
                continue;
            const QWidget* control = fControls[i].control;
            if (r.width() < control->minimumWidth() || r.height() < control->minimumHeight() ||
                r.x() < 0 || r.y() < 0 || r.x() + r.width() > size.width() ||
                r.y() + r.height() > size.height())
                return false;
            for (std::size_t j = 0; j < i; ++j) {
                if (!placed[j].isNull() && r.intersects(placed[j]) &&
                    !designed[i].intersects(designed[j]))
                    return false;
            }
        }
        return true;
    }

    QSize DesignSize() const { return fDesignSize; }

    TAnchors Find(const QWidget& control) const {
        for (const TAnchored& entry : fControls) {
            if (entry.control == &control)
                return entry.anchors;
        }
        return {};
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &fParent && event->type() == QEvent::Resize) {
            for (const TAnchored& entry : fControls)
                Apply(entry);
        }
        return false;
    }

private:
    // Each control's rectangle for a parent of the given size, unclamped, so that a stretched
    // control shrunk past nothing shows a negative extent; a null rectangle for a control that is
    // gone or placed by its centre on an axis.
    std::vector<QRect> Placed(QSize size) const {
        std::vector<QRect> rects;
        for (const TAnchored& entry : fControls) {
            const QRect& r = entry.designRect;
            const TAnchors& a = entry.anchors;
            const bool left = a.Has(TAnchorKind::akLeft), right = a.Has(TAnchorKind::akRight);
            const bool top = a.Has(TAnchorKind::akTop), bottom = a.Has(TAnchorKind::akBottom);
            if (!entry.control || (!left && !right) || (!top && !bottom)) {
                rects.emplace_back();
                continue;
            }
            const int farX = fDesignSize.width() - (r.x() + r.width());
            const int farY = fDesignSize.height() - (r.y() + r.height());
            const int x = left ? r.x() : size.width() - farX - r.width();
            const int w = left && right ? size.width() - r.x() - farX : r.width();
            const int y = top ? r.y() : size.height() - farY - r.height();
            const int h = top && bottom ? size.height() - r.y() - farY : r.height();
            // A negative extent stays visible to the checks as a one-pixel-short rectangle.
            rects.emplace_back(x, y, std::max(w, -1), std::max(h, -1));
        }
        return rects;
    }

    void Apply(const TAnchored& entry) const {
        if (!entry.control)
            return;
        const QRect& r = entry.designRect;
        const TAnchors& a = entry.anchors;
        const auto [x, w] = Span(r.x(), r.width(), fDesignSize.width(), fParent.width(),
                                 a.Has(TAnchorKind::akLeft), a.Has(TAnchorKind::akRight));
        const auto [y, h] = Span(r.y(), r.height(), fDesignSize.height(), fParent.height(),
                                 a.Has(TAnchorKind::akTop), a.Has(TAnchorKind::akBottom));
        entry.control->setGeometry(x, y, w, h);
    }

    QWidget& fParent;
    QSize fDesignSize;
    std::vector<TAnchored> fControls;
};

TAnchorKeeper* KeeperOf(const QWidget& parent) {
    // The keeper has no meta-object of its own, so qobject_cast (and findChild) cannot tell it
    // from the parent's other children.
    for (QObject* child : parent.children()) {
        if (auto* keeper = dynamic_cast<TAnchorKeeper*>(child))
            return keeper;
    }
    return nullptr;
}

} // namespace

void SetDesignSize(QWidget& parent, QSize designSize) {
    if (KeeperOf(parent) == nullptr)
        new TAnchorKeeper(parent, designSize);
}

void Anchor(QWidget& control, QRect designRect, TAnchors anchors) {
    QWidget* parent = control.parentWidget();
    if (parent == nullptr) {
        control.setGeometry(designRect);
        return;
    }
    TAnchorKeeper* keeper = KeeperOf(*parent);
    if (keeper == nullptr)
        keeper = new TAnchorKeeper(*parent, parent->size());
    keeper->Add(control, designRect, anchors);
}

TAnchors AnchorsOf(const QWidget& control) {
    const QWidget* parent = control.parentWidget();
    const TAnchorKeeper* keeper = parent ? KeeperOf(*parent) : nullptr;
    return keeper ? keeper->Find(control) : TAnchors();
}

QSize MinimumLayoutSize(const QWidget& parent) {
    const TAnchorKeeper* keeper = KeeperOf(parent);
    if (keeper == nullptr)
        return {0, 0};
    // Shrinking only ever brings controls closer, so the sizes that fit form one range on each
    // axis, searched by halving.
    const QSize design = keeper->DesignSize();
    if (!keeper->FitsIn(design))
        return design;
    const auto smallest = [](int from, const auto& fits) {
        int low = 0, high = from; // fits(high) holds
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (fits(middle))
                high = middle;
            else
                low = middle + 1;
        }
        return high;
    };
    QSize size = design;
    size.setWidth(
        smallest(design.width(), [&](int w) { return keeper->FitsIn(QSize(w, design.height())); }));
    size.setHeight(
        smallest(design.height(), [&](int h) { return keeper->FitsIn(QSize(size.width(), h)); }));
    return size;
}
