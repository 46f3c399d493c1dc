// --timing-lab, run as a script runs it: no display; a short summary, or one JSON line with
// --json, and status 0 when the run finished, whatever it found; the timings as CSV with
// --export; a bad argument gives one line on standard error and status 1. The runs are a few
// thousand measurements: they check the plumbing, never a verdict.
#include "tests/support/Program.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using TRun = testsupport::TProgramRun;

std::size_t Lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST(TimingLabCommand, BadArgumentsGiveOneLineAndStatus1) {
    const struct {
        QStringList arguments;
        std::string said;
    } cases[] = {
        {{"--timing-lab"}, "--timing-lab needs a target"},
        {{"--timing-lab", "aes"}, "unknown timing target 'aes'"},
        {{"--timing-lab", "aes-table", "--measurements", "99"}, "--measurements takes"},
        {{"--timing-lab", "aes-table", "--measurements", "1e6"}, "--measurements takes"},
        {{"--timing-lab", "aes-table", "--measurements"}, "--measurements needs a value"},
        {{"--timing-lab", "aes-table", "--export", ""}, "--export needs a file name"},
        {{"--json"}, "--json belongs to --oracle-lab, --assess, --test-bytes or --timing-lab"},
        {{"--measurements", "1000"}, "--measurements belongs to --timing-lab"},
        {{"--seed", "3"}, "--seed belongs to --oracle-lab or --timing-lab"},
        {{"--timing-lab", "decrypt", "--inspect"}, "--timing-lab runs alone"},
        {{"--timing-lab", "decrypt", "--oracle", "sound"}, "--timing-lab runs alone"},
        {{"--timing-lab", "aes-table", "--measurements", "1000", "--export", "/nonexistent/t.csv"},
         "cannot write /nonexistent/t.csv"},
    };
    for (const auto& [arguments, said] : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const TRun run = testsupport::RunWithoutDisplay(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Lines(run.err), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("ormalin-demo: " + said, 0), 0u) << run.err;
    }
}

TEST(TimingLabCommand, SummarisesOrPrintsOneJsonLineAndExportsTlsfuzzersLayout) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString csv = folder.filePath(QStringLiteral("timing.csv"));
    const struct {
        QStringList arguments;
        std::string start;   // of standard output
        std::string header;  // of the export, when there is one
        std::size_t rowsMin; // rows of the export at least
    } cases[] = {
        {{"--timing-lab", "aes-bitsliced", "--measurements", "2000"},
         "aes-bitsliced (dudect): ",
         "",
         0},
        {{"--timing-lab", "aes-table", "--measurements", "3000", "--seed", "5", "--json",
          "--export", csv},
         "{\"target\":\"aes-table\",\"method\":\"dudect\",\"measurements\":3000,"
         "\"calls_per_measurement\":8,\"seed\":5,",
         "fixed,random",
         1000},
        {{"--timing-lab", "raw-rsa", "--measurements", "350", "--json", "--export", csv},
         "{\"target\":\"raw-rsa\",\"method\":\"marvin\",\"measurements\":350,"
         "\"calls_per_measurement\":1,",
         "valid_32,wrong_first_byte,wrong_block_type,no_separator,short_padding_7,"
         "valid_longest,valid_0",
         50},
    };
    for (const auto& [arguments, start, header, rowsMin] : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QFile::remove(csv);
        const TRun run = testsupport::RunWithoutDisplay(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind(start, 0), 0u) << run.out;
        if (arguments.contains(QStringLiteral("--json"))) {
            EXPECT_EQ(Lines(run.out), 1u) << run.out;
            EXPECT_NE(run.out.find(",\"verdict\":\""), std::string::npos) << run.out;
        } else {
            EXPECT_NE(run.out.find(" in 2,000 measurements"), std::string::npos) << run.out;
        }
        if (header.empty())
            continue;
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = file.readAll().split('\n');
        EXPECT_EQ(rows.front().toStdString(), header);
        EXPECT_GE(static_cast<std::size_t>(rows.size()), rowsMin);
        // Seconds: a timed AES block or RSA decryption takes well under one.
        EXPECT_TRUE(rows[1].contains("e-0")) << rows[1].toStdString();
    }
}
