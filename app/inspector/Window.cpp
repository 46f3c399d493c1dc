#include "app/inspector/Window.h"

#include "app/inspector/BytesPage.h"
#include "app/inspector/CallLog.h"
#include "app/inspector/CallsPage.h"
#include "app/inspector/EntropyPage.h"
#include "app/inspector/GeneratorsPage.h"
#include "app/inspector/KeyPage.h"
#include "app/inspector/OracleLabPage.h"
#include "app/inspector/PaddingPage.h"
#include "app/inspector/PageContext.h"
#include "app/inspector/SeedPage.h"
#include "app/inspector/TimingPage.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr QSize kInitialSize(1000, 600);
// The narrowest it is made to fit beside the main window rather than overlap it.
constexpr int kNarrowest = 640;
// The gap between the main window's frame and the Inspector's.
constexpr int kGap = 8;

void AddToggleKeys(QWidget* window, TInspectorWindow* inspector) {
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_F12), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I)}) {
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, inspector, &TInspectorWindow::Toggle);
    }
}

} // namespace

TInspectorWindow::TInspectorWindow(TInspectedWindow inspected, TCallLog& calls)
    : QWidget(nullptr, Qt::Window), fMain(inspected.window),
      fContext(std::make_unique<TPageContext>(std::move(inspected), calls)) {
    setObjectName(QStringLiteral("Inspector"));
    setWindowTitle(tr("Ormalin Inspector"));
    setAccessibleName(tr("Ormalin Inspector"));
    // A tool window must not hold the program open once the main window is gone.
    setAttribute(Qt::WA_QuitOnClose, false);

    fPages = new QTabWidget(this);
    fPages->setObjectName(QStringLiteral("InspectorPages"));
    fPages->setAccessibleName(tr("Inspector pages"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(fPages);
    struct TPage {
        QWidget* (*create)(TPageContext&);
        QString caption;
    };
    for (const TPage& page :
         {TPage{CreateCallsPage, tr("Calls")}, TPage{CreateKeyPage, tr("Key")},
          TPage{CreatePaddingPage, tr("Padding")}, TPage{CreateOracleLabPage, tr("Oracle lab")},
          TPage{CreateTimingPage, tr("Timing")}, TPage{CreateEntropyPage, tr("Entropy")},
          TPage{CreateBytesPage, tr("Bytes")}, TPage{CreateSeedPage, tr("Seed")},
          TPage{CreateGeneratorsPage, tr("Generators")}})
        fPages->addTab(page.create(*fContext), page.caption);
    resize(kInitialSize);

    AddToggleKeys(&fMain, this);
    AddToggleKeys(this, this);
    fMain.installEventFilter(this);
}

TInspectorWindow::~TInspectorWindow() {
    fMain.removeEventFilter(this);
    fContext->SetShown(false);
}

void TInspectorWindow::Toggle() {
    if (isVisible()) {
        hide();
        return;
    }
    PlaceBesideForm();
    show();
    // The frame's size is known once the window is shown: placed again with it.
    PlaceBesideForm();
    raise();
    activateWindow();
}

void TInspectorWindow::ShowPage(const char* objectName) {
    if (auto* page = fPages->findChild<QWidget*>(QString::fromLatin1(objectName)))
        fPages->setCurrentWidget(page);
}

void TInspectorWindow::PlaceBesideForm() {
    QScreen* screen = fMain.screen() != nullptr ? fMain.screen() : QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    if (area.isValid()) {
        // Never larger than the screen; narrower, down to a usable width, to fit beside.
        const QSize frameExtra = frameGeometry().size() - size();
        const QRect form = fMain.frameGeometry();
        const int room =
            std::max(area.right() - form.right() - kGap, form.left() - area.left() - kGap) -
            frameExtra.width();
        QSize want = kInitialSize.boundedTo(area.size() - frameExtra);
        if (room >= kNarrowest && room < want.width())
            want.setWidth(room);
        resize(want);
    }
    move(PlaceBeside(fMain.frameGeometry(), frameGeometry().size().expandedTo(size()), area));
}

QPoint PlaceBeside(const QRect& form, const QSize& frame, const QRect& area) {
    QPoint at(form.right() + 1 + kGap, form.top());
    if (!area.isValid())
        return at;
    if (at.x() + frame.width() > area.right() + 1) {
        const int left = form.left() - kGap - frame.width();
        at.setX(left >= area.left() ? left
                                    : std::max(area.left(), area.right() + 1 - frame.width()));
    }
    at.setY(
        std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    return at;
}

void TInspectorWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fContext->SetShown(true);
}

void TInspectorWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    fContext->SetShown(false);
}

bool TInspectorWindow::eventFilter(QObject* watched, QEvent* event) {
    // Closing the main window closes this one with it.
    if (watched == &fMain && event->type() == QEvent::Close)
        hide();
    return QWidget::eventFilter(watched, event);
}
