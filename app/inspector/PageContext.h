// What an Inspector page is given: the main window's controls by name, read-only views of the
// window's long-lived objects, the shared call log, and a tick while the Inspector is shown.
// Everything here lives on the user-interface thread.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "app/OrmalinDemoUnit1.h"
#include "platform/rtl.h"

class TCallLog;
class TIsaac;
class TKeyGenerator;

class TInspectorContext : public QObject {
    Q_OBJECT

public:
    // The tick's period while the Inspector is shown.
    static constexpr int kTickMilliseconds = 250;

    TInspectorContext(TForm1& form, TCallLog& calls, QObject* parent = nullptr);

    TForm1& Form() const { return fForm; }
    // The main window's control of this objectName (its field name, "Memo1", "txtPubKey", ...).
    template <class T> T& Control(const char* objectName) const {
        T* control = fForm.findChild<T*>(QString::fromLatin1(objectName));
        Assert(control != nullptr, "The main window has no such control", __FILE__, __LINE__);
        return *control;
    }
    // Null when start-up could not make the object.
    const TKeyGenerator* KeyGenerator() const;
    const TIsaac* Isaac() const;
    TCallLog& Calls() const { return fCalls; }

    bool Shown() const { return fShown; }
    // Called by the Inspector window when it is shown or hidden.
    void SetShown(bool shown);

signals:
    // Four times a second while the Inspector is shown: the moment to poll live state.
    void Tick();
    void ShownChanged(bool shown);

private:
    TForm1& fForm;
    TCallLog& fCalls;
    QTimer fTimer;
    bool fShown = false;
};
