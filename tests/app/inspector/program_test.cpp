// The program's command line, run as a user runs it: --help and --version print and exit 0
// without a display, --inspect starts with the Inspector open, anything else is refused with a
// usage line and status 2; --calls-log writes the session's calls to a file.
#include "tests/support/Program.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <string>

namespace {

using TRun = testsupport::TProgramRun;

TRun RunProgram(const QStringList& arguments, bool withDisplay) {
    QTemporaryDir state;
    QProcessEnvironment environment = testsupport::ProgramEnvironment(state.path(), withDisplay);
    environment.remove(QStringLiteral("DISPLAY"));
    if (!withDisplay)
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return testsupport::RunToEnd(environment, arguments);
}

TEST(CommandLine, HelpAndVersionPrintAndExitWithoutADisplay) {
    const TRun help = RunProgram({QStringLiteral("--help")}, false);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_NE(help.out.find("Usage: ormalin-demo"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--inspect"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    const TRun version = RunProgram({QStringLiteral("--version")}, false);
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out.rfind("ormalin-demo ", 0), 0u) << version.out;
    EXPECT_EQ(version.out.back(), '\n');
}

TEST(CommandLine, AnyOtherArgumentIsRefusedWithUsageAndStatus2) {
    for (const char* argument : {"--bogus", "file.reg", "-h", "--inspect=yes", ""}) {
        SCOPED_TRACE(argument);
        const TRun run = RunProgram({QString::fromLatin1(argument)}, false);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("Usage: ormalin-demo"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // A bad argument beside a good one is still refused.
    EXPECT_EQ(RunProgram({QStringLiteral("--inspect"), QStringLiteral("x")}, false).exitCode, 2);
}

TEST(CommandLine, InspectStartsWithTheInspectorOpenAndStillClosesCleanly) {
    QTemporaryDir state;
    testsupport::RunThenTerminate(testsupport::ProgramEnvironment(state.path()),
                                  {QStringLiteral("--inspect")});
}

// Every call of a session, from the provider's acquisition at start-up to its release at the
// close, one JSON object a line, numbered in the order the calls returned.
TEST(CommandLine, CallsLogHoldsEveryCallOfTheSessionAsJsonLines) {
    QTemporaryDir state;
    const QString log = state.filePath(QStringLiteral("calls.jsonl"));
    testsupport::RunThenTerminate(testsupport::ProgramEnvironment(state.path()),
                                  {QStringLiteral("--calls-log"), log});
    if (HasFatalFailure())
        return;
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList functions;
    double sequence = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        ASSERT_TRUE(line.endsWith('\n'));
        const QJsonObject call = QJsonDocument::fromJson(line).object();
        ASSERT_FALSE(call.isEmpty()) << line.constData();
        EXPECT_GT(call[QStringLiteral("sequence")].toDouble(), sequence);
        sequence = call[QStringLiteral("sequence")].toDouble();
        functions << call[QStringLiteral("function")].toString();
    }
    ASSERT_FALSE(functions.isEmpty());
    EXPECT_TRUE(functions.contains(QStringLiteral("CryptAcquireContextA")));
    EXPECT_TRUE(functions.contains(QStringLiteral("CryptGenKey")));
    EXPECT_EQ(functions.back(), QStringLiteral("CryptReleaseContext"));

    // A file that cannot be made is said at once, and the program does not start.
    const TRun refused = testsupport::RunToEnd(
        testsupport::ProgramEnvironment(state.path()),
        {QStringLiteral("--calls-log"), state.filePath(QStringLiteral("no/such/folder/calls"))});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("cannot write the calls log"), std::string::npos) << refused.err;
}

} // namespace
