// The real program, started as a user starts it (offscreen, in a private state folder), left to
// run its start-up and its mouse thread for a moment, then closed by SIGTERM, which the program
// handles as a close of its window; on a private X server, also when its window is destroyed from
// outside and when the server stops answering.
#include "tests/support/Program.h"
#include "tests/support/Vectors.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#endif

#ifdef _WIN32
// On Windows the seed is the system registry's, and terminate() asks the window to close.
TEST(Program, RunsAndClosesCleanly) {
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    testsupport::RunThenTerminate(testsupport::ProgramEnvironment(state.path()));
}
#else
TEST(Program, RunsAndClosesCleanly) {
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    struct Run {
        const char* what;
        QString hive; // empty: the program's own hive in the state folder
    };
    const Run runs[] = {
        {"first start writes the seed into its own hive", {}},
        {"second start reads it", {}},
        {"a start-up error box is open when the stop comes",
         QString::fromStdString(testsupport::DataPath("hives/no_value.reg"))},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        QProcessEnvironment environment = testsupport::ProgramEnvironment(state.path());
        if (!run.hive.isEmpty())
            environment.insert(QStringLiteral("ORMALIN_REGISTRY_HIVE"), run.hive);
        testsupport::RunThenTerminate(environment);
        if (HasFailure())
            return;
        EXPECT_TRUE(QFile::exists(state.filePath(QStringLiteral("ormalin-demo/registry.reg"))));
    }
}
#endif

using testsupport::ProgramEnvironment;

// The manual page has an entry for every option that --help lists, the program's and Qt's.
TEST(Program, ItsManualPageHasEveryOptionOfItsHelp) {
    QProcess program;
    program.start(QStringLiteral(ORMALIN_DEMO_PROGRAM), {QStringLiteral("--help")});
    ASSERT_TRUE(program.waitForFinished(10000));
    const QStringList help = QString::fromLocal8Bit(program.readAllStandardOutput()).split(u'\n');
    QFile page(QStringLiteral(ORMALIN_MAN_PAGE));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QStringList entries = QString::fromUtf8(page.readAll()).split(u'\n');
    int options = 0;
    for (const QString& line : help) {
        if (!line.startsWith(QStringLiteral("  -")))
            continue;
        const QString option = line.trimmed().section(u' ', 0, 0).section(u'=', 0, 0);
        QString entry = QStringLiteral(".B ") + option;
        entry.replace(u'-', QStringLiteral("\\-"));
        EXPECT_TRUE(entries.contains(entry)) << "no \"" << entry.toStdString() << "\" in the page";
        ++options;
    }
    EXPECT_GE(options, 20);
}

#ifndef _WIN32

// Started without any display, the program says why in one line and ends with status 1.
TEST(Program, WithoutADisplaySaysWhyAndFails) {
    QTemporaryDir state;
    QProcessEnvironment environment = ProgramEnvironment(state.path());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORMALIN_DEMO_PROGRAM), {});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(said, QStringLiteral("ormalin-demo: no X display: set DISPLAY\n"));
}

