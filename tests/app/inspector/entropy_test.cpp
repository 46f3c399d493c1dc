// The Entropy page follows the pool as a user feeds and drains it, says why the mouse thread
// stopped, never claims more entropy than it can hold or than 4 bits a nibble, and shows each
// source's measurement as the reference tool gives it, made on a worker while the page is in
// front; the worker's stale runs are dropped.
#include "app/inspector/randomness/AssessmentRunner.h"
#include "app/inspector/randomness/EntropyPage.h"
#include "assess/HealthTests.h"
#include "entropy/EntropyBound.h"
#include "entropy/EntropyWell.h"
#include "tests/app/inspector/Fixture.h"
#include "tests/entropy/SamplingFakes.h"
#include "tests/support/Vectors.h"

#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <map>
#include <thread>

namespace {

class EntropyPage : public testsupport::InspectorTest {
protected:
    int Gauge(const char* name) { return Find<QProgressBar>(name).value(); }
    std::string Label(const char* name) { return Find<QLabel>(name).text().toStdString(); }
    void Type(int count) {
        auto& memo = Find<QPlainTextEdit>("txtEntropyWellKey");
        memo.setFocus();
        for (int i = 0; i < count; ++i)
            QTest::keyClick(&memo, static_cast<char>('a' + i % 26));
    }
};

TEST_F(EntropyPage, FollowsTypedKeysAndSafeKey) {
    Open();
    inspector->ShowPage("pageEntropy");
    Settle();
    EXPECT_EQ(Gauge("entropyKeysReady"), 0);
    EXPECT_EQ(Gauge("entropyBatchWords"), 0);

    Type(12);
    Settle();
    EXPECT_EQ(Gauge("entropyKeyNibbles"), 4) << "12 presses: one word and 4 nibbles";
    EXPECT_EQ(Gauge("entropyBatchWords"), 1);
    EXPECT_EQ(Label("entropyKeyboardWords").rfind("1 words", 0), 0u)
        << Label("entropyKeyboardWords");

    Type(52);
    Settle();
    EXPECT_EQ(Gauge("entropyKeysReady"), 1) << "64 presses make one batch";
    EXPECT_EQ(Gauge("entropyBatchWords"), 0);
    EXPECT_EQ(Gauge("entropyKeyNibbles"), 0);
    EXPECT_EQ(Label("entropyBatches"), "1");
    EXPECT_EQ(Label("entropyReseed"), "in 8 batches");
    EXPECT_EQ(Find<QProgressBar>("entropyKeysReady").text().toStdString(), "1 of 8 keys ready");
    EXPECT_NE(Label("entropyEstimate").find("at most 256 bits (an upper bound"), std::string::npos)
        << Label("entropyEstimate");

    QTest::mouseClick(&Find<QPushButton>("Button3"), Qt::LeftButton);
    Settle();
    EXPECT_EQ(Gauge("entropyKeysReady"), 0) << "Safe Key drew the one key";
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(errors.empty());
}

// The mouse thread's end, as the page words it, for each way it can end here.
TEST_F(EntropyPage, SaysWhyTheMouseThreadStopped) {
#ifndef _WIN32
    // On Windows the desktop's cursor is always there to read; the faked failures below still run.
    {
        // The tests run without an X display.
        Open();
        ASSERT_TRUE(testsupport::DrainUntil([&] {
            return form->Inspected().keyGenerator->Snapshot().MouseState !=
                   TMouseThreadState::mtsSampling;
        }));
        Settle();
        EXPECT_EQ(Label("entropyMouseState").rfind("stopped: no X display could be reached", 0), 0u)
            << Label("entropyMouseState");
        TearDown();
        SetUp();
    }
#endif
    testsupport::SamplingFakes fakes;
    fakes->cursorMode = testsupport::CursorMode::Failing;
    Open();
    ASSERT_TRUE(testsupport::DrainUntil([&] {
        return form->Inspected().keyGenerator->Snapshot().MouseState !=
               TMouseThreadState::mtsSampling;
    }));
    Settle();
#ifdef _WIN32
    // The system words the code's text its own way.
    EXPECT_EQ(Label("entropyMouseState")
                  .rfind("stopped: the cursor could not be read (ERROR_ACCESS_DENIED: ", 0),
              0u)
        << Label("entropyMouseState");
#else
    EXPECT_EQ(Label("entropyMouseState"),
              "stopped: the cursor could not be read (ERROR_ACCESS_DENIED: Access was refused.)");
#endif
}

// Runs the event loop, and the Inspector's tick, until done() or 20 s have passed.
bool PumpUntil(const std::function<bool()>& done, TPageContext& context) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        emit context.Tick();
        QThread::msleep(5);
    }
    return true;
}

// The estimators' names as tests/data/assess_estimates.txt gives them, in TEstimator's order.
const char* const kFixtureNames[kEstimatorCount] = {
    "MostCommon", "Collision", "Markov", "Compression", "TTuple",
    "LRS",        "MultiMCW",  "Lag",    "MultiMMC",    "LZ78Y"};

