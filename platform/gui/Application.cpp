#include "platform/gui/Application.h"

#include "platform/gui/AnsiText.h"
#include "platform/rtl.h"
#include "platform/thread.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <exception>
#include <mutex>

namespace {

void DefaultErrorBox(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Critical, FromAnsi(title), FromAnsi(text), QMessageBox::Ok);
    box.exec();
}

void DefaultMessageBox(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, FromAnsi(title), FromAnsi(text), QMessageBox::Ok);
    box.exec();
}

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
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || fWakeTarget == app)
        return;
    fWakeTarget = app;
    new TWakeTarget(app);
    SetMainThreadWakeup(&TWakeTarget::Wake);
    // Hand-overs queued before the wake-up existed would otherwise wait for the next one.
    QMetaObject::invokeMethod(
        app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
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
    fErrorBox(Title, ErrorText(message));
}

void TApplication::ShowMessage(const std::string& text) {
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
