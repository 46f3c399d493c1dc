#include "app/inspector/GeneratorsPage.h"

#include "app/inspector/PageContext.h"
#include "app/inspector/PageParts.h"
#include "assess/ByteTests.h"
#include "cryptoapi/CryptoWrapper.h"
#include "entropy/EntropyBound.h"
#include "platform/bytes.h"
#include "platform/gui/AnsiText.h"
#include "platform/observer.h"
#include "platform/rtl.h"
#include "prng/isaac.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace inspector;

enum TGenerator { gCryptGenRandom, gIsaac, gKeys };
constexpr std::size_t kGenerators = 3;

// The draw: a megabyte from each generator that can give one.
constexpr std::size_t kDrawBytes = 1 << 20;
// A turn of the event loop's share of the draw: short enough that the window never waits for it.
constexpr std::size_t kDrawStep = 16 * 1024;
// GetRandomText encodes each 1024 bytes on their own, so a call of up to 1024 decodes as one text.
constexpr int kRandomTextCall = 1024;

// The figures of the table, one row each, top to bottom.
enum TRow {
    rBytes,
    rBlocks,
    rPassed,
    rMonobit,
    rPoker,
    rRuns,
    rLongRun,
    rContinuous,
    rEntropy,
    rChiSquare,
    rMean,
    rPi,
    rCorrelation,
    kRows
};

// One generator's bytes and the tests' state over its first `tested` of them.
struct TBench {
    std::vector<std::uint8_t> bytes;
    std::size_t fromWindow = 0; // bytes of the window's record taken
    std::size_t tested = 0;
    TFipsTests fips;
    TEntTests ent;
};

// The tests' state after a run on the worker, for the page to take.
struct TTested {
    std::array<std::size_t, kGenerators> tested{};
    std::array<TFipsTests, kGenerators> fips;
    std::array<TEntTests, kGenerators> ent;
};

class TGeneratorsPage : public QScrollArea {
    Q_OBJECT

public:
    explicit TGeneratorsPage(TPageContext& context);
    ~TGeneratorsPage() override;

private:
    void TakeShown();
    void Test();
    void TakeTested(const TTested& tested);
    void ShowFigures();
    void DrawStep();
    void Save(TGenerator generator);
    QString Caption(TGenerator generator) const;

    TPageContext& fContext;
    std::array<TBench, kGenerators> fBench;
    // One run of the tests at a time; new bytes that arrive meanwhile wait for the next.
    QThreadPool fWorker;
    bool fTesting = false;
    bool fMoreToTest = false;
    TDeferredRefresh fRefresh{*this, [this] {
                                  TakeShown();
                                  Test();
                              }};

    // The draw in progress: the bytes drawn from each generator so far, and ISAAC's copy.
    QTimer fDrawTimer;
    std::optional<TIsaac> fIsaacCopy;
    std::size_t fDrawnRandom = 0;
    std::size_t fDrawnIsaac = 0;
    std::uint32_t fDrawnKeys = 0;

    QPushButton* fDraw = nullptr;
    QProgressBar* fProgress = nullptr;
    QLabel* fDrawStatus = nullptr;
    QTreeWidget* fFigures = nullptr;
    std::array<QPushButton*, kGenerators> fSave{};
    QLabel* fSaveStatus = nullptr;
};

