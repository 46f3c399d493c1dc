// Test main of the window's tests: one QApplication on the offscreen platform (Qt's Windows one
// on Windows), the platform's
// application object initialised as the program does, and a private state folder so that no
// test touches the user's own registry hive. Without a display the mouse collector's first
// cursor read fails and it ends, so only the keys a test types reach the entropy pool.
#include "platform/gui/Application.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
#ifndef _WIN32
    // On Windows the windows go to Wine's (or the system's) desktop through Qt's own platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    qunsetenv("ORMALIN_REGISTRY_HIVE");
    qunsetenv("DISPLAY");
#ifdef _WIN32
    // Windows' own file dialogs are no widgets a test can answer; Qt's are.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
#endif
    QApplication app(argc, argv);
    Application().Initialize();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
