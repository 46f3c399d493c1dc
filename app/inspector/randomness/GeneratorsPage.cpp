/*
 * Builds the page that shows how the bytes of each generator fare under statistical tests, and
 * lets the user draw more bytes and save them. Bytes enter the bench on the user-interface thread
 * in two ways: from the window's record on a tick, and from the draw, one step per timer turn.
 * Test then hands copies of the untested bytes to a background run, whose state goes back into the
 * bench before ShowFigures rewrites the verdict, the result lines and the table. The text
 * functions outside the class turn plain values into strings, so the wording does not depend on a
 * live page.
 */
#include "app/inspector/randomness/GeneratorsPage.h"

#include "app/inspector/PageContext.h"
#include "app/inspector/parts/CountedWords.h"
#include "app/inspector/parts/DeferredRefresh.h"
#include "app/inspector/parts/LatestRun.h"
#include "app/inspector/parts/PageParts.h"
#include "platform/gui/AnsiText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

namespace {

using namespace inspector;

// The class has Q_OBJECT inside a .cpp file, so the moc output is included at the end of this
// file; without that include the meta-object code would not be compiled. Its tr() also gives the
// free text functions their translation context, which is why some of them name "TGeneratorsPage"
// as a string.
class TGeneratorsPage : public QScrollArea {
    Q_OBJECT

public:
    explicit TGeneratorsPage(TPageContext& context);

private:
    QLabel* MakeDrawSection(QWidget* body, QVBoxLayout* layout);
    QTreeWidget* MakeFigures(QWidget* body);
    void MakeSaveSection(QWidget* body, QVBoxLayout* layout);
    void TakeShown();
    void Test();
    void ShowFigures();
    void StartDraw();
    void DrawStep();
    void Save(TGenerator generator);

    // Held by reference: the context must outlive the page.
    TPageContext& fContext;
    // Declared before fTests, so it is destroyed after it; the run's callback writes into the
    // bench. The bench itself stays on the user-interface thread, and a run works on copies.
    TGeneratorBench fBench;
    // One run of the tests at a time; new bytes that arrive meanwhile wait for the next.
    TLatestRun<TTestState> fTests{TOverlap::Queue, [this](TTestState& tested) {
                                      // The state goes into the bench first, because ShowFigures
                                      // reads the counts back from there.
                                      fBench.TakeTested(tested);
                                      ShowFigures();
                                  }};
    TDeferredRefresh fRefresh{*this, [this] {
                                  // Taking comes before testing, so that bytes that have just
                                  // appeared in the window are part of the run started here.
                                  TakeShown();
                                  Test();
                              }};
    QTimer fDrawTimer;

