// The four modes without a window as a reader runs them: a short summary by default, whose lines
// say what was found, and with --json the same run as one JSON line; standard error stays empty
// when it is no terminal (no progress line).
#include "tests/support/Program.h"
#include "tests/support/Vectors.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

QString Data(const std::string& name) {
    return QString::fromStdString(testsupport::DataPath(name));
}

} // namespace

TEST(Summaries, EachModeSummarisesByDefaultAndPrintsOneJsonLineWithJson) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile zeros(folder.filePath(QStringLiteral("zeros.bin")));
    ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
    zeros.write(QByteArray(100'000, '\0'));
    zeros.close();
    // The lab's known pair: each attack costs the same queries every run.
    const QString pair = Data("lab/rsa1024.pem");
    const struct {
        QStringList arguments;
        std::vector<std::string> said; // in the summary, in this order
        const char* firstKey;          // of the JSON
    } cases[] = {
#ifdef _WIN32
        // The system hides the raw block from the lab's own oracles: they say they cannot answer.
        {{"--oracle-lab", "--oracle", "lenient", "--seed", "7", "--text", "Hi, Bob", "--key", pair},
         {"oracle: lenient, seed 7\nnot recovered: the oracle could not answer ("},
         "oracle"},
#else
        {{"--oracle-lab", "--oracle", "lenient", "--seed", "7", "--text", "Hi, Bob", "--key", pair},
         {"oracle: lenient, seed 7\nrecovered after ", " queries in ",
          " s: \"Hi, Bob\"\nthe same as the text encrypted\n"},
         "oracle"},
        {{"--oracle-lab", "--oracle", "lenient", "--seed", "2", "--text",
          "\x01\x7F"
          "ab",
          "--key", pair},
         {"recovered after ", ": 017F6162 (hexadecimal: not all of it is printable text)\n"},
         "oracle"},
        {{"--oracle-lab", "--oracle", "sound"},
         {"oracle: sound, seed 1\nnot recovered: the oracle accepted a block known to be badly "
          "padded"},
         "oracle"},
#endif
        {{"--assess", Data("assess/biased-8000.bin")},
         {"biased-8000.bin: 8,000 samples of 4 bits, ",
          " distinct values\nmin-entropy: ", " bits a sample, of 4 (the initial estimate; ",
          " binds)\n  H_original ", "; --json gives every estimate\n"},
         "status"},
        {{"--assess", zeros.fileName(), "--bits", "8"},
         {"zeros.bin: 100,000 samples of 8 bits, 1 distinct value\n"
          "min-entropy: 0 bits a sample: every sample has the same value\n"},
         "status"},
        {{"--test-bytes", Data("bytetests/long-run.bin")},
         {"long-run.bin: 20,004 bytes\nFIPS 140-2: 5 of 8 blocks passed, 3 failed (",
          " expected of random bytes): monobit 0, poker 0, runs 0, long run 3, continuous run 0\n"
          "entropy: 7.99120",
          "\nchi-square: ", "\nmean: ", "\nMonte Carlo pi: ", "\nserial correlation: "},
         "bytes"},
        {{"--timing-lab", "aes-bitsliced", "--measurements", "2000"},
         {"aes-bitsliced (dudect): ", " in 2,000 measurements"},
         "target"},
    };
    for (const auto& [arguments, said, firstKey] : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const testsupport::TProgramRun summary = testsupport::RunWithoutDisplay(arguments);
        ASSERT_EQ(summary.exitCode, 0) << summary.err;
        EXPECT_EQ(summary.err, "");
        std::size_t at = 0;
        for (const std::string& part : said) {
            const std::size_t found = summary.out.find(part, at);
            ASSERT_NE(found, std::string::npos) << "'" << part << "' in:\n" << summary.out;
            at = found + part.size();
        }

        const testsupport::TProgramRun json =
            testsupport::RunWithoutDisplay(arguments + QStringList{QStringLiteral("--json")});
        ASSERT_EQ(json.exitCode, 0) << json.err;
        EXPECT_EQ(json.err, "");
        EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << json.out;
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
        EXPECT_EQ(json.out.rfind(std::string("{\"") + firstKey + "\"", 0), 0u) << json.out;
    }
}
