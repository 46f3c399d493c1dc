// What an Inspector page is given: the narrow view of the main window it inspects (its controls
// and read-only views of its long-lived objects), the shared call log, and a tick while the
// Inspector is shown. Everything here lives on the user-interface thread. Every page's maker
// builds its page for the Inspector's tab widget, which takes ownership.
//
// Page slots run outside the application's error boundary: what they call is total or noexcept
// (the dissections never fail, a read that can raise is caught where it is made and shown).
#pragma once

#include "app/InspectedWindow.h"

#include <QObject>
#include <QTimer>

#include <cstdint>

class TCallLog;

class TPageContext : public QObject {
    Q_OBJECT

public:
    // The tick's period while the Inspector is shown.
    static constexpr int kTickMilliseconds = 250;

    TPageContext(TInspectedWindow window, TCallLog& calls, QObject* parent = nullptr);

    // The main window's controls and objects; the window outlives every page.
    const TInspectedWindow& Window() const { return fWindow; }
    // Null when start-up could not make the object.
    const TKeyGenerator* KeyGenerator() const { return fWindow.keyGenerator; }
    const TIsaac* Isaac() const { return fWindow.isaac; }
    std::uint64_t IsaacOutputsUsed() const {
        return fWindow.isaacOutputsUsed ? fWindow.isaacOutputsUsed() : 0;
    }
    // The pool's samples kept for their measurement; null without a store.
    const TSampleStore* Samples() const { return fWindow.samples; }
    // Reports a finished assessment of a source's samples to whoever keeps them.
    void SourceAssessed(TSampleSource source, const TAssessment& figures) const {
        if (fWindow.sourceAssessed)
            fWindow.sourceAssessed(source, figures);
    }
    TCallLog& Calls() const { return fCalls; }

    bool Shown() const { return fShown; }
    // Called by the Inspector window when it is shown or hidden.
    void SetShown(bool shown);

signals:
    // Four times a second while the Inspector is shown: the moment to poll live state.
    void Tick();
    void ShownChanged(bool shown);

private:
    TInspectedWindow fWindow;
    TCallLog& fCalls;
    QTimer fTimer;
    bool fShown = false;
};