    // The widgets belong to their Qt parents; these are plain pointers, null until the
    // constructor's Make functions have set them.
    QPushButton* fDraw = nullptr;
    QProgressBar* fProgress = nullptr;
    QLabel* fDrawStatus = nullptr;
    QLabel* fVerdict = nullptr;
    QLabel* fResults = nullptr;
    QTreeWidget* fFigures = nullptr;
    // Indexed by TGenerator, like the bench's own arrays.
    std::array<QPushButton*, kGenerators> fSave{};
    QLabel* fSaveStatus = nullptr;
};

// The generator's name for column heads, buttons and result lines. The switch has no default, so a
// compiler can warn when a new enumerator lacks a case; a value outside the enum gives an empty
// string.
QString Caption(TGenerator generator) {
    switch (generator) {
    case gCryptGenRandom:
        return TGeneratorsPage::tr("CryptGenRandom");
    case gIsaac:
        return TGeneratorsPage::tr("ISAAC");
    case gKeys:
        return TGeneratorsPage::tr("Pool keys");
    }
    return {};
}

// Widgets are added to the layout in the order they appear on the page. ShowFigures comes last
// because it dereferences the labels, the table and the save buttons made before it.
TGeneratorsPage::TGeneratorsPage(TPageContext& context) : fContext(context) {
    Named(this, "pageGenerators", tr("Generators"),
          tr("The bytes each generator handed out, under the FIPS 140-2 tests and ent's figures"));
    QWidget* body = ScrollingBody(this, "generatorsBody");
    auto* layout = new QVBoxLayout(body);
    fVerdict = MakeVerdict(body, "generatorsVerdict", tr("What the tests can tell"));
    layout->addWidget(fVerdict);
    fResults = MakeLabel(body, "generatorsResults", tr("Each generator passed or failed"));
    layout->addWidget(fResults);
    layout->addWidget(MakeTitle(
        body, "generatorsTitle", tr("Randomness bench"),
        tr(": every byte each generator has handed out, as the window showed it, under the FIPS "
           "140-2 tests and the figures of ent")));
    // The note is created together with the draw's controls but shown further down, among the
    // details, so the function returns it instead of adding it to the layout.
    QLabel* drawNote = MakeDrawSection(body, layout);
    fFigures = MakeFigures(body);
    layout->addWidget(fFigures, 1);
    MakeSaveSection(body, layout);
    auto* notes = MakeLabel(body, "generatorsNotes", tr("How to read the figures"));
    notes->setText(GeneratorNotesText());
    QVBoxLayout* details =
        AddDetails(body, layout, "generatorsDetails", tr("How to read the figures"));
    details->addWidget(drawNote);
    details->addWidget(notes);

    // With an interval of 0 the timer fires once per turn of the event loop, so painting and input
    // are handled between steps. At 16 KiB a step, a megabyte takes 1,048,576 / 16,384 = 64 turns.
    fDrawTimer.setInterval(0);
    connect(&fDrawTimer, &QTimer::timeout, this, [this] { DrawStep(); });
    connect(fDraw, &QPushButton::clicked, this, [this] { StartDraw(); });
    // A hidden page skips the tick. No shown bytes are lost by that, since the bench remembers how
    // much of the window's record it has taken and goes on from there at the next look.
    connect(&fContext, &TPageContext::Tick, this, [this] {
        if (isVisible())
            fRefresh.Schedule();
    });
    // Fills the page before there are any bytes: the texts say that nothing is tested yet, and the
    // save buttons are disabled.
    ShowFigures();
}

// The draw's button and progress, and what it did; what it does, for the details below.
QLabel* TGeneratorsPage::MakeDrawSection(QWidget* body, QVBoxLayout* layout) {
    auto* drawRow = new QHBoxLayout();
    fDraw = Named(new QPushButton(tr("Draw 1 MiB from each"), body), "generatorsDraw",
                  tr("Draw 1 MiB from each generator"),
                  tr("Through the same calls as the PRNG page, for the tests to chew on"));
    // Inside a dialog, Qt lets Enter press an auto-default button; turning that off keeps a stray
    // Enter from starting a draw.
    fDraw->setAutoDefault(false);
    drawRow->addWidget(fDraw);
    fProgress = Named(new QProgressBar(body), "generatorsProgress", tr("Progress of the draw"));
    fProgress->setRange(0, 100);
    fProgress->setValue(0);
    drawRow->addWidget(fProgress, 1);
    layout->addLayout(drawRow);
    fDrawStatus = MakeLabel(body, "generatorsDrawStatus", tr("What the draw did"));
    fDrawStatus->setText(tr("Nothing drawn yet: the figures are of what the window showed."));
    layout->addWidget(fDrawStatus);
    auto* drawNote = MakeLabel(body, "generatorsDrawNote", tr("What the draw does"));
    drawNote->setText(DrawNoteText());
    return drawNote;
}

// The table: a row a figure, a column a generator, and the tool that gives the same number.
QTreeWidget* TGeneratorsPage::MakeFigures(QWidget* body) {
    auto* figures =
        MakeTable(body, "generatorsFigures", tr("Test results per generator"),
                  tr("Each row a figure, each column a generator; the last column names the "
                     "outside tool that gives the same number"),
                  {tr("Figure"), Caption(gCryptGenRandom), Caption(gIsaac), Caption(gKeys),
                   tr("Same number from")});
    // One name a line, so that each reads as the row it is.
    // clang-format off
    const std::array<QString, kGeneratorRows> names{
        tr("Bytes handed out"),
        tr("FIPS 140-2 blocks tested"),
        tr("Blocks passed, failed"),
        tr("Monobit failures"),
        tr("Poker failures"),
        tr("Runs failures"),
        tr("Long run failures"),
        tr("Continuous run failures"),
        tr("Entropy, bits per byte"),
        tr("Chi-square (random bytes exceed it)"),
        tr("Arithmetic mean (127.5 = random)"),
        tr("Monte Carlo value of pi (error)"),
        tr("Serial correlation (0 = uncorrelated)"),
    };
    // clang-format on
    for (std::size_t row = 0; row < kGeneratorRows; ++row) {
        // The tool is chosen by the row's position, so the row enumerators must stay in the order
        // of the names above: the byte count first, then the FIPS rows up to rContinuous, then the
        // figures of ent. A row inserted in one list but not in the other would shift names
        // against values.
        QString source = tr("ent FILE");
        if (row == rBytes)
            source = tr("wc -c FILE");
        else if (row <= rContinuous)
            source = tr("rngtest < FILE");
        // The three empty cells are the generators' columns, which ShowFigures fills. The table
        // owns the item through its parent argument.
        new QTreeWidgetItem(figures, {names[row], {}, {}, {}, source});
    }
    return figures;
}

// A button a generator that saves its bytes, and what saving wrote.
void TGeneratorsPage::MakeSaveSection(QWidget* body, QVBoxLayout* layout) {
    auto* saveRow = new QHBoxLayout();
    // Object names in the order of TGenerator, since the loop below indexes them with the same
    // number.
    const std::array<const char*, kGenerators> saveNames{
        "generatorsSaveCryptGenRandom", "generatorsSaveIsaac", "generatorsSaveKeys"};
    for (std::size_t g = 0; g < kGenerators; ++g) {
        const auto generator = static_cast<TGenerator>(g);
        fSave[g] = Named(new QPushButton(tr("Save %1 bytes...").arg(Caption(generator)), body),
                         saveNames[g], tr("Save the %1 bytes to a file").arg(Caption(generator)));
        fSave[g]->setAutoDefault(false);
        saveRow->addWidget(fSave[g]);
        // The generator is captured by value, because the loop variable is gone by the time the
        // button is clicked.
        connect(fSave[g], &QPushButton::clicked, this, [this, generator] { Save(generator); });
    }
    saveRow->addWidget(MakeCopyButton(
        body, "generatorsCopy", tr("the test results per generator"),
        [this] { return TableText(*fFigures); }, TCopyRole::crMain));
    saveRow->addStretch(1);
    layout->addLayout(saveRow);
    fSaveStatus = MakeLabel(body, "generatorsSaveStatus", tr("What saving wrote"));
    layout->addWidget(fSaveStatus);
}

// The window may have no record of shown outputs, in which case the bench keeps what it has.
void TGeneratorsPage::TakeShown() {
    if (const TShownOutputs* shown = fContext.Window().shown)
        fBench.TakeShown(*shown);
}

// Starts a run over the bytes the tests have not seen. Returning an empty work item means there is
// nothing to do, so calling this on each tick or draw step costs little when no bytes have
// arrived.
void TGeneratorsPage::Test() {
    fTests.Start([this]() -> TLatestRun<TTestState>::TWork {
        auto run = fBench.UntestedRun();
        if (!run)
            return {};
        // The run is moved into a shared pointer, so copying the lambda copies a pointer and not
        // the bytes. It also lets the lambda call Run, which changes the run, without being
        // mutable. The stop flag is ignored: a run goes on to its end, and its fresh bytes are
        // wiped on the way.
        return [run = std::make_shared<TTestRun>(std::move(*run))](const std::atomic<bool>&) {
            return run->Run();
        };
    });
}

// Rewrites everything that depends on the tests from the bench's present state. It runs once at
// construction and then after each finished run, so bytes that have arrived but await testing do
// not change the page until then.
void TGeneratorsPage::ShowFigures() {
    std::array<TBlockTally, kGenerators> tallies{};
    for (std::size_t g = 0; g < kGenerators; ++g) {
        const TFipsCounts& counts = fBench.Of(static_cast<TGenerator>(g)).fips.Counts();
        tallies[g] = {Caption(static_cast<TGenerator>(g)), counts.Blocks, counts.Failures};
    }
    fVerdict->setText(GeneratorsVerdictText(tallies, FipsBlockFalseAlarmRate()));
    QStringList results;
    for (const TBlockTally& tally : tallies)
        results << GeneratorResultText(tally, FipsBlockFalseAlarmRate());
    fResults->setText(results.join(QLatin1Char('\n')));
    for (std::size_t g = 0; g < kGenerators; ++g) {
        const TGeneratorBytes& generator = fBench.Of(static_cast<TGenerator>(g));
        const std::array<QString, kGeneratorRows> texts = GeneratorFigureTexts(generator);
        // Column 0 holds the figure's name, so generator g goes into column g + 1: CryptGenRandom
        // into 1, ISAAC into 2 and the pool keys into 3. This relies on MakeFigures listing the
        // captions in enum order.
        for (std::size_t row = 0; row < kGeneratorRows; ++row)
            fFigures->topLevelItem(static_cast<int>(row))
                ->setText(static_cast<int>(g) + 1, texts[row]);
        // Saving needs bytes, not finished tests, so the button opens up even if no full block has
        // been tested.
        fSave[g]->setEnabled(!generator.bytes.empty());
    }
}

// The window's bytes are taken before the draw starts, so that they stand ahead of the drawn ones
// in the bench. The button is disabled until DrawStep sees the end, as another click would reset
// the progress in mid-draw.
void TGeneratorsPage::StartDraw() {
    TakeShown();
    fBench.StartDraw();
    fProgress->setValue(0);
    fDraw->setEnabled(false);
    fDrawStatus->setText(tr("Drawing..."));
    fDrawTimer.start();
}

void TGeneratorsPage::DrawStep() {
    const bool running = fBench.DrawStep(fContext.Window());
    const TDrawProgress& draw = fBench.Draw();
    // Each of the two megabytes is worth 50 points: with 512 KiB from each, 50 * 1,048,576 /
    // 1,048,576 gives 50. Multiplying before dividing matters, because the integer quotient alone
    // would stay 0 until a whole megabyte was drawn. Keys do not count here.
    fProgress->setValue(static_cast<int>(50 * (draw.random + draw.isaac) / kDrawBytes));
    if (!running) {
        fDrawTimer.stop();
        fDraw->setEnabled(true);
        // A window that lacks one of the two generators would end at 50, so a draw that finished
        // is set to 100. After a failure the bar stays where the draw stopped.
        fProgress->setValue(draw.failure.empty() ? 100 : fProgress->value());
        fDrawStatus->setText(DrawStatusText(draw));
    }
    // The draw goes on while the page is hidden, but testing waits; the first tick after the page
    // is visible again leads to a run over the bytes that piled up.
    if (isVisible())
        Test();
}

// Opens the dialog without blocking, so ticks and a running draw continue behind it. The dialog
// deletes itself when closed, and the writing happens in the handler of its fileSelected signal.
void TGeneratorsPage::Save(TGenerator generator) {
    auto* dialog = new QFileDialog(this, tr("Save the %1 bytes").arg(Caption(generator)));
    dialog->setObjectName(QStringLiteral("generatorsSaveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const std::array<const char*, kGenerators> files{"cryptgenrandom.bin", "isaac.bin",
                                                     "pool-keys.bin"};
    dialog->selectFile(QString::fromLatin1(files[generator]));
    connect(dialog, &QFileDialog::fileSelected, this, [this, generator](const QString& path) {
        // Looked up when the file is chosen, not when the dialog opens, so the file also gets the
        // bytes that arrived in between.
        const std::vector<std::uint8_t>& bytes = fBench.Of(generator).bytes;
        QFile file(path);
        // Success takes all three steps: the file opens, the full count is written and the buffer
        // is flushed. QFile buffers its writes, so an error such as a full disk may show up only
        // at the flush. The chain stops at the first failure, and errorString then describes it.
        const bool written =
            file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
            file.flush();
        fSaveStatus->setText(
            written ? tr("Saved %1 bytes of %2 to %3: rngtest < %3 and ent %3 give this page's "
                         "figures for them.")
                          .arg(bytes.size())
                          .arg(Caption(generator), path)
                    : tr("Could not save %1: %2").arg(path, file.errorString()));
    });
    dialog->open();
}

} // namespace

// Produces one generator's column, indexed by the row enumerators. The FIPS rows are always
// filled; the ent rows get a placeholder while there are no bytes.
std::array<QString, kGeneratorRows> GeneratorFigureTexts(const TGeneratorBytes& generator) {
    std::array<QString, kGeneratorRows> texts;
    const TFipsCounts& fips = generator.fips.Counts();
    const TEntFigures ent = generator.ent.Figures();
    const auto blocks = static_cast<double>(fips.Blocks);
    // During a draw the bytes run ahead of the tests: with 32,768 held and 16,384 covered, the
    // cell gives the first number and adds the second as tested so far. Once the two agree, one
    // number is enough.
    texts[rBytes] = generator.tested == generator.bytes.size()
                        ? inspector::Number(generator.tested)
                        : TGeneratorsPage::tr("%1 (%2 tested so far)")
                              .arg(inspector::Number(generator.bytes.size()),
                                   inspector::Number(generator.tested));
    texts[rBlocks] = inspector::Number(fips.Blocks);
    texts[rPassed] = TGeneratorsPage::tr("%1, %2 (expected failed: %3)")
                         .arg(inspector::Number(fips.Successes), inspector::Number(fips.Failures),
                              QLocale().toString(blocks * FipsBlockFalseAlarmRate(), 'f', 2));
    // Fills consecutive rows from rMonobit on, so those rows must follow the order of TFipsTest.
    // The expected count is given to two significant digits because it can be far below 1, where
    // fixed decimals would show zero.
    for (std::size_t t = 0; t < kFipsTestCount; ++t)
        texts[rMonobit + t] =
            TGeneratorsPage::tr("%1 (expected %2)")
                .arg(fips.TestFailures[t])
                .arg(blocks * FipsFalseAlarmRate(static_cast<TFipsTest>(t)), 0, 'g', 2);
    // The figures of ent are averages and ratios over the bytes, which mean nothing for none, so
    // the function returns before formatting them.
    if (ent.Bytes == 0) {
        for (const TGeneratorRow row : {rEntropy, rChiSquare, rMean, rPi, rCorrelation})
            texts[row] = TGeneratorsPage::tr("no bytes yet");
        return texts;
    }
    texts[rEntropy] = TGeneratorsPage::tr("%1 (at most %2)")
                          .arg(ent.Entropy, 0, 'f', 6)
                          .arg(ent.EntropyCeiling, 0, 'f', 3);
    // The probability becomes a percentage with two decimals. Values below 0.01 or above 99.99 are
    // put in words, as rounding could otherwise print 0.00% or 100.00% and claim a certainty the
    // test does not give; 0.004 reads "less than 0.01%".
    const double percent = 100 * ent.ChiSquareProbability;
    texts[rChiSquare] = TGeneratorsPage::tr("%1 (%2)")
                            .arg(ent.ChiSquare, 0, 'f', 2)
                            .arg(percent < 0.01    ? TGeneratorsPage::tr("less than 0.01%")
                                 : percent > 99.99 ? TGeneratorsPage::tr("more than 99.99%")
                                                   : QStringLiteral("%1%").arg(percent, 0, 'f', 2));
    texts[rMean] = QString::number(ent.Mean, 'f', 4);
    // NaN marks a value that could not be formed, here for want of a first point, and is replaced
    // by the reason rather than printed as "nan". The correlation below is handled the same way.
    texts[rPi] = std::isnan(ent.MonteCarloPi) ? TGeneratorsPage::tr("needs 6 bytes")
                                              : TGeneratorsPage::tr("%1 (error %2%)")
                                                    .arg(ent.MonteCarloPi, 0, 'f', 9)
                                                    .arg(100 * ent.MonteCarloError, 0, 'f', 2);
    texts[rCorrelation] = std::isnan(ent.SerialCorrelation)
                              ? TGeneratorsPage::tr("undefined (all values equal)")
                              : QString::number(ent.SerialCorrelation, 'f', 6);
    return texts;
}

namespace {

// Failures of ideal random bytes follow a Poisson law of this mean: more than three standard
// deviations (and one) above it is beyond what chance gives.
bool BeyondChance(const TBlockTally& t, double falseAlarmRate) {
    // With a mean of 4 the limit is 4 + 3 * 2 + 1 = 11, so 11 failures pass and 12 do not. The
    // added 1 matters for small samples: when the mean is close to 0, a single failed block stays
    // under the limit. With no blocks the limit is 1 and nothing has failed, so the answer is
    // false.
    const double mean = static_cast<double>(t.blocks) * falseAlarmRate;
    return static_cast<double>(t.failed) > mean + 3 * std::sqrt(mean) + 1;
}

} // namespace

QString GeneratorResultText(const TBlockTally& tally, double falseAlarmRate) {
    // translate() uses n to pick the plural form and to replace %Ln, leaving %1 to %3 for the
    // caller's arg(). It takes an int, hence the narrowed block count below.
    const auto say = [](const char* text, int n) {
        return QCoreApplication::translate("TGeneratorsPage", text, nullptr, n);
    };
    // Comes first because zero blocks would otherwise count as a pass. By the notes below, the
    // first block needs 4 + 2,500 bytes: 78 lines of 32 bytes (2,496) fall short, and 79 (2,528)
    // are enough.
    if (tally.blocks == 0)
        return QCoreApplication::translate("TGeneratorsPage",
                                           "%1: not tested yet, too few bytes for one block.")
            .arg(tally.name);
    const QString expected =
        QLocale().toString(static_cast<double>(tally.blocks) * falseAlarmRate, 'f', 2);
    const int blocks = static_cast<int>(tally.blocks);
    const QString failed = inspector::Number(tally.failed);
    inspector::InstallCountedWords();
    if (BeyondChance(tally, falseAlarmRate))
        return say("%1 failed: %2 of %Ln block(s) failed, far more than the %3 that chance makes "
                   "random bytes fail.",
                   blocks)
            .arg(tally.name, failed, expected);
    // The three values are put in by one arg() call, which replaces them in a single pass, so a
    // percent sign inside a value is not taken for a placeholder.
    return say("%1 passed: %2 of %Ln block(s) failed, within what chance makes random bytes "
               "fail (%3 expected).",
               blocks)
        .arg(tally.name, failed, expected);
}

// Uses the same limit as GeneratorResultText, so the headline and the lines below it cannot
// disagree. The cases are checked in order: no block anywhere, then the names of those beyond
// chance, then the general statement. A generator without blocks adds 0 to the sum and cannot be
// named.
QString GeneratorsVerdictText(std::span<const TBlockTally> tallies, double falseAlarmRate) {
    QStringList beyond;
    std::uint64_t tested = 0;
    for (const TBlockTally& t : tallies) {
        tested += t.blocks;
        if (BeyondChance(t, falseAlarmRate))
            beyond << t.name;
    }
    if (tested == 0)
        return QCoreApplication::translate("TGeneratorsPage",
                                           "Too few bytes to test yet: a FIPS 140-2 block takes %1 "
                                           "bytes; Draw 1 MiB from each to test them.")
            .arg(inspector::Number(2500));
    if (!beyond.isEmpty())
        return QCoreApplication::translate(
                   "TGeneratorsPage",
                   "%1 fails more FIPS 140-2 blocks than chance makes random bytes fail.")
            .arg(beyond.join(QStringLiteral(", ")));
    return QCoreApplication::translate(
        "TGeneratorsPage", "The tests cannot tell the generators apart: none fails more blocks "
                           "than chance makes random bytes fail. Yet ISAAC is foreseeable (the "
                           "Seed page).");
}

// The figure of 32,768 keys follows from the key size: 1,048,576 / 32 bytes. The limit on keys
// comes from the constant the bench's draw loop uses, so text and behaviour change together.
QString DrawNoteText() {
    return TGeneratorsPage::tr(
               "The draw takes 1 MiB from CryptGenRandom (GetRandomText, 1024 bytes a call) and "
               "1 MiB of ISAAC lines (eight outputs each, as the Isaac button makes them) from a "
               "copy of the window's generator, so the Isaac list still shows what it would have. "
               "Of the pool it takes only the keys ready now, at most %1: a megabyte of keys "
               "would need 32,768 of them, and each one drawn here is one fewer for \"Safe "
               "Key\".")
        .arg(kMaxKeysReady);
}

// Reports the amounts even after a failure, since what was drawn before the error stays in the
// bench. The error text and the amounts go in through one arg() call, so a percent sign in the
// error message does no harm.
QString DrawStatusText(const TDrawProgress& draw) {
    const QString drew =
        TGeneratorsPage::tr("Drew %1 from CryptGenRandom, %2 of ISAAC lines and %3 the pool had "
                            "ready (at most %4).")
            .arg(inspector::Counted(QT_TRANSLATE_NOOP("inspector", "%Ln byte(s)"), draw.random),
                 inspector::Counted(QT_TRANSLATE_NOOP("inspector", "%Ln byte(s)"), draw.isaac),
                 inspector::Counted(QT_TRANSLATE_NOOP("inspector", "%Ln key(s)"), draw.keys),
                 inspector::Number(kMaxKeysReady));
    return draw.failure.empty()
               ? drew
               : TGeneratorsPage::tr("The draw stopped: %1 %2").arg(FromAnsi(draw.failure), drew);
}

// The 419 blocks come from a megabyte less the 4 leading bytes: 1,048,572 / 2,500 is 419.4, and
// the partial block waits. Both rates are computed from FipsBlockFalseAlarmRate, so they match the
// expected counts in the table; the 419 itself is fixed in the text and in the last argument, and
// the two must change together.
QString GeneratorNotesText() {
    return TGeneratorsPage::tr(
               "FIPS 140-2 tests blocks of 20,000 bits (2,500 bytes); as in rngtest, a "
               "generator's first 4 bytes are the continuous test's first word, not data, and a "
               "partial last block waits. Ideal random bytes fail a block now and then: about 1 "
               "in %1, so 419 blocks (a megabyte) expect %2 failures. Small samples cannot show "
               "more than their size allows: n bytes show at most log2(n) bits per byte while n "
               "< 256, so 32 bytes (one line or key) can never show more than 5; chi-square "
               "wants 5 of each of the 256 values (1,280 bytes) before its probability means "
               "much; a Monte Carlo point takes 6 bytes. No test here can see that ISAAC is "
               "fully predictable from the registry seed: the Seed page shows its next line "
               "before the click. `ormalin-demo --test-bytes FILE` prints these figures for any "
               "file.")
        .arg(std::lround(1 / FipsBlockFalseAlarmRate()))
        .arg(419 * FipsBlockFalseAlarmRate(), 0, 'f', 2);
}

// The page is created without a parent, so the caller has to take ownership or place it in a
// widget that does.
QWidget* CreateGeneratorsPage(TPageContext& context) {
    return new TGeneratorsPage(context);
}

#include "GeneratorsPage.moc"