namespace {

// A private Xvfb on a display it picks itself, and the program's environment for it. Needs Xvfb
// and xdotool (to wait for the window); Skipped() says why when either is missing.
class TXvfb {
public:
    explicit TXvfb(const QString& stateFolder) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        fXdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || fXdotool.isEmpty())
            return;
        fServer.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!fServer.waitForReadyRead(10000))
            return;
        const QString display =
            QStringLiteral(":") + QString::fromLatin1(fServer.readLine()).trimmed();
        fEnvironment = ProgramEnvironment(stateFolder);
        fEnvironment.insert(QStringLiteral("DISPLAY"), display);
        fEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Under LeakSanitizer: the X11 plugin reaches libdbus, whose buffers live until the end.
        const QString suppressions = QStringLiteral("suppressions=") +
                                     QString::fromStdString(testsupport::DataPath("../lsan.supp"));
        const QString sanitizer = fEnvironment.value(QStringLiteral("LSAN_OPTIONS"));
        fEnvironment.insert(QStringLiteral("LSAN_OPTIONS"),
                            sanitizer.isEmpty() ? suppressions : sanitizer + u':' + suppressions);
        fReady = true;
    }
    ~TXvfb() {
        if (fServer.state() == QProcess::NotRunning)
            return;
        Signal(SIGCONT);
        fServer.terminate();
        fServer.waitForFinished(5000);
    }

    const char* Skipped() const { return fReady ? nullptr : "needs Xvfb and xdotool"; }
    const QProcessEnvironment& Environment() const { return fEnvironment; }
    void Signal(int signal) { ::kill(static_cast<pid_t>(fServer.processId()), signal); }

    // Runs xdotool on the main window once it is shown; its exit status.
    int OnMainWindow(const QStringList& command) {
        return OnWindow(QStringLiteral("^Ormalin Demo$"), command);
    }

    // Waits until a window of that name (a regular expression) is visible, then runs the
    // xdotool command on it; the tool's exit status.
    int OnWindow(const QString& name, const QStringList& command) {
        QProcess tool;
        tool.setProcessEnvironment(fEnvironment);
        tool.start(fXdotool,
                   QStringList{QStringLiteral("search"), QStringLiteral("--sync"),
                               QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name} +
                       command);
        if (!tool.waitForFinished(20000))
            return -1;
        return tool.exitCode();
    }

private:
    QString fXdotool;
    QProcess fServer;
    QProcessEnvironment fEnvironment;
    bool fReady = false;
};

} // namespace

// On a real X server, another client destroying the window (as `xdotool windowclose` does) ends
// the program.
TEST(Program, EndsWhenItsWindowIsDestroyedFromOutside) {
    QTemporaryDir state;
    TXvfb server(state.path());
    if (const char* why = server.Skipped())
        GTEST_SKIP() << why;
    QProcess program;
    program.setProcessEnvironment(server.Environment());
    program.start(QStringLiteral(ORMALIN_DEMO_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));

    EXPECT_EQ(server.OnMainWindow({QStringLiteral("windowclose")}), 0);
    const bool ended = program.waitForFinished(10000);
    if (!ended)
        program.kill();
    EXPECT_TRUE(ended) << "the program outlived its window";
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().data();
    program.waitForFinished(5000);
}

// An X server that stops answering (frozen here with SIGSTOP) while the window is up, with the
// Inspector open beside it or not: asked to end, the program runs its own shut-down and ends with
// status 0 within a few seconds, rather than waiting for the server to answer Qt's closing and
// taking down of the windows.
class ProgramOnAFrozenServer : public testing::TestWithParam<bool> {};

TEST_P(ProgramOnAFrozenServer, EndsWhenAsked) {
    QTemporaryDir state;
    TXvfb server(state.path());
    if (const char* why = server.Skipped())
        GTEST_SKIP() << why;
    QProcess program;
    program.setProcessEnvironment(server.Environment());
    QStringList arguments;
    if (GetParam())
        arguments << QStringLiteral("--inspect");
    program.start(QStringLiteral(ORMALIN_DEMO_PROGRAM), arguments);
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_EQ(server.OnMainWindow({}), 0);
    // Both windows up and the start-up done (a slow sanitizer build shows the Inspector well
    // after the main window): the server stops answering a program that is running, not one
    // still starting.
    if (GetParam()) {
        ASSERT_EQ(server.OnWindow(QStringLiteral("^Ormalin Inspector$"), {}), 0);
    }
    QThread::msleep(1000);

    server.Signal(SIGSTOP);
    QElapsedTimer took;
    took.start();
    program.terminate();
    const bool ended = program.waitForFinished(8000);
    const qint64 seconds = took.elapsed() / 1000;
    server.Signal(SIGCONT);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "still running after 8 s";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().data();
    EXPECT_LE(seconds, 4);
}

INSTANTIATE_TEST_SUITE_P(Inspector, ProgramOnAFrozenServer, testing::Bool(),
                         [](const auto& p) { return p.param ? "Open" : "Closed"; });
#endif