// A store seeded with a fixture of the reference tool's (keystrokes) and with nibbles that never
// change (mouse): the page shows the tool's every figure, marks the binding one, sets the health
// cutoffs from it, and says that the constant source gave nothing. Behind another tab it does not
// assess at all.
TEST_F(EntropyPage, ShowsTheReferenceToolsFiguresForEachSource) {
    Open();
    TSampleStore* store = sampleStore.get();
    const std::string fixture =
        testsupport::ReadFile(testsupport::DataPath("assess/uniform-10000.bin"));
    for (const char sample : fixture)
        store->AddSample(SourceIndex(TSampleSource::ssKeyboard), static_cast<std::uint8_t>(sample));
    for (int i = 0; i < 1000; ++i)
        store->AddSample(SourceIndex(TSampleSource::ssMouse), 9);

    inspector->ShowPage("pageCalls");
    for (int i = 0; i < 20; ++i)
        Settle();
    EXPECT_EQ(Label("entropyKeyboardAssessState"), "Not assessed yet.")
        << "a page behind another tab does nothing";

    inspector->ShowPage("pageEntropy");
    auto& table = Find<QTableWidget>("entropyKeyboardEstimates");
    ASSERT_TRUE(PumpUntil(
        [&] {
            return Label("entropyKeyboardInitial").rfind("Initial", 0) == 0 &&
                   Label("entropyMouseInitial").rfind("Every nibble", 0) == 0;
        },
        inspector->Context()))
        << Label("entropyKeyboardInitial") << " / " << Label("entropyMouseInitial");

    int compared = 0;
    for (const auto& row : testsupport::LoadVectors("assess_estimates.txt")) {
        if (row.fields[0] != "uniform-10000" || row.fields[2] == "total")
            continue;
        int estimator = 0;
        while (row.fields[3] != kFixtureNames[estimator])
            ++estimator;
        const int column = row.fields[2] == "literal" ? 0 : 2;
        const QString cell = table.item(estimator, column)->text();
        EXPECT_EQ(cell.section(u' ', 0, 0).toStdString(),
                  row.fields[4] == "-" ? "n/a" : row.fields[4])
            << row;
        // The initial estimate, 2.759160, is 4 x the bit-string compression estimate.
        const bool binds = row.fields[3] == "Compression" && column == 2;
        EXPECT_EQ(cell.endsWith(QLatin1String("(binds)")), binds) << row;
        EXPECT_EQ(table.item(estimator, column)->font().bold(), binds) << row;
        EXPECT_NE(table.item(estimator, column + 1)->text(), QLatin1String("-"))
            << "ideal data's figure beside it";
        ++compared;
    }
    EXPECT_EQ(compared, 20);
    const std::string initial = Label("entropyKeyboardInitial");
    EXPECT_NE(initial.find("2.759 bits a nibble = min(H_original 3.532125, 4 x H_bitstring "
                           "0.689790); Compression, bit string binds"),
              std::string::npos)
        << initial;
    EXPECT_NE(initial.find("Ideal 4-bit data of this length scores"), std::string::npos);

    // The health cutoffs follow the assessment.
    const THealthReport health = store->Health(SourceIndex(TSampleSource::ssKeyboard));
    EXPECT_NEAR(health.Entropy, 2.759160, 1e-6);
    EXPECT_EQ(health.RepetitionCutoff, RepetitionCutoff(2.759160));
    EXPECT_NE(
        Label("entropyKeyboardHealth").find("cutoff " + std::to_string(health.RepetitionCutoff)),
        std::string::npos);
    EXPECT_EQ(store->Health(SourceIndex(TSampleSource::ssMouse)).Entropy, 4.0)
        << "a source with no entropy keeps the claim's cutoffs";

    // 2.759160 x 10,000 far exceeds a key; the constant mouse counts nothing.
    const std::string measured = Label("entropyMeasured");
    EXPECT_NE(measured.find(QStringLiteral("measured: 256.0 bits = min(256, 0.000 bits a nibble x "
                                           "%1 mouse nibbles + 2.759 x %2 keystroke nibbles)")
                                .arg(QLocale().toString(1000), QLocale().toString(10000))
                                .toStdString()),
              std::string::npos)
        << measured;
    const std::string summary = Label("entropySummary");
    EXPECT_NE(summary.find("Mouse: every nibble was the same, so it gave nothing."),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("Keystrokes: each nibble carries about 2.8 of its 4 bits"),
              std::string::npos)
        << summary;
}