TGeneratorsPage::TGeneratorsPage(TPageContext& context) : fContext(context) {
    Named(this, "pageGenerators", tr("Generators"),
          tr("The bytes each generator handed out, under the FIPS 140-2 tests and ent's figures"));
    fWorker.setMaxThreadCount(1);
    QWidget* body = ScrollingBody(this, "generatorsBody");
    auto* layout = new QVBoxLayout(body);
    layout->addWidget(MakeTitle(
        body, "generatorsTitle", tr("Randomness bench"),
        tr(": every byte each generator has handed out, as the window showed it, under the FIPS "
           "140-2 tests and the figures of ent")));

    auto* drawRow = new QHBoxLayout();
    fDraw = Named(new QPushButton(tr("Draw 1 MiB from each"), body), "generatorsDraw",
                  tr("Draw 1 MiB from each generator"),
                  tr("Through the same calls as the PRNG page, for the tests to chew on"));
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
    drawNote->setText(
        tr("The draw takes 1 MiB from CryptGenRandom (GetRandomText, 1024 bytes a call) and 1 MiB "
           "of ISAAC lines (eight outputs each, as the Isaac button makes them) from a copy of "
           "the window's generator, so the Isaac list still shows what it would have. Of the "
           "pool it takes only the keys ready now, at most %1: a megabyte of keys would need "
           "32,768 of them, and each one drawn here is one fewer for \"Safe Key\".")
            .arg(kMaxKeysReady));
    layout->addWidget(drawNote);

    fFigures = Named(new QTreeWidget(body), "generatorsFigures", tr("Test results per generator"),
                     tr("Each row a figure, each column a generator; the last column names the "
                        "outside tool that gives the same number"));
    fFigures->setColumnCount(5);
    fFigures->setHeaderLabels({tr("Figure"), Caption(gCryptGenRandom), Caption(gIsaac),
                               Caption(gKeys), tr("Same number from")});
    fFigures->setRootIsDecorated(false);
    fFigures->setAllColumnsShowFocus(true);
    fFigures->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // One name a line, so that each reads as the row it is.
    // clang-format off
    const std::array<QString, kRows> names{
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
    for (std::size_t row = 0; row < kRows; ++row) {
        QString source = tr("ent FILE");
        if (row == rBytes)
            source = tr("wc -c FILE");
        else if (row <= rContinuous)
            source = tr("rngtest < FILE");
        new QTreeWidgetItem(fFigures, {names[row], {}, {}, {}, source});
    }
    layout->addWidget(fFigures, 1);

    auto* saveRow = new QHBoxLayout();
    const std::array<const char*, kGenerators> saveNames{
        "generatorsSaveCryptGenRandom", "generatorsSaveIsaac", "generatorsSaveKeys"};
    for (std::size_t g = 0; g < kGenerators; ++g) {
        const auto generator = static_cast<TGenerator>(g);
        fSave[g] = Named(new QPushButton(tr("Save %1 bytes...").arg(Caption(generator)), body),
                         saveNames[g], tr("Save the %1 bytes to a file").arg(Caption(generator)));
        fSave[g]->setAutoDefault(false);
        saveRow->addWidget(fSave[g]);
        connect(fSave[g], &QPushButton::clicked, this, [this, generator] { Save(generator); });
    }
    saveRow->addStretch(1);
    layout->addLayout(saveRow);
    fSaveStatus = MakeLabel(body, "generatorsSaveStatus", tr("What saving wrote"));
    layout->addWidget(fSaveStatus);

    auto* notes = MakeLabel(body, "generatorsNotes", tr("How to read the figures"));
    notes->setText(
        tr("FIPS 140-2 tests blocks of 20,000 bits (2,500 bytes); as in rngtest, a generator's "
           "first 4 bytes are the continuous test's first word, not data, and a partial last "
           "block waits. Ideal random bytes fail a block now and then: about 1 in %1, so "
           "419 blocks (a megabyte) expect %2 failures. Small samples cannot show more than "
           "their size allows: n bytes show at most log2(n) bits per byte while n < 256, so 32 "
           "bytes (one line or key) can never show more than 5; chi-square wants 5 of each of "
           "the 256 values (1,280 bytes) before its probability means much; a Monte Carlo point "
           "takes 6 bytes. No test here can see that ISAAC is fully predictable from the registry "
           "seed: the Seed page shows its next line before the click. `ormalin-demo --test-bytes "
           "FILE` prints these figures for any file.")
            .arg(std::lround(1 / FipsBlockFalseAlarmRate()))
            .arg(419 * FipsBlockFalseAlarmRate(), 0, 'f', 2));
    layout->addWidget(notes);

    fDrawTimer.setInterval(0);
    connect(&fDrawTimer, &QTimer::timeout, this, [this] { DrawStep(); });
    connect(fDraw, &QPushButton::clicked, this, [this] {
        TakeShown();
        fDrawnRandom = fDrawnIsaac = 0;
        fDrawnKeys = 0;
        fIsaacCopy.reset();
        fProgress->setValue(0);
        fDraw->setEnabled(false);
        fDrawStatus->setText(tr("Drawing..."));
        fDrawTimer.start();
    });
    connect(&fContext, &TPageContext::Tick, this, [this] {
        if (isVisible())
            fRefresh.Schedule();
    });
    ShowFigures();
}

TGeneratorsPage::~TGeneratorsPage() {
    fDrawTimer.stop();
    fWorker.waitForDone();
    for (TBench& bench : fBench)
        platform::SecureWipe(bench.bytes.data(), bench.bytes.size());
}

QString TGeneratorsPage::Caption(TGenerator generator) const {
    switch (generator) {
    case gCryptGenRandom:
        return tr("CryptGenRandom");
    case gIsaac:
        return tr("ISAAC");
    case gKeys:
        return tr("Pool keys");
    }
    return {};
}

void TGeneratorsPage::TakeShown() {
    const TShownOutputs* shown = fContext.Window().shown;
    if (shown == nullptr)
        return;
    const auto take = [](TBench& bench, const std::vector<std::uint8_t>& from) {
        bench.bytes.insert(bench.bytes.end(),
                           from.begin() + static_cast<std::ptrdiff_t>(bench.fromWindow),
                           from.end());
        bench.fromWindow = from.size();
    };
    take(fBench[gCryptGenRandom], shown->cryptGenRandom);
    take(fBench[gKeys], shown->keys);
    // ISAAC's bytes are one stream from start-up: a draw read ahead of the window, on a copy, so
    // the lines the window shows since are bytes the bench already holds.
    TBench& isaac = fBench[gIsaac];
    if (shown->isaac.size() > isaac.bytes.size())
        isaac.bytes.insert(isaac.bytes.end(),
                           shown->isaac.begin() + static_cast<std::ptrdiff_t>(isaac.bytes.size()),
                           shown->isaac.end());
    isaac.fromWindow = shown->isaac.size();
}

void TGeneratorsPage::Test() {
    if (fTesting) {
        fMoreToTest = true;
        return;
    }
    bool any = false;
    for (const TBench& bench : fBench)
        any = any || bench.bytes.size() > bench.tested;
    if (!any)
        return;
    // The worker gets copies: the tests' state so far and the bytes it has not seen.
    auto job = std::make_shared<TTested>();
    auto fresh = std::make_shared<std::array<std::vector<std::uint8_t>, kGenerators>>();
    for (std::size_t g = 0; g < kGenerators; ++g) {
        const TBench& bench = fBench[g];
        job->fips[g] = bench.fips;
        job->ent[g] = bench.ent;
        job->tested[g] = bench.bytes.size();
        (*fresh)[g].assign(bench.bytes.begin() + static_cast<std::ptrdiff_t>(bench.tested),
                           bench.bytes.end());
    }
    fTesting = true;
    QPointer<TGeneratorsPage> page(this);
    fWorker.start([job, fresh, page] {
        for (std::size_t g = 0; g < kGenerators; ++g) {
            job->fips[g].Add((*fresh)[g]);
            job->ent[g].Add((*fresh)[g]);
            platform::SecureWipe((*fresh)[g].data(), (*fresh)[g].size());
        }
        // Delivered through the event loop; dropped when the page is gone by then.
        QMetaObject::invokeMethod(
            page.data(),
            [page, job] {
                if (page)
                    page->TakeTested(*job);
            },
            Qt::QueuedConnection);
    });
}

void TGeneratorsPage::TakeTested(const TTested& tested) {
    for (std::size_t g = 0; g < kGenerators; ++g) {
        fBench[g].fips = tested.fips[g];
        fBench[g].ent = tested.ent[g];
        fBench[g].tested = tested.tested[g];
    }
    fTesting = false;
    ShowFigures();
    if (fMoreToTest) {
        fMoreToTest = false;
        Test();
    }
}

void TGeneratorsPage::ShowFigures() {
    const double alarm = FipsBlockFalseAlarmRate();
    for (std::size_t g = 0; g < kGenerators; ++g) {
        const TBench& bench = fBench[g];
        const TFipsCounts& fips = bench.fips.Counts();
        const TEntFigures ent = bench.ent.Figures();
        const int column = static_cast<int>(g) + 1;
        const auto set = [&](TRow row, const QString& text) {
            fFigures->topLevelItem(row)->setText(column, text);
        };
        const auto blocks = static_cast<double>(fips.Blocks);
        set(rBytes, bench.tested == bench.bytes.size()
                        ? QString::number(bench.tested)
                        : tr("%1 (%2 tested so far)").arg(bench.bytes.size()).arg(bench.tested));
        set(rBlocks, QString::number(fips.Blocks));
        set(rPassed, tr("%1, %2 (expected failed: %3)")
                         .arg(fips.Successes)
                         .arg(fips.Failures)
                         .arg(blocks * alarm, 0, 'f', 2));
        for (std::size_t t = 0; t < kFipsTestCount; ++t)
            set(static_cast<TRow>(rMonobit + t),
                tr("%1 (expected %2)")
                    .arg(fips.TestFailures[t])
                    .arg(blocks * FipsFalseAlarmRate(static_cast<TFipsTest>(t)), 0, 'g', 2));
        if (ent.Bytes == 0) {
            for (const TRow row : {rEntropy, rChiSquare, rMean, rPi, rCorrelation})
                set(row, tr("no bytes yet"));
            continue;
        }
        set(rEntropy,
            tr("%1 (at most %2)").arg(ent.Entropy, 0, 'f', 6).arg(ent.EntropyCeiling, 0, 'f', 3));
        const double percent = 100 * ent.ChiSquareProbability;
        set(rChiSquare,
            tr("%1 (%2)")
                .arg(ent.ChiSquare, 0, 'f', 2)
                .arg(percent < 0.01    ? tr("less than 0.01%")
                     : percent > 99.99 ? tr("more than 99.99%")
                                       : QStringLiteral("%1%").arg(percent, 0, 'f', 2)));
        set(rMean, QString::number(ent.Mean, 'f', 4));
        set(rPi, std::isnan(ent.MonteCarloPi) ? tr("needs 6 bytes")
                                              : tr("%1 (error %2%)")
                                                    .arg(ent.MonteCarloPi, 0, 'f', 9)
                                                    .arg(100 * ent.MonteCarloError, 0, 'f', 2));
        set(rCorrelation, std::isnan(ent.SerialCorrelation)
                              ? tr("undefined (all values equal)")
                              : QString::number(ent.SerialCorrelation, 'f', 6));
    }
    for (std::size_t g = 0; g < kGenerators; ++g)
        fSave[g]->setEnabled(!fBench[g].bytes.empty());
}

void TGeneratorsPage::DrawStep() {
    const TInspectedWindow& window = fContext.Window();
    TakeShown();
    QString failure;
    try {
        // The page's own calls, named so that the Calls page does not show them as the program's.
        const platform::TCommandScope scope("Inspector: Generators page");
        if (fDrawnRandom == 0 && fDrawnIsaac == 0 && window.generateKey &&
            fContext.KeyGenerator() != nullptr) {
            std::array<std::uint8_t, 32> key{};
            while (fDrawnKeys < kMaxKeysReady && window.generateKey(key)) {
                fBench[gKeys].bytes.insert(fBench[gKeys].bytes.end(), key.begin(), key.end());
                ++fDrawnKeys;
            }
            platform::SecureWipeObject(key);
        }
        if (window.randomText && fDrawnRandom < kDrawBytes) {
            for (std::size_t done = 0; done < kDrawStep; done += kRandomTextCall) {
                const std::vector<std::uint8_t> bytes =
                    Base64ToBytes(window.randomText(kRandomTextCall));
                fBench[gCryptGenRandom].bytes.insert(fBench[gCryptGenRandom].bytes.end(),
                                                     bytes.begin(), bytes.end());
                fDrawnRandom += bytes.size();
            }
        }
    } catch (const Exception& e) {
        failure = FromAnsi(e.Message);
    }
    if (fContext.Isaac() != nullptr && fDrawnIsaac < kDrawBytes) {
        TBench& isaac = fBench[gIsaac];
        if (!fIsaacCopy) {
            // The window's generator as it stands, moved on past what the bench already holds.
            fIsaacCopy = *fContext.Isaac();
            for (std::uint64_t at = fContext.IsaacOutputsUsed(); at < isaac.bytes.size() / 4; ++at)
                (void)fIsaacCopy->Next();
        }
        for (std::size_t done = 0; done < kDrawStep; done += 32) {
            const std::array<std::uint8_t, 32> line = IsaacLine(*fIsaacCopy);
            isaac.bytes.insert(isaac.bytes.end(), line.begin(), line.end());
        }
        fDrawnIsaac += kDrawStep;
    }
    const bool randomDone = !window.randomText || fDrawnRandom >= kDrawBytes;
    const bool isaacDone = fContext.Isaac() == nullptr || fDrawnIsaac >= kDrawBytes;
    fProgress->setValue(static_cast<int>(50 * (fDrawnRandom + fDrawnIsaac) / kDrawBytes));
    if (failure.isEmpty() && !(randomDone && isaacDone)) {
        if (isVisible())
            Test();
        return;
    }
    fDrawTimer.stop();
    fIsaacCopy.reset();
    fDraw->setEnabled(true);
    fProgress->setValue(failure.isEmpty() ? 100 : fProgress->value());
    const QString drew =
        tr("Drew %1 bytes from CryptGenRandom, %2 bytes of ISAAC lines and %3 key(s) the pool had "
           "ready (at most %4).")
            .arg(fDrawnRandom)
            .arg(fDrawnIsaac)
            .arg(fDrawnKeys)
            .arg(kMaxKeysReady);
    fDrawStatus->setText(failure.isEmpty() ? drew
                                           : tr("The draw stopped: %1 %2").arg(failure, drew));
    if (isVisible())
        Test();
}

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
        const std::vector<std::uint8_t>& bytes = fBench[generator].bytes;
        QFile file(path);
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

QWidget* CreateGeneratorsPage(TPageContext& context) {
    return new TGeneratorsPage(context);
}

#include "GeneratorsPage.moc"
