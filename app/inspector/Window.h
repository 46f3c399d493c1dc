// The Inspector: a second top-level window, "Ormalin Inspector", that shows the work behind the
// main window's results, one page a subject. F12 and Ctrl+Shift+I in either window show or hide
// it; it never keeps the program alive and closes with the main window.
#pragma once

#include <QWidget>

#include <memory>

#include <QPoint>
#include <QRect>
#include <QSize>

#include "app/InspectedWindow.h"

class QTabWidget;
class TCallLog;
class TPageContext;

class TInspectorWindow : public QWidget {
    Q_OBJECT

public:
    // Builds the window hidden and puts its shortcuts on the main window. The log must outlive
    // the main window (its mouse thread may report until it is gone), and the main window must
    // outlive this one.
    TInspectorWindow(TInspectedWindow inspected, TCallLog& calls);
    ~TInspectorWindow() override;

    // Shows the window beside the main window when hidden, hides it when shown.
    void Toggle();
    // Brings the page of this objectName ("pageCalls", "pageKey", ...) to the front.
    void ShowPage(const char* objectName);
    TPageContext& Context() { return *fContext; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sized and moved where it does not cover the main window (PlaceInspector).
    void PlaceBesideForm();
    // Shown before the window manager told its frame: placed again once the frame is known.
    bool fPlaceWhenFramed = false;

    QWidget& fMain;
    std::unique_ptr<TPageContext> fContext;
    QTabWidget* fPages = nullptr;
};

// Where the Inspector goes on a screen's available area so that it does not cover the main
// window's frame: beside it (right, else left) when the room there takes the Inspector's minimum
// width, else below or above it when the room there takes its minimum height, as large as the
// room allows up to the wanted size; else as far right as the area allows, covering the main
// window as little as it can. Sizes are the client area's; frameExtra is what the window
// manager's frame adds. Returns the frame's top left and the client size.
struct TInspectorPlace {
    QPoint frameTopLeft;
    QSize size;
};
TInspectorPlace PlaceInspector(const QRect& form, const QSize& frameExtra, const QSize& minimum,
                               const QSize& wanted, const QRect& area);
