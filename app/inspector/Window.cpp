#include "app/inspector/Window.h"

#include "app/inspector/CompanionStrip.h"
#include "app/inspector/PageContext.h"
#include "app/inspector/calls/CallLog.h"
#include "app/inspector/calls/CallsPage.h"
#include "app/inspector/hash/BytesPage.h"
#include "app/inspector/parts/CountedWords.h"
#include "app/inspector/parts/PageParts.h"
#include "app/inspector/randomness/EntropyPage.h"
#include "app/inspector/randomness/GeneratorsPage.h"
#include "app/inspector/randomness/SeedPage.h"
#include "app/inspector/rsa/KeyPage.h"
#include "app/inspector/rsa/OracleLabPage.h"
#include "app/inspector/rsa/PaddingPage.h"
#include "app/inspector/timing/TimingPage.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr QSize kInitialSize(1000, 600);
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
    inspector::InstallCountedWords();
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
    // Above the pages, so that whichever page is in front it stays in sight.
    auto* strip = new TCompanionStrip(*fContext, this);
    connect(strip, &TCompanionStrip::PageRequested, this,
            [this](const QString& page) { ShowPage(page.toLatin1().constData()); });
    layout->addWidget(strip);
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
    // No page is narrower than its hex dumps need for 16 bytes a line; the rest of every page
    // wraps to that width.
    for (int i = 0; i < fPages->count(); ++i)
        if (auto* page = qobject_cast<QScrollArea*>(fPages->widget(i)))
            page->setMinimumWidth(
                std::max(page->minimumWidth(), inspector::WidthForHexDumps(*page)));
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
    // The frame's size is known once the window is shown: placed again with it. A window manager
    // that frames it later (X11's reparenting is not synchronous) has it placed again then, so
    // that its title bar does not slip under the main window.
    PlaceBesideForm();
    fPlaceWhenFramed = frameGeometry().size() == size();
    raise();
    activateWindow();
}

void TInspectorWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (fPlaceWhenFramed && frameGeometry().size() != size()) {
        fPlaceWhenFramed = false;
        PlaceBesideForm();
    }
}

void TInspectorWindow::ShowPage(const char* objectName) {
    if (auto* page = fPages->findChild<QWidget*>(QString::fromLatin1(objectName)))
        fPages->setCurrentWidget(page);
}

void TInspectorWindow::PlaceBesideForm() {
    QScreen* screen = fMain.screen() != nullptr ? fMain.screen() : QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    // Before the first show the frame is not known yet: it is placed again once shown.
    const QSize frameExtra = (frameGeometry().size() - size()).expandedTo(QSize(0, 0));
    const TInspectorPlace place =
        PlaceInspector(fMain.frameGeometry(), frameExtra,
                       minimumSizeHint().expandedTo(minimumSize()), kInitialSize, area);
    resize(place.size);
    move(place.frameTopLeft);
}

TInspectorPlace PlaceInspector(const QRect& form, const QSize& frameExtra, const QSize& minimum,
                               const QSize& wanted, const QRect& area) {
    if (!area.isValid())
        return {QPoint(form.right() + 1 + kGap, form.top()), wanted};
    const QSize most = wanted.boundedTo(area.size() - frameExtra).expandedTo(minimum);
    const int right = area.right() - form.right() - kGap;
    const int left = form.left() - area.left() - kGap;
    const int below = area.bottom() - form.bottom() - kGap;
    const int above = form.top() - area.top() - kGap;
    const auto clampTo = [](int at, int low, int high) {
        return std::clamp(at, low, std::max(low, high));
    };

    if (std::max(right, left) - frameExtra.width() >= minimum.width()) {
        const bool onRight = right - frameExtra.width() >= minimum.width();
        const int width = std::min(most.width(), (onRight ? right : left) - frameExtra.width());
        const QSize size(width, most.height());
        const int frameWidth = width + frameExtra.width();
        const int x = onRight ? form.right() + 1 + kGap : form.left() - kGap - frameWidth;
        const int y = clampTo(form.top(), area.top(),
                              area.bottom() + 1 - size.height() - frameExtra.height());
        return {QPoint(x, y), size};
    }
    if (std::max(below, above) - frameExtra.height() >= minimum.height()) {
        const bool underneath = below >= above;
        const int height =
            std::min(most.height(), (underneath ? below : above) - frameExtra.height());
        const QSize size(most.width(), height);
        const int frameHeight = height + frameExtra.height();
        const int y = underneath ? form.bottom() + 1 + kGap : form.top() - kGap - frameHeight;
        const int x =
            clampTo(form.left(), area.left(), area.right() + 1 - size.width() - frameExtra.width());
        return {QPoint(x, y), size};
    }
    // No room on any side: as far right as the area allows, so that the main window's left part,
    // where its pages' tabs are, stays in sight.
    const QSize frame = most + frameExtra;
    const int x = clampTo(form.right() + 1 + kGap, area.left(), area.right() + 1 - frame.width());
    const int y = clampTo(form.top(), area.top(), area.bottom() + 1 - frame.height());
    return {QPoint(x, y), most};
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
