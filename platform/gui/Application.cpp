#include "platform/gui/Application.h"

#include "platform/gui/AnsiText.h"
#include "platform/rtl.h"
#include "platform/thread.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

#ifndef _WIN32
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Room beside a box's title for a window manager's icon and buttons, at 96 dots per inch.
constexpr int kTitleBarButtons = 150;

// The platform's message box as the original platform shows it: owned by the main window and
// centred on it, wide enough for its whole title in a window manager's title bar, its text
// selectable. Ctrl+C copies the selection, or with none the whole box in the original platform's
// form (title, text and buttons between rules).
class TBox : public QMessageBox {
public:
    TBox(Icon icon, const std::string& title, const std::string& text)
        : QMessageBox(icon, FromAnsi(title), FromAnsi(text), QMessageBox::Ok,
                      Application().MainForm()) {
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        auto* copy = new QShortcut(QKeySequence::Copy, this);
        connect(copy, &QShortcut::activated, this, [this] { Copy(); });
    }

protected:
    void showEvent(QShowEvent* event) override {
        // The box takes its size from its layout's minimum when shown, so the title's width goes
        // in as a spacer across the whole grid.
        if (auto* grid = qobject_cast<QGridLayout*>(layout()); grid != nullptr && !fWidened) {
            QFont titleFont = font();
            titleFont.setBold(true);
            titleFont.setPointSizeF(std::max(10.0, titleFont.pointSizeF() * 1.25));
            const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(windowTitle()) +
                                   kTitleBarButtons * logicalDpiX() / 96;
            grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
            fWidened = true;
        }
        QMessageBox::showEvent(event);
        if (const QWidget* owner = parentWidget())
            move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    }

private:
    void Copy() {
        const auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QString copied = label != nullptr ? label->selectedText() : QString();
        if (copied.isEmpty()) {
            const QString rule = QStringLiteral("---------------------------\n");
            QString buttonTexts;
            for (const QAbstractButton* button : buttons())
                buttonTexts += button->text().remove(u'&') + QStringLiteral("   ");
            copied = rule + windowTitle() + u'\n' + rule + text() + u'\n' + rule + buttonTexts +
                     u'\n' + rule;
        }
        QGuiApplication::clipboard()->setText(copied);
    }

    bool fWidened = false;
};

void DefaultErrorBox(const std::string& title, const std::string& text) {
    TBox box(QMessageBox::Critical, title, text);
    box.exec();
}

void DefaultMessageBox(const std::string& title, const std::string& text) {
    TBox box(QMessageBox::NoIcon, title, text);
    box.exec();
}

#ifndef _WIN32
// Ends the program when the X window of the main window is destroyed by another client: the
// window can then never be closed, and a process without it would run on unseen. Another window
// of the program destroyed so (a box) is closed, which ends its modal loop. The X errors of Qt
// tidying away windows that are gone are expected and dropped.
class TDestroyedWindowWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const auto kind = static_cast<std::uint8_t>(event->response_type & 0x7F);
        if (kind == XCB_DESTROY_NOTIFY) {
            const xcb_window_t window =
                static_cast<const xcb_destroy_notify_event_t*>(message)->window;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->internalWinId() != window)
                    continue;
                fGone.push_back(window);
                if (widget == Application().MainForm()) {
                    // Ends every event loop, that of a box still open included; the window's
                    // shut-down then runs as after a close.
                    QCoreApplication::quit();
                } else {
                    QMetaObject::invokeMethod(widget, &QWidget::close, Qt::QueuedConnection);
                }
            }
        } else if (kind == 0 && !fGone.empty()) {
            const xcb_window_t resource =
                static_cast<const xcb_generic_error_t*>(message)->resource_id;
            return std::find(fGone.begin(), fGone.end(), resource) != fGone.end();
        }
        return false;
    }

private:
    std::vector<xcb_window_t> fGone;
};

#endif

// The main thread's receiver of hand-over wake-ups. Workers post to it under the lock, and it
// withdraws itself under the same lock when the QApplication deletes it, so no worker ever posts
// to an object that is going away.
class TWakeTarget : public QObject {
public:
    explicit TWakeTarget(QObject* parent) : QObject(parent) {
        std::lock_guard lock(Mutex());
        Current() = this;
    }
    ~TWakeTarget() override {
        std::lock_guard lock(Mutex());
        if (Current() == this)
            Current() = nullptr;
    }

