// The real program (ORMALIN_DEMO_PROGRAM), started by a test as a user starts it: in a private
// state folder with its own hive, offscreen, left to run its start-up and its mouse thread for a
// moment, then closed by SIGTERM, which it handles as a close of its window; or run to its end
// without a display, as a script runs its window-less commands.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// The caller's environment with the state folder (and so the hive) of the test's own, no hive
// named, and the offscreen platform when asked.
inline QProcessEnvironment ProgramEnvironment(const QString& stateFolder, bool offscreen = true) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateFolder);
    environment.remove(QStringLiteral("ORMALIN_REGISTRY_HIVE"));
#ifdef _WIN32
    // On Windows the window goes to the desktop, through Qt's own Windows platform.
    (void)offscreen;
#else
    if (offscreen)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#endif
    return environment;
}

// What a run of the program to its end gave: its exit status (-1 when it crashed or had to be
// killed after a minute) and its two outputs.
struct TProgramRun {
    int exitCode = -1;
    std::string out, err;
};

// Waits for the started program to end, for at most the time given, then kills it: what it gave.
inline TProgramRun Finished(QProcess& program, int milliseconds) {
    TProgramRun run;
    if (!program.waitForFinished(milliseconds)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = program.readAllStandardOutput().toStdString();
    run.err = program.readAllStandardError().toStdString();
    return run;
}

// Starts the program with the arguments, lets it run for a moment, and expects it to be running
// then and to end with status 0 when SIGTERM closes it; what it wrote.
inline TProgramRun RunThenStop(const QProcessEnvironment& environment,
                               const QStringList& arguments = {}) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORMALIN_DEMO_PROGRAM), arguments);
    EXPECT_TRUE(program.waitForStarted(10000));
    QThread::msleep(1500);
    EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().data();
    program.terminate();
    const TProgramRun run = Finished(program, 10000);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run;
}

// RunThenStop, for a test that needs nothing of what the program wrote.
inline void RunThenTerminate(const QProcessEnvironment& environment,
                             const QStringList& arguments = {}) {
    (void)RunThenStop(environment, arguments);
}

// Runs the program with the arguments to its end in the environment given.
inline TProgramRun RunToEnd(const QProcessEnvironment& environment, const QStringList& arguments) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORMALIN_DEMO_PROGRAM), arguments);
    return Finished(program, 60000);
}

// The environment of a script, or of a user, without any display: no X, no Wayland, no platform
// plugin named; the state folder given.
inline QProcessEnvironment WithoutDisplay(const QString& stateFolder) {
    QProcessEnvironment environment = ProgramEnvironment(stateFolder, false);
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

// Runs the program with the arguments to its end, without any display, as a script runs it, in a
// state folder of its own.
inline TProgramRun RunWithoutDisplay(const QStringList& arguments) {
    QTemporaryDir state;
    return RunToEnd(WithoutDisplay(state.path()), arguments);
}

} // namespace testsupport
