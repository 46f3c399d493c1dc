// --test-bytes FILE --json, run as a script runs it: no display, one JSON line with the FIPS 140-2
// counts and ent's figures and status 0; a file that is missing, empty or unreadable gives one line
// on standard error and status 1.
#include "tests/support/Program.h"
#include "tests/support/Vectors.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

using TRun = testsupport::TProgramRun;

TRun TestBytes(const QStringList& arguments) {
    return testsupport::RunWithoutDisplay(arguments);
}

} // namespace

TEST(TestBytes, PrintsTheCountsAndFiguresOfAFileAsOneJsonLine) {
    const QString file = QString::fromStdString(testsupport::DataPath("bytetests/long-run.bin"));
    const TRun run = TestBytes({QStringLiteral("--test-bytes"), file, QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The counts rngtest gives for this file (tests/data/byte_tests.txt).
    EXPECT_EQ(run.out.rfind("{\"bytes\":20004,\"fips_140_2\":{\"lead_bytes\":4,\"blocks\":8,"
                            "\"successes\":5,\"failures\":3,\"monobit\":0,\"poker\":0,\"runs\":0,"
                            "\"long_run\":3,\"continuous_run\":0,",
                            0),
              0u)
        << run.out;
    EXPECT_NE(run.out.find(",\"ent\":{\"entropy\":7.99120"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
}

TEST(TestBytes, AMissingEmptyOrUnreadableFileIsOneLineAndStatus1) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile empty(folder.filePath(QStringLiteral("empty.bin")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--test-bytes"), folder.filePath(QStringLiteral("none"))},
          QStringList{QStringLiteral("--test-bytes"), empty.fileName()},
          QStringList{QStringLiteral("--test-bytes"), folder.path()},
          QStringList{QStringLiteral("--test-bytes")}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const TRun run = TestBytes(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("ormalin-demo: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}