// Save samples writes the very nibbles assessed, and Save assessment the figures as JSON, through
// the file dialog a user fills in.
TEST_F(EntropyPage, SavesTheSamplesAssessedAndTheirFigures) {
    Open();
    TSampleStore* store = sampleStore.get();
    std::vector<std::uint8_t> samples;
    for (int i = 0; i < 200; ++i)
        samples.push_back(static_cast<std::uint8_t>((i * 7 + i / 16) & 15));
    for (const std::uint8_t sample : samples)
        store->AddSample(SourceIndex(TSampleSource::ssKeyboard), sample);
    inspector->ShowPage("pageEntropy");
    ASSERT_TRUE(PumpUntil([&] { return Label("entropyKeyboardInitial").rfind("Initial", 0) == 0; },
                          inspector->Context()));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const auto& [button, file] : {std::pair{"entropyKeyboardSaveSamples", "k.bin"},
                                       std::pair{"entropyKeyboardSaveAssessment", "k.json"}}) {
        const QString path = folder.filePath(QString::fromLatin1(file));
        QTimer::singleShot(0, [path] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();
        });
        QTest::mouseClick(&Find<QPushButton>(button), Qt::LeftButton);
        EXPECT_NE(Label("entropyKeyboardSaved").find(path.toStdString()), std::string::npos)
            << Label("entropyKeyboardSaved");
    }
    const std::string saved = testsupport::ReadFile(folder.filePath("k.bin").toStdString());
    EXPECT_EQ(std::vector<std::uint8_t>(saved.begin(), saved.end()), samples);
    EXPECT_EQ(testsupport::ReadFile(folder.filePath("k.json").toStdString()),
              AssessmentToJson(AssessSamples(samples, 4)));
}

// The worker's figures arrive on the window's thread through the event loop; a run still going
// when newer samples come is dropped, and only the newest figures are shown.
TEST(AssessmentRunner, RunsOffTheWindowsThreadAndDropsAStaleRun) {
    std::atomic<bool> firstCancelled{false}, firstEnded{false};
    std::atomic<int> started{0};
    TAssessmentRunner runner([&](TSourceAssessment& result, const std::atomic<bool>& cancel) {
        if (started++ == 0) {
            // The first run waits until it is dropped (or gives up after 10 s).
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!cancel.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            firstCancelled = cancel.load();
            firstEnded = true;
        }
        result.Measured.Samples = result.Snapshot.Samples.size();
    });
    std::vector<TSourceAssessment> arrived;
    QObject::connect(&runner, &TAssessmentRunner::Finished, [&](const TSourceAssessment& a) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        arrived.push_back(a);
    });
    TSampleSnapshot older, newer;
    older.Samples.assign(100, 1);
    newer.Samples.assign(200, 2);
    runner.Start(TSampleSource::ssMouse, older);
    while (started.load() == 0)
        std::this_thread::yield();
    runner.Start(TSampleSource::ssMouse, newer);
    EXPECT_EQ(runner.Dropped(), 1u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((runner.Running(TSampleSource::ssMouse) || !firstEnded) &&
           std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Let the dropped run's figures come too, if they would.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(firstCancelled);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].Measured.Samples, 200u);
    EXPECT_NE(arrived[0].Worker, std::this_thread::get_id());
}

TEST(EntropyEstimate, FourBitsANibbleAtMostAndNeverAboveAKey) {
    struct {
        std::uint64_t batches;
        std::uint8_t words, mouse, keys;
        std::uint32_t bits;
    } const cases[] = {
        {0, 0, 0, 0, 0},   {0, 0, 1, 0, 4},   {0, 3, 5, 2, 4 * (24 + 7)},
        {0, 7, 7, 7, 256}, {1, 0, 0, 0, 256}, {UINT64_MAX / 2, 7, 7, 7, 256},
    };
    for (const auto& c : cases) {
        TEntropySnapshot s;
        s.BatchesAbsorbed = c.batches;
        s.BatchWords = c.words;
        s.MouseNibbles = c.mouse;
        s.KeyNibbles = c.keys;
        EXPECT_EQ(EntropyUpperBoundBits(s), c.bits) << c.batches << " " << int(c.words);
        const std::string text = EntropyEstimateText(s).toStdString();
        EXPECT_NE(text.find("at most " + std::to_string(c.bits) + " bits"), std::string::npos);
        EXPECT_NE(text.find("upper bound"), std::string::npos);
        EXPECT_NE(text.find("min(256, 4 bits x nibbles taken)"), std::string::npos);
    }
}

// The page's first line answers the newcomer's question, by the bound and by the measurement.
TEST(EntropyWords, TheVerdictSaysWhetherOneKeyIsCoveredByTheBoundAndTheMeasurement) {
    const struct {
        std::uint32_t bound;
        std::optional<double> measured;
        const char* said;
    } cases[] = {
        {92, std::nullopt,
         "Enough for one key: no, 92 of 256 bits (an upper bound); measured: not yet"},
        {256, std::nullopt,
         "Enough for one key: not shown yet, 256 of 256 bits (an upper bound); measured: not yet"},
        {256, 41.26,
         "Enough for one key: no, 256 of 256 bits (an upper bound); measured: 41.3 bits"},
        {256, 256.0,
         "Enough for one key: yes, 256 of 256 bits (an upper bound); measured: 256.0 bits"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EntropyVerdictText(c.bound, c.measured).toStdString(), c.said);
}

} // namespace
