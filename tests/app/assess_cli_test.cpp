// --assess --json, run as a script runs it: no display, the estimates as JSON on standard output
// and status 0, the same figures as NIST's ea_non_iid; a file or an argument it cannot use gives
// one line on standard error and status 1.
#include "assess/EntropyAssessment.h"
#include "tests/support/Program.h"
#include "tests/support/Vectors.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using TRun = testsupport::TProgramRun;

TRun Assess(const QStringList& arguments) {
    return testsupport::RunWithoutDisplay(arguments);
}

// The estimators' names as tests/data/assess_estimates.txt gives them, in TEstimator's order.
const char* const kFixtureNames[kEstimatorCount] = {
    "MostCommon", "Collision", "Markov", "Compression", "TTuple",
    "LRS",        "MultiMCW",  "Lag",    "MultiMMC",    "LZ78Y"};

QString FixturePath(const std::string& name) {
    return QString::fromStdString(testsupport::DataPath("assess/" + name + ".bin"));
}

} // namespace

// Every figure the reference tool printed for one fixture, from the JSON, with --bits given as
// the fixture was assessed: 4, 1 and 8, the fewest and the most bits a sample takes.
TEST(AssessCommand, PrintsTheReferenceToolsFiguresAsJson) {
    for (const std::string file : {"biased-8000", "bits-20000", "bytes-6000"}) {
        SCOPED_TRACE(file);
        std::vector<testsupport::VectorRow> rows;
        for (const auto& row : testsupport::LoadVectors("assess_estimates.txt"))
            if (row.fields[0] == file)
                rows.push_back(row);
        ASSERT_FALSE(rows.empty());
        const TRun run =
            Assess({QStringLiteral("--assess"), FixturePath(file), QStringLiteral("--bits"),
                    QString::fromStdString(rows[0].fields[1]), QStringLiteral("--json")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        QJsonParseError error{};
        const QJsonObject json =
            QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
        EXPECT_EQ(json[QStringLiteral("status")].toString(), QStringLiteral("done"));
        for (const auto& row : rows) {
            QJsonValue value;
            if (row.fields[2] == "total") {
                value = json[QString::fromStdString(row.fields[3] == "initial" ? "initial"
                                                                               : row.fields[3])];
            } else {
                const auto at =
                    std::find(std::begin(kFixtureNames), std::end(kFixtureNames), row.fields[3]);
                ASSERT_NE(at, std::end(kFixtureNames)) << row;
                const char* name =
                    EstimatorName(static_cast<TEstimator>(at - std::begin(kFixtureNames)));
                value = json[QString::fromStdString(row.fields[2])]
                            .toObject()[QString::fromLatin1(name)];
            }
            if (row.fields[4] == "-") {
                EXPECT_TRUE(value.isNull() || value.isUndefined()) << row;
            } else {
                ASSERT_TRUE(value.isDouble()) << row;
                EXPECT_NEAR(value.toDouble(), std::stod(row.fields[4]), 1e-6) << row;
            }
        }
    }
}

// What cannot be assessed says why in one line and fails; what has nothing to estimate still
// gives its JSON, whose status says so; samples all of one value carry 0 bits, not none.
TEST(AssessCommand, BadInputIsOneLineAndStatus1AndNeverACrash) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString empty = write("empty.bin", {});
    const QString one = write("one.bin", QByteArray(1, '\x05'));
    const QString same = write("same.bin", QByteArray(1'000'000, '\x07'));
    const QString fixture = FixturePath("short-300");
    struct {
        QStringList arguments;
        const char* error; // the start of the one line on standard error
    } const failures[] = {
        {{"--assess", folder.filePath("missing.bin")}, "ormalin-demo: cannot read "},
        {{"--assess", empty}, "ormalin-demo: "},
        {{"--assess", folder.path()}, "ormalin-demo: cannot read "},
        {{"--assess"}, "ormalin-demo: --assess needs a value"},
        {{"--assess", fixture, "--bits", "0"}, "ormalin-demo: --bits takes"},
        {{"--assess", fixture, "--bits", "9"}, "ormalin-demo: --bits takes"},
        {{"--assess", fixture, "--bits", "4x"}, "ormalin-demo: --bits takes"},
        {{"--bits", "4"}, "ormalin-demo: --bits belongs to --assess"},
        {{"--assess", fixture, "--inspect"}, "ormalin-demo: --assess runs alone"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const TRun run = Assess(c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_NE(Assess({"--assess", empty}).err.find("is empty"), std::string::npos);

    const QString zeros = write("zeros.bin", QByteArray(100'000, '\0'));
    struct {
        QString file;
        const char* status;
        QJsonValue initial;
    } const nothing[] = {{one, "too few samples", QJsonValue::Null},
                         {same, "one symbol", 0.0},
                         {zeros, "one symbol", 0.0}};
    for (const auto& c : nothing) {
        SCOPED_TRACE(c.file.toStdString());
        const TRun run = Assess({QStringLiteral("--assess"), c.file, QStringLiteral("--json")});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const QJsonObject json =
            QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
        EXPECT_EQ(json[QStringLiteral("status")].toString().toStdString(), c.status);
        EXPECT_EQ(json[QStringLiteral("initial")], c.initial) << run.out;
        EXPECT_EQ(json[QStringLiteral("H_original")], c.initial) << run.out;
    }
}
