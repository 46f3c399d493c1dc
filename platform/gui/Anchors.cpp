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