    static void Wake() {
        std::lock_guard lock(Mutex());
        if (Current() != nullptr)
            QMetaObject::invokeMethod(
                Current(), [] { CheckSynchronize(); }, Qt::QueuedConnection);
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static TWakeTarget*& Current() {
        static TWakeTarget* current = nullptr;
        return current;
    }
};

} // namespace

TApplication::TApplication() : fErrorBox(DefaultErrorBox), fMessageBox(DefaultMessageBox) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
    platform::SetCallThreadKind(platform::TCallThread::UserInterface);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || fWakeTarget == app)
        return;
    fWakeTarget = app;
    new TWakeTarget(app);
#ifndef _WIN32
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        static TDestroyedWindowWatch watch;
        app->installNativeEventFilter(&watch);
    }
#endif
    SetMainThreadWakeup(&TWakeTarget::Wake);
    // Hand-overs queued before the wake-up existed would otherwise wait for the next one.
    QMetaObject::invokeMethod(
        app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
}

void TApplication::RegisterMainForm(QWidget& form) {
    if (!fMainForm)
        fMainForm = &form;
}

std::string TApplication::ErrorText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

void TApplication::HandleException() noexcept {
    try {
        try {
            throw;
        } catch (const Exception& e) {
            ShowException(e.Message);
        } catch (const std::exception& e) {
            ShowException(e.what());
        } catch (...) {
            ShowException("Unknown failure");
        }
    } catch (...) {
        // A box that cannot be shown must not take the program down with it.
    }
}

void TApplication::ShowException(const std::string& message) {
    const TUserAnswerCursor answer;
    fErrorBox(Title, ErrorText(message));
}

void TApplication::ShowMessage(const std::string& text) {
    const TUserAnswerCursor answer;
    fMessageBox(Title, text);
}

void TApplication::SetErrorBox(TBox box) {
    fErrorBox = box ? std::move(box) : DefaultErrorBox;
}

void TApplication::SetMessageBox(TBox box) {
    fMessageBox = box ? std::move(box) : DefaultMessageBox;
}

TApplication& Application() {
    static TApplication application;
    return application;
}

void ShowMessage(const std::string& text) {
    Application().ShowMessage(text);
}

#ifdef _WIN32
// Windows always has its desktop; its message queue never hangs on a server.
std::string DisplayProblem(const std::optional<std::string>&, const std::optional<std::string>&) {
    return {};
}

bool DisplayAnswers(std::chrono::milliseconds) {
    return true;
}
#else
std::string DisplayProblem(const std::optional<std::string>& platformGiven,
                           const std::optional<std::string>& displayGiven) {
    const QByteArray platform =
        platformGiven ? QByteArray::fromStdString(*platformGiven) : qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return {};
    const QByteArray display =
        displayGiven ? QByteArray::fromStdString(*displayGiven) : qgetenv("DISPLAY");
    // Without X but in a Wayland session, Qt shows the window through its Wayland plugin when
    // that is installed.
    if (display.isEmpty() && platform.isEmpty() &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                           QStringLiteral("/platforms"));
        if (!plugins.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty())
            return {};
        return "no X display: set DISPLAY, or install qt6-wayland for this Wayland session";
    }
    if (display.isEmpty())
        return "no X display: set DISPLAY";
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display.constData(), &screen);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return "cannot open the X display \"" + display.toStdString() + "\": " +
               (displayGiven ? "name a running X server with -display"
                             : "set DISPLAY to a running X server");
    return {};
}

bool DisplayAnswers(std::chrono::milliseconds within) {
    const auto* x11 = qGuiApp != nullptr
                          ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                          : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr)
        return true;
    if (xcb_connection_has_error(connection) != 0)
        return false;
    // The cheapest request with a reply. Qt's own reader thread takes it off the connection; the
    // reply is only looked for here, so that this thread never blocks on the server.
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(connection);
    xcb_flush(connection);
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection, cookie.sequence, &reply, &error) != 0) {
            const bool answered = reply != nullptr;
            std::free(reply);
            std::free(error);
            return answered;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            xcb_discard_reply(connection, cookie.sequence);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
#endif
