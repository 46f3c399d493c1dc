#include "app/inspector/parts/DeferredRefresh.h"

#include <QEvent>
#include <QWidget>

#include <utility>

namespace inspector {

TDeferredRefresh::TDeferredRefresh(QWidget& page, std::function<void()> work) : fPage(page) {
    fPending.setSingleShot(true);
    fPending.setInterval(0);
    connect(&fPending, &QTimer::timeout, this, std::move(work));
    page.installEventFilter(this);
}

void TDeferredRefresh::Schedule() {
    // Visible only while the Inspector is shown and the page's tab is in front.
    if (fPage.isVisible() && !fPending.isActive())
        fPending.start();
}

bool TDeferredRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &fPage && event->type() == QEvent::Show)
        fPending.start();
    return QObject::eventFilter(watched, event);
}

} // namespace inspector
