#include "app/inspector/PageContext.h"

TInspectorContext::TInspectorContext(TForm1& form, TCallLog& calls, QObject* parent)
    : QObject(parent), fForm(form), fCalls(calls) {
    fTimer.setInterval(kTickMilliseconds);
    connect(&fTimer, &QTimer::timeout, this, &TInspectorContext::Tick);
}

const TKeyGenerator* TInspectorContext::KeyGenerator() const {
    return fForm.KeyGenerator();
}

const TIsaac* TInspectorContext::Isaac() const {
    return fForm.Isaac();
}

void TInspectorContext::SetShown(bool shown) {
    if (shown == fShown)
        return;
    fShown = shown;
    if (shown)
        fTimer.start();
    else
        fTimer.stop();
    emit ShownChanged(shown);
    if (shown)
        emit Tick();
}
