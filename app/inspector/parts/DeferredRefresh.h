// A page's work that runs only while the page is in front, once for a burst of changes.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

namespace inspector {

// The work of a page that shows what it reads only while it is in front: run on the next turn
// of the event loop after the page comes to the front, or after a change while it is in front,
// once for a burst of changes; never while the page is hidden.
class TDeferredRefresh : public QObject {
public:
    TDeferredRefresh(QWidget& page, std::function<void()> work);

    // Asks for a refresh when the page is in front and none is pending.
    void Schedule();
    // A pause before the next refresh instead of the next turn (for the work on long texts, so
    // that typing never waits for the page); 0 for the next turn.
    void SetPause(int milliseconds) { fPending.setInterval(milliseconds); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& fPage;
    QTimer fPending;
};

} // namespace inspector
