// The Timing page: a short dudect run on the table-driven AES and a short Marvin run on the raw
// RSA operation end with their verdict, table and box plot; Pause, Resume, Stop and closing the
// Inspector leave no worker behind. The runs are a few thousand measurements: the page's
// plumbing is checked, never what a loaded machine's timings say.
#include "tests/app/inspector/PageFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <string_view>

namespace {

class TimingPage : public InspectorPage {
protected:
    void SetUp() override {
        InspectorPage::SetUp();
        Open("pageTiming");
    }
    void Configure(const char* target, int measurements) {
        auto& box = Page<QComboBox>("timingTarget");
        box.setCurrentIndex(box.findText(QString::fromLatin1(target)));
        if (measurements > 0)
            Page<QSpinBox>("timingMeasurements").setValue(measurements);
        Settle();
    }
    void Press(const char* button) {
        auto& b = Page<QPushButton>(button);
        ASSERT_TRUE(b.isEnabled()) << button;
        b.click();
        Settle();
    }
    bool Running() { return !Page<QPushButton>("timingRun").isEnabled(); }
    bool WaitUntilDone() {
        return QTest::qWaitFor([&] { return !Running(); }, 20000);
    }
    int Rows() { return Page<QTreeWidget>("timingIntervals").topLevelItemCount(); }
};

TEST_F(TimingPage, ShortRunsOfBothMethodsEndWithTheirVerdictAndFigures) {
    const struct {
        const char* target;
        int measurements;
        int rows; // dudect: raw, largest, second order; Marvin's: six classes and Friedman
        const char* reproduce;
    } cases[] = {
        {"aes-table", 3000, 3, "ormalin-demo --timing-lab aes-table --measurements 3000 --seed 1"},
        {"raw-rsa", 350, 7, "ormalin-demo --timing-lab raw-rsa --measurements 350 --seed 1"},
    };
    // Before a run, Copy says what would be measured.
    Press("timingCopy");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString().rfind(
                  "aes-table (dudect): not measured yet.", 0),
              0u);
    // Each method starts from its own default.
    Configure("decrypt", 0);
    EXPECT_EQ(Page<QSpinBox>("timingMeasurements").value(), 70000);
    Configure("aes-bitsliced", 0);
    EXPECT_EQ(Page<QSpinBox>("timingMeasurements").value(), 1000000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Configure(c.target, c.measurements);
        EXPECT_EQ(Label("timingReproduce").rfind(c.reproduce, 0), 0u) << Label("timingReproduce");
        Press("timingRun");
        ASSERT_TRUE(WaitUntilDone());
        EXPECT_EQ(Page<QProgressBar>("timingProgress").value(), 1000);
        EXPECT_EQ(Label("timingStatus").rfind("Finished: ", 0), 0u) << Label("timingStatus");
        // One line that says what was found in how many measurements.
        const std::string verdict = Label("timingVerdict");
        EXPECT_NE(verdict.find(" measurements"), std::string::npos) << verdict;
        // The table form times 8 calls a measurement, Marvin's one.
        EXPECT_EQ(verdict.find(" of 8 calls each") != std::string::npos,
                  std::string_view(c.target) == "aes-table")
            << verdict;
        EXPECT_EQ(verdict.find('\n'), std::string::npos) << verdict;
        EXPECT_EQ(verdict.find("constant time"), std::string::npos) << verdict;
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_TRUE(Page<QPushButton>("timingExport").isEnabled());
        Press("timingCopy");
        EXPECT_EQ(
            QApplication::clipboard()->text().toStdString().rfind(std::string(c.target) + " (", 0),
            0u);
    }
    EXPECT_EQ(Page<QPushButton>("timingCopy").text(), QStringLiteral("&Copy"));
    EXPECT_TRUE(errors.empty());
}

TEST_F(TimingPage, PauseResumeStopAndClosingTheInspectorEndTheRun) {
    Configure("raw-rsa", 7'000'000);
    const auto measured = [&] { return Page<QProgressBar>("timingProgress").value(); };
    Press("timingRun");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Label("timingStatus").find("Measuring: ") == 0; }));
    Press("timingPause");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Label("timingStatus").find("Paused at ") == 0; }));
    EXPECT_TRUE(Page<QPushButton>("timingResume").isEnabled());
    const std::string held = Label("timingStatus");
    QTest::qWait(200);
    EXPECT_EQ(Label("timingStatus"), held);
    Press("timingResume");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Label("timingStatus") != held; }));
    Press("timingStop");
    ASSERT_TRUE(WaitUntilDone()) << Label("timingStatus");
    EXPECT_EQ(Label("timingStatus").rfind("Stopped after ", 0), 0u) << Label("timingStatus");
    EXPECT_LT(measured(), 1000);
    // What was measured before the stop is analysed all the same.
    EXPECT_EQ(Rows(), 7);

    Press("timingRun");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Label("timingStatus").find("Measuring: ") == 0; }));
    inspector->Toggle();
    ASSERT_TRUE(WaitUntilDone());
    EXPECT_TRUE(errors.empty());
}

} // namespace
