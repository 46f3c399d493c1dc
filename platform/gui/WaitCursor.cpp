#include "platform/gui/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace {

bool OnTheWindowsThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return qobject_cast<const QGuiApplication*>(application) != nullptr &&
           QThread::currentThread() == application->thread();
}

} // namespace

TWaitCursor::TWaitCursor() : fShown(OnTheWindowsThread()) {
    if (fShown)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
    if (fShown)
        QGuiApplication::restoreOverrideCursor();
}

TUserAnswerCursor::TUserAnswerCursor() {
    if (!OnTheWindowsThread())
        return;
    const QCursor* shown = QGuiApplication::overrideCursor();
    fShown = shown != nullptr && shown->shape() == Qt::WaitCursor;
    if (fShown)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
}

TUserAnswerCursor::~TUserAnswerCursor() {
    if (fShown)
        QGuiApplication::restoreOverrideCursor();
}
