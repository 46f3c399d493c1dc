// The real program, started as a user starts it (offscreen, in a private state folder), left to
// run its start-up and its mouse thread for a moment, then closed by SIGTERM, which the program
// handles as a close of its window.
#include "tests/support/Vectors.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
        environment.remove(QStringLiteral("ORMALIN_REGISTRY_HIVE"));
        if (!run.hive.isEmpty())
            environment.insert(QStringLiteral("ORMALIN_REGISTRY_HIVE"), run.hive);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(ORMALIN_DEMO_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        QThread::msleep(1500);
        ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().data();
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().data();
        EXPECT_TRUE(QFile::exists(state.filePath(QStringLiteral("ormalin-demo/registry.reg"))));
    }
}
