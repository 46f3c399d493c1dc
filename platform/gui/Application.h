// The application object: the program's title and main window, the boundary where a command's
// exception turns into the default error box (the program then goes on), the plain message dialog,
// and the wake-up that lets worker threads hand calls over to the main thread's event loop. Tests
// replace both boxes by recorders.
#pragma once

#include "platform/gui/WaitCursor.h"
#include "platform/observer.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

class TApplication {
public:
    // A box is shown with the title and the text, both Windows-1252 bytes, and returns when the
    // user has dismissed it.
    using TBox = std::function<void(const std::string& title, const std::string& text)>;

    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Readies the object for the QApplication that exists by now: worker hand-overs from here on
    // wake the main thread through its event loop, the calling thread's platform calls are
    // reported as the user interface's, and on X the program ends when its main window is
    // destroyed from outside (a window that is gone can never be closed).
    void Initialize();

    // The main window: the boxes belong to it and open centred on it. The first window that
    // registers keeps the place for as long as it lives, as the first form made is the main form.
    void RegisterMainForm(QWidget& form);
    QWidget* MainForm() const { return fMainForm; }

    // Whether the main window gets its own taskbar button. Every top-level window here has no
    // owner window, so the option only records the request; set it before any window exists.
    bool MainFormOnTaskBar = false;
    std::string Title = "Ormalin Demo";

    // Runs a command; an exception escaping it is shown in the error box and goes no further.
    template <class Command> void Run(Command&& command) noexcept {
        try {
            std::forward<Command>(command)();
        } catch (...) {
            HandleException();
        }
    }

    // Runs the named command (its handler's name, "btnEncryptClick"): the platform calls it makes
    // are reported under that name.
    template <class Command> void Run(const char* name, Command&& command) noexcept {
        const platform::TCommandScope scope(name);
        Run(std::forward<Command>(command));
    }

    // Shows the exception being handled (call only inside a catch block).
    void HandleException() noexcept;
    // The error box's text: the message, plus a full stop when its last character sorts after
    // the full stop (so "NTE_BAD_KEY" reads "NTE_BAD_KEY." and "Bad key." stays as it is).
    static std::string ErrorText(const std::string& message);
    void ShowException(const std::string& message);
    void ShowMessage(const std::string& text);

    // A null box puts the default one back: the error box with the stop icon, the message box
    // with one OK button.
    void SetErrorBox(TBox box);
    void SetMessageBox(TBox box);

private:
    TBox fErrorBox;
    TBox fMessageBox;
    // The QApplication whose event loop the wake-up was installed on.
    const QObject* fWakeTarget = nullptr;
    QPointer<QWidget> fMainForm;
};

// The one application object of the program.
TApplication& Application();

// The plain message dialog with one OK button, titled with the application's title.
void ShowMessage(const std::string& text);

// Why no window can be shown on this display, or "" when one can: on X, no DISPLAY set (outside a
// Wayland session) or no server answering there. Called before the QApplication exists, which would
// end the program with advice that does not apply. The platform plugin and the display are the
// ones given (Qt's -platform and -display options), else QT_QPA_PLATFORM's and DISPLAY's.
std::string DisplayProblem(const std::optional<std::string>& platform = std::nullopt,
                           const std::optional<std::string>& display = std::nullopt);

// Whether the X server the application shows its windows on answers a request within the time;
// true off X. Qt's taking down of a window waits for the server without any bound, so a program
// asks this before it takes down a window whose end must not keep it from its own shut-down.
bool DisplayAnswers(std::chrono::milliseconds within);

// Connects a widget's signal to a command handler, Handler(Sender), through the application's
// exception boundary; name is the handler's name, which its platform calls are reported under.
// The wait cursor shows while the handler runs, and is back before an error box opens. Signal
// arguments are not passed on.
template <class Sender, class Signal, class Receiver>
QMetaObject::Connection ConnectEvent(Sender* sender, Signal signal, Receiver* receiver,
                                     void (Receiver::*handler)(QObject*), const char* name) {
    return QObject::connect(sender, signal, receiver, [sender, receiver, handler, name] {
        Application().Run(name, [&] {
            const TWaitCursor busy;
            (receiver->*handler)(sender);
        });
    });
}
