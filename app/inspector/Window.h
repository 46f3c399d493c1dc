// The Inspector: a second top-level window, "Ormalin Inspector", that shows the work behind the
// main window's results, one page a subject. F12 and Ctrl+Shift+I in either window show or hide
// it; it never keeps the program alive and closes with the main window.
#pragma once

#include <QWidget>

#include <memory>

#include <QPoint>
#include <QRect>
#include <QSize>

class QTabWidget;
class TCallLog;
class TForm1;
class TInspectorContext;

class TInspector : public QWidget {
    Q_OBJECT

public:
    // Builds the window hidden and puts its shortcuts on the main window. The log must outlive
    // the form (the form's mouse thread may report until the form is gone), and the form must
    // outlive this window.
    TInspector(TForm1& form, TCallLog& calls);
    ~TInspector() override;

    // Shows the window beside the main window when hidden, hides it when shown.
    void Toggle();
    // Brings the page of this objectName ("pageCalls", "pageKey", ...) to the front.
    void ShowPage(const char* objectName);
    TInspectorContext& Context() { return *fContext; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceBesideForm();

    TForm1& fForm;
    std::unique_ptr<TInspectorContext> fContext;
    QTabWidget* fPages = nullptr;
};

// Where a window of this frame size goes beside the main window's frame on a screen's available
// area: to its right when it fits, else to its left, else as far right as the area allows; never
// above or below the area.
QPoint PlaceBeside(const QRect& form, const QSize& frame, const QRect& area);
