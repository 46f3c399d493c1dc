/*
 * Shows how full the entropy pool is, what the mouse and the keyboard deliver, and what their
 * samples are worth when measured. The context's Tick refreshes the figures and may start an
 * assessment; a timer of one second feeds the plot with the difference between two snapshots. A
 * finished assessment comes back through Assessed, which hands it to its source's widget and
 * refreshes, so that the verdict and the summary are made anew from the latest results. The free
 * functions turn plain values into the page's sentences and touch no widget.
 */
#include "app/inspector/randomness/EntropyPage.h"

#include "app/inspector/PageContext.h"
#include "app/inspector/parts/CountedWords.h"
#include "app/inspector/parts/PageParts.h"
#include "app/inspector/randomness/AssessmentRunner.h"
#include "app/inspector/randomness/SourceMeasurement.h"
#include "app/inspector/randomness/SourcePlot.h"
#include "cryptoapi/OrmalinErrors.h"
#include "entropy/EntropyBound.h"
#include "entropy/EntropyWell.h"
#include "platform/win32.h"

#include <QApplication>
#include <QClipboard>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <array>
#include <chrono>

namespace {

using namespace inspector;

// Rates are taken over the last few seconds, so that they follow the user's pace.
constexpr int kRateSeconds = 10;
// A source is assessed again at most this often, and never more often than twice the time its
// last assessment took, so that a slow machine is not kept busy by the page.
constexpr std::chrono::milliseconds kAssessPause{3000};

// The order is that of fMeasurements: the mouse at 0, the keyboard at 1. Measure goes by this
// index and Assessed by the enum's value, so the two must agree.
constexpr std::array<TSampleSource, kSampleSourceCount> kSources{TSampleSource::ssMouse,
                                                                 TSampleSource::ssKeyboard};

QProgressBar* Gauge(QWidget* parent, const char* name, const QString& accessible,
                    std::uint32_t maximum, const QString& format) {
    auto* bar = Named(new QProgressBar(parent), name, accessible);
    bar->setRange(0, static_cast<int>(maximum));
    bar->setFormat(format);
    bar->setTextVisible(true);
    bar->setValue(0);
    // The format still holds %v in place of the number, so three digits are added to the text that
    // is measured.
    bar->setMinimumWidth(bar->fontMetrics().horizontalAdvance(format + QLatin1String("000")) + 16);
    return bar;
}

// A value label for this page: it takes the focus by click as well as by Tab, and its text never
// sets the page's width.
QLabel* Value(QWidget* parent, const char* name, const QString& caption) {
    auto* label = inspector::Captioned(new QLabel(parent), name, caption);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Comes after the interaction flags, which change the focus policy by themselves.
    label->setFocusPolicy(Qt::StrongFocus);
    // Long figures wrap rather than widen the window.
    label->setWordWrap(true);
    // With an ignored width the layout disregards the text's size hint, so the label takes the
    // room it is given and wraps within it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The widget pointers own nothing: the widget tree deletes the widgets, and it does so after the
// page's members are gone. The runner has therefore waited for its workers before the widgets it
// reports to disappear.
class TEntropyPage : public QScrollArea {
    Q_OBJECT

public:
    explicit TEntropyPage(TPageContext& context) : fContext(context) {
        setObjectName(QLatin1String("pageEntropy"));
        // Set before ScrollingBody, which gives the body the page's accessible name.
        setAccessibleName(tr("Entropy"));
        QWidget* body = ScrollingBody(this, "entropyBody");
        auto* layout = new QVBoxLayout(body);
        fVerdict = MakeVerdict(body, "entropyVerdict", tr("Whether the pool holds enough"));
        layout->addWidget(fVerdict);
        auto* columns = new QHBoxLayout();
        columns->addWidget(MakePoolBox(body), 1);
        columns->addWidget(MakeSourcesBox(body), 1);
        layout->addLayout(columns);
        SideBySideWhenRoom(*this, *columns);
        MakeMeasurementSection(body, layout);
        MakeHistorySection(body, layout);

        connect(&fContext, &TPageContext::Tick, this, &TEntropyPage::Refresh);
        // The plot's history is kept while the Inspector is hidden too, so that it is there when
        // the Inspector opens; a snapshot a second is a copy of a few counts.
        fSecond.setInterval(1000);
        connect(&fSecond, &QTimer::timeout, this, &TEntropyPage::TakeSecond);
        fSecond.start();
        // The first call has no earlier snapshot to compare with and only stores one. Refresh then
        // fills the page so that it does not open blank. Both write to widgets, the plot among
        // them, so they come after every section is made.
        TakeSecond();
        Refresh();
    }

private:
    // The pool's state: the words being filled, the batch, the reseed and the keys ready.
    QGroupBox* MakePoolBox(QWidget* body) {
        auto* pool = Named(new QGroupBox(tr("Pool"), body), "entropyPool", tr("Pool"));
        auto* poolForm = new QFormLayout(pool);
        // Only %1 is filled in here. The bar itself puts its current value in place of %v whenever
        // it draws or gives its text.
        fMouseNibbles = Gauge(pool, "entropyMouseNibbles", tr("Mouse word"), kNibblesPerWord,
                              tr("%v of %1 nibbles").arg(kNibblesPerWord));
        fKeyNibbles = Gauge(pool, "entropyKeyNibbles", tr("Keystroke word"), kNibblesPerWord,
                            tr("%v of %1 nibbles").arg(kNibblesPerWord));
        fBatchWords = Gauge(pool, "entropyBatchWords", tr("Current batch"), kWordsPerBatch,
                            tr("%v of %1 words").arg(kWordsPerBatch));
        fBatches = Value(pool, "entropyBatches", tr("Batches absorbed"));
        fReseed = Value(pool, "entropyReseed", tr("Next reseed"));
        fKeysReady = Gauge(pool, "entropyKeysReady", tr("Keys ready"), kMaxKeysReady,
                           tr("%v of %1 keys ready").arg(kMaxKeysReady));
        poolForm->addRow(tr("Mouse word:"), fMouseNibbles);
        poolForm->addRow(tr("Keystroke word:"), fKeyNibbles);
        poolForm->addRow(tr("Current batch:"), fBatchWords);
        poolForm->addRow(tr("Batches absorbed:"), fBatches);
        poolForm->addRow(tr("Next reseed:"), fReseed);
        poolForm->addRow(tr("Keys ready:"), fKeysReady);
        // A progress bar takes no focus of its own accord. With this, the keyboard reaches the
        // bars as it does the labels beside them.
        for (QWidget* bar :
             {static_cast<QWidget*>(fMouseNibbles), static_cast<QWidget*>(fKeyNibbles),
              static_cast<QWidget*>(fBatchWords), static_cast<QWidget*>(fKeysReady)})
            bar->setFocusPolicy(Qt::StrongFocus);
        return pool;
    }

    // What each source delivered, and the mouse thread's state.
    QGroupBox* MakeSourcesBox(QWidget* body) {
        auto* sources = Named(new QGroupBox(tr("Sources"), body), "entropySources", tr("Sources"));
        auto* sourcesForm = new QFormLayout(sources);
        fMouseWords = Value(sources, "entropyMouseWords", tr("Mouse words"));
        fKeyboardWords = Value(sources, "entropyKeyboardWords", tr("Keyboard words"));
        fMouseChecks = Value(sources, "entropyMouseChecks", tr("Mouse checks"));
        fMouseState = Value(sources, "entropyMouseState", tr("Mouse thread"));
        fMouseState->setWordWrap(true);
        sourcesForm->addRow(tr("Mouse:"), fMouseWords);
        sourcesForm->addRow(tr("Keyboard:"), fKeyboardWords);
        sourcesForm->addRow(tr("Mouse checks:"), fMouseChecks);
        sourcesForm->addRow(tr("Mouse thread:"), fMouseState);
        return sources;
    }

    // The measurement: each source's samples assessed as NIST SP 800-90B does, and how the
    // figures are made.
    void MakeMeasurementSection(QWidget* body, QVBoxLayout* layout) {
        // Added straight to the page's layout, so the plain summary stays in sight while the
        // figures behind it are folded away.
        fSummary = Value(body, "entropySummary", tr("The measurement in plain words"));
        layout->addWidget(fSummary);
        QVBoxLayout* measurements = AddDetails(body, layout, "entropySourceDetails",
                                               tr("Each source, estimator by estimator"));
        fMeasurements[0] =
            new TSourceMeasurement(body, TSampleSource::ssMouse, "entropyMouse", tr("Mouse"),
                                   tr("Save mouse &samples..."), tr("Save mouse &assessment..."));
        fMeasurements[1] = new TSourceMeasurement(
            body, TSampleSource::ssKeyboard, "entropyKeyboard", tr("Keystrokes"),
            tr("Save &keystroke samples..."), tr("Save keystroke assess&ment..."));
        for (TSourceMeasurement* measurement : fMeasurements) {
            measurements->addWidget(measurement, 1);
            // The table, and the figures in words beside it or under it.
            if (auto* row = qobject_cast<QBoxLayout*>(measurement->layout()))
                SideBySideWhenRoom(*this, *row);
        }
        QVBoxLayout* details =
            AddDetails(body, layout, "entropyDetails", tr("How these figures are made"));
        fEstimate = Value(body, "entropyEstimate", tr("Entropy estimate"));
        fEstimate->setWordWrap(true);
        details->addWidget(fEstimate);
        fMeasured = Value(body, "entropyMeasured", tr("Measured entropy"));
        details->addWidget(fMeasured);
        auto* explanation = Value(body, "entropyMeasuredHow", tr("How the figures are measured"));
        // This text holds no live figures, so it is set once here and Refresh leaves it alone.
        explanation->setText(MeasurementExplanation());
        details->addWidget(explanation);
        // One connection serves both sources; the result says which of them it belongs to.
        connect(&fRunner, &TAssessmentRunner::Finished, this, &TEntropyPage::Assessed);
    }

    // The last minute of each source, and the copy of the page's state.
    void MakeHistorySection(QWidget* body, QVBoxLayout* layout) {
        fPlot = Named(new TSourcePlot(body), "entropyPlot",
                      tr("Words delivered by each source over the last minute"));
        fPlot->setMinimumHeight(120);
        layout->addWidget(fPlot, 1);

        auto* copy = Named(new QPushButton(tr("&Copy state"), body), "entropyCopy",
                           tr("Copy the pool's state as text"));
        connect(copy, &QPushButton::clicked, this,
                [this] { QApplication::clipboard()->setText(StateText()); });
        auto* buttons = new QHBoxLayout();
        buttons->addWidget(copy);
        buttons->addStretch(1);
        layout->addLayout(buttons);
    }

    // Turns the running totals into words a second: mouse totals of 120 and then 123 add 3 to the
    // plot. Without a key generator nothing is stored and the plot gets no entry.
    void TakeSecond() {
        const TKeyGenerator* generator = fContext.KeyGenerator();
        if (generator == nullptr)
            return;
        const TEntropySnapshot now = generator->Snapshot();
        if (fHaveLast)
            fPlot->Add(now.MouseWords - fLast.MouseWords, now.KeyboardWords - fLast.KeyboardWords);
        fLast = now;
        fHaveLast = true;
    }

    // Runs at each Tick and after each assessment. The pool's figures all come from one snapshot,
    // so they agree with one another. Without a key generator only the mouse thread's line is
    // written, and the rest stays as it was.
    void Refresh() {
        const TKeyGenerator* generator = fContext.KeyGenerator();
        if (generator == nullptr) {
            fMouseState->setText(tr("no key generator: start-up could not make it"));
            return;
        }
        const TEntropySnapshot s = generator->Snapshot();
        fMouseNibbles->setValue(s.MouseNibbles);
        fKeyNibbles->setValue(s.KeyNibbles);
        fBatchWords->setValue(s.BatchWords);
        fBatches->setText(Number(s.BatchesAbsorbed));
        // One batch left has wording of its own, since "in 1 batches" would read badly.
        fReseed->setText(s.BatchesUntilReseed == 1
                             ? tr("with the next batch")
                             : tr("in %1 batches").arg(Number(s.BatchesUntilReseed)));
        fKeysReady->setValue(s.KeysReady);
        // Repeats the bar's text, with the count filled in, as its description, and must follow
        // setValue to hold the new count.
        fKeysReady->setAccessibleDescription(fKeysReady->text());
        fMouseWords->setText(
            tr("%1 words, %2 a second")
                .arg(Number(s.MouseWords))
                .arg(fPlot->Rate(TSourcePlot::TSource::Mouse, kRateSeconds), 0, 'f', 1));
        fKeyboardWords->setText(
            tr("%1 words, %2 a second")
                .arg(Number(s.KeyboardWords))
                .arg(fPlot->Rate(TSourcePlot::TSource::Keyboard, kRateSeconds), 0, 'f', 1));
        // The two ways a check can yield nothing are counted apart and added up for %2: 5 without
        // a move and 3 along one axis show as 8.
        inspector::ShowText(*fMouseChecks, tr("%1, of which %2 yielded nothing (%3 no move, %4 "
                                              "along one axis only)")
                                               .arg(Number(s.MouseAttempts))
                                               .arg(Number(s.MouseStill + s.MouseOneAxis))
                                               .arg(Number(s.MouseStill))
                                               .arg(Number(s.MouseOneAxis)));
        fMouseState->setText(MouseThreadStateText(s));
        fEstimate->setText(EntropyEstimateText(s));
        // The verdict, the measured entropy and the summary are written in Measure alone, so
        // without a sample store they stay as they are.
        if (const TSampleStore* store = fContext.Samples())
            Measure(*store, s);
    }

    // Shows each source's samples and health tests, and starts an assessment of a source whose
    // samples changed, while the page is in front and its last run is far enough back.
    void Measure(const TSampleStore& store, const TEntropySnapshot& snapshot) {
        const auto now = std::chrono::steady_clock::now();
        std::array<TSourceMeasure, kSampleSourceCount> measures{};
        for (std::size_t i = 0; i < kSources.size(); ++i) {
            const TSampleSource source = kSources[i];
            const std::uint64_t taken = store.Taken(SourceIndex(source));
            const std::size_t held = store.Held(SourceIndex(source));
            fMeasurements[i]->ShowSamples(taken, held, store.Health(SourceIndex(source)));
            // A source without a result keeps an empty measure, and one whose last assessment did
            // not finish as asDone gets its count but no bits.
            if (const auto& latest = fMeasurements[i]->Latest()) {
                measures[i].Taken = taken;
                if (latest->Measured.Status == TAssessmentStatus::asDone)
                    measures[i].BitsPerSample = latest->Measured.HInitial;
            }
            // Counted from the start of the last run, not from its end. A run of 1 second leaves
            // the pause at 3 seconds, one of 5 seconds makes it 10. Until a first result is in,
            // the time taken is 0 and the 3 seconds hold.
            const auto pause = std::max(kAssessPause, 2 * fLastTook[i]);
            // A run needs the page to be visible, a count that differs from the last run's, enough
            // nibbles held, and the pause to be over. A time point still at its default means the
            // source was never started, so its first run does not wait.
            if (isVisible() && taken != fStartedAt[i] && held >= kMinimumAssessedSamples &&
                (fStarted[i] == std::chrono::steady_clock::time_point{} ||
                 now - fStarted[i] >= pause)) {
                // This count was read before the snapshot is taken. Nibbles that arrive between
                // the two make the counts differ at the next pass, so a later run takes them in.
                fStartedAt[i] = taken;
                fStarted[i] = now;
                fRunner.Start(source, store.Snapshot(SourceIndex(source)));
                fMeasurements[i]->ShowAssessing(true);
            }
        }
        // Stays empty until one of the sources has a result, so that the verdict can tell "not
        // shown yet" from a measured "no".
        std::optional<double> measured;
        if (fMeasurements[0]->Latest() || fMeasurements[1]->Latest())
            measured = MeasuredBoundBits(measures);
        ShowText(*fVerdict, EntropyVerdictText(EntropyUpperBoundBits(snapshot), measured));
        ShowText(*fMeasured, MeasuredEntropyText(measures[0], measures[1],
                                                 fMeasurements[0]->Latest().has_value(),
                                                 fMeasurements[1]->Latest().has_value()));
        ShowText(*fSummary,
                 MeasurementSummaryText(fMeasurements[0]->Latest(), fMeasurements[1]->Latest()));
    }

    // Refresh comes last because its pass through Measure reads what is set here: the time taken,
    // for the next pause, and the result, through the source widget's Latest. That pass may
    // already start the next run.
    void Assessed(const TSourceAssessment& result) {
        const auto i = static_cast<std::size_t>(result.Source);
        fLastTook[i] = result.Took;
        fMeasurements[i]->ShowAssessment(result);
        // Whoever keeps the samples decides what follows from the figures (the health cutoffs).
        fContext.SourceAssessed(result.Source, result.Measured);
        Refresh();
    }

    // Copies what the widgets show rather than a new snapshot, so the text on the clipboard
    // matches the page the user was looking at.
    QString StateText() const {
        QString text;
        for (const auto& [label, widget] : std::initializer_list<std::pair<QString, QWidget*>>{
                 {tr("Mouse word"), fMouseNibbles},
                 {tr("Keystroke word"), fKeyNibbles},
                 {tr("Current batch"), fBatchWords},
                 {tr("Batches absorbed"), fBatches},
                 {tr("Next reseed"), fReseed},
                 {tr("Keys ready"), fKeysReady},
                 {tr("Mouse"), fMouseWords},
                 {tr("Keyboard"), fKeyboardWords},
                 {tr("Mouse checks"), fMouseChecks},
                 {tr("Mouse thread"), fMouseState}}) {
            // A row is either a bar or a label. What is not a bar is cast to a label without a
            // check, so a widget of another kind must not be put in the list. A bar gives its
            // whole text, the maximum and the unit included.
            const auto* bar = qobject_cast<QProgressBar*>(widget);
            const QString value =
                bar != nullptr ? bar->text() : static_cast<QLabel*>(widget)->text();
            text += label + QLatin1String(": ") + value + QLatin1Char('\n');
        }
        // These three say in their own words what they are, so no caption goes before them.
        return text + fEstimate->text() + QLatin1Char('\n') + fMeasured->text() +
               QLatin1Char('\n') + fSummary->text() + QLatin1Char('\n');
    }

    TPageContext& fContext;
    // The pointers from here on have no initial value unless one is written. The constructor and
    // its Make methods set them before TakeSecond and Refresh first use them.
    QLabel* fVerdict;
    QProgressBar* fMouseNibbles;
    QProgressBar* fKeyNibbles;
    QProgressBar* fBatchWords;
    QLabel* fBatches;
    QLabel* fReseed;
    QProgressBar* fKeysReady;
    QLabel* fMouseWords;
    QLabel* fKeyboardWords;
    QLabel* fMouseChecks;
    QLabel* fMouseState;
    QLabel* fEstimate;
    QLabel* fMeasured;
    QLabel* fSummary;
    std::array<TSourceMeasurement*, kSampleSourceCount> fMeasurements{};
    TAssessmentRunner fRunner;
    // The source's count of nibbles when its latest run was started. It begins at 0, so a source
    // that has given nothing is not assessed.
    std::array<std::uint64_t, kSampleSourceCount> fStartedAt{};
    // When that run was started; the default value means that there was none.
    std::array<std::chrono::steady_clock::time_point, kSampleSourceCount> fStarted{};
    // How long the source's last finished run took, for the pause before the next.
    std::array<std::chrono::milliseconds, kSampleSourceCount> fLastTook{};
    TSourcePlot* fPlot;
    QTimer fSecond;
    // The totals at the last second, which mean something only once fHaveLast is set.
    TEntropySnapshot fLast{};
    bool fHaveLast = false;
};

} // namespace

// The upper bound is asked first: when even that is below a key's size, the answer is "no"
// whatever was measured. Then a missing measurement gives "not shown yet", and a present one is
// compared with the key, where an equal figure is enough. For a 256-bit key, a bound of 256 with
// 201.3 bits measured gives "no".
QString EntropyVerdictText(std::uint32_t bound, std::optional<double> measured) {
    constexpr std::uint32_t kKeyBits = kPoolKeyBits;
    const QString enough = bound < kKeyBits                ? TEntropyPage::tr("no")
                           : !measured                     ? TEntropyPage::tr("not shown yet")
                           : *measured >= double(kKeyBits) ? TEntropyPage::tr("yes")
                                                           : TEntropyPage::tr("no");
    const QString measuredText = measured ? TEntropyPage::tr("%L1 bits").arg(*measured, 0, 'f', 1)
                                          : TEntropyPage::tr("not yet");
    return TEntropyPage::tr("Enough for one key: %1, %2 of %3 bits (an upper bound); measured: %4")
        .arg(enough)
        .arg(Number(bound))
        .arg(Number(kKeyBits))
        .arg(measuredText);
}

// Each arg call fills every place that bears the lowest number left, so the calls must stay in the
// order of %1 to %9, even though the text uses the numbers out of order and more than once. Were a
// nibble 4 bits, a word 8 nibbles and a batch 16 words, then 2 batches, 3 words and 5 + 1 nibbles
// would make 4 x (256 + 24 + 6) = 1144, which the key's size then cuts down.
QString EntropyEstimateText(const TEntropySnapshot& s) {
    // The pool's sizes from entropy/EntropyBound.h, the figures the bound is made of.
    return TEntropyPage::tr(
               "Entropy gathered: at most %1 bits (an upper bound, not a measurement).\n"
               "Bound = min(%6, %7 bits x nibbles taken) = min(%6, %7 x (%8 x %2 batches + %9 x "
               "%3 words + %4 + %5 nibbles)). Each nibble is the low %7 bits of a timer or "
               "cursor reading and is credited %7 bits at most; its true entropy may be far "
               "less. A key holds %6 bits, so no figure here exceeds %6.")
        .arg(Number(EntropyUpperBoundBits(s)))
        .arg(Number(s.BatchesAbsorbed))
        .arg(Number(s.BatchWords))
        .arg(Number(s.MouseNibbles))
        .arg(Number(s.KeyNibbles))
        .arg(Number(kPoolKeyBits))
        .arg(kBitsPerNibble)
        .arg(kWordsPerBatch * kNibblesPerWord)
        .arg(kNibblesPerWord);
}

// The sentence without figures is used only while neither source is assessed; with one of them
// done, the other stands in the formula with zeros. By that formula, 2.5 bits x 40 mouse nibbles +
// 3 bits x 20 keystroke nibbles make 160 bits, and a sum above 256 shows as 256.
QString MeasuredEntropyText(const TSourceMeasure& mouse, const TSourceMeasure& keyboard,
                            bool mouseAssessed, bool keyboardAssessed) {
    if (!mouseAssessed && !keyboardAssessed)
        return TEntropyPage::tr("Entropy gathered, measured: no assessment yet. A source is "
                                "assessed once it has %1 nibbles, while this page is in front.")
            .arg(Number(kMinimumAssessedSamples));
    // The same two measures that Measure gives to MeasuredBoundBits for the verdict, so the two
    // lines show the same total.
    const std::array<TSourceMeasure, 2> both{mouse, keyboard};
    return TEntropyPage::tr("Entropy gathered, measured: %1 bits = min(256, %2 bits a nibble x "
                            "%3 mouse nibbles + %4 x %5 keystroke nibbles), each source's "
                            "initial estimate times the nibbles it gave; a source not yet "
                            "assessed counts 0.")
        .arg(MeasuredBoundBits(both), 0, 'f', 1)
        .arg(mouse.BitsPerSample, 0, 'f', 3)
        .arg(Number(mouse.Taken))
        .arg(keyboard.BitsPerSample, 0, 'f', 3)
        .arg(Number(keyboard.Taken));
}

namespace {

// Goes from the least known to the most: no result, a single repeated symbol, no finished figure,
// and then the score itself. howToFeed completes the sentence in the cases where more nibbles are
// wanted.
QString SourceSummary(const QString& source, const std::optional<TSourceAssessment>& a,
                      const QString& howToFeed) {
    if (!a)
        return TEntropyPage::tr("%1: not measured yet; %2.").arg(source, howToFeed);
    const TAssessment& m = a->Measured;
    if (m.Status == TAssessmentStatus::asOneSymbol)
        return TEntropyPage::tr("%1: every nibble was the same, so it gave nothing.").arg(source);
    if (m.Status != TAssessmentStatus::asDone)
        return TEntropyPage::tr("%1: not enough nibbles to measure; %2.").arg(source, howToFeed);
    QString text = TEntropyPage::tr("%1: each nibble carries about %2 of its 4 bits")
                       .arg(source)
                       .arg(m.HInitial, 0, 'f', 1);
    // The ideal figure can be missing, since AssessAndCompare leaves it out of a cancelled run. It
    // is also the divisor below, so it must be above 0. Without it the sentence ends after the
    // score.
    if (a->Ideal.Status == TAssessmentStatus::asDone && a->Ideal.HInitial > 0) {
        // Short samples score below 4 bits even when they are perfect, so the score is judged
        // against ideal data of the same length. With an ideal of 2.9, a score of 2.8 gives 0.97
        // and the first verdict, 2.0 gives 0.69 and the second, and 1.0 gives 0.34 and the third.
        const double ratio = m.HInitial / a->Ideal.HInitial;
        const QString verdict = ratio >= 0.9   ? TEntropyPage::tr("as good as this many nibbles "
                                                                    "can show")
                                : ratio >= 0.5 ? TEntropyPage::tr("partly predictable")
                                               : TEntropyPage::tr("mostly predictable");
        text += TEntropyPage::tr("; perfect random data of this length scores %1 here, so this "
                                 "is %2")
                    .arg(a->Ideal.HInitial, 0, 'f', 1)
                    .arg(verdict);
    }
    return text + QLatin1Char('.');
}

} // namespace

// The hints go in after a semicolon inside SourceSummary's sentences, so they begin in lower case
// and carry no full stop.
QString MeasurementSummaryText(const std::optional<TSourceAssessment>& mouse,
                               const std::optional<TSourceAssessment>& keyboard) {
    return TEntropyPage::tr("In plain words: ") +
           SourceSummary(TEntropyPage::tr("Mouse"), mouse,
                         TEntropyPage::tr("move the mouse over the screen")) +
           QLatin1Char(' ') +
           SourceSummary(TEntropyPage::tr("Keystrokes"), keyboard,
                         TEntropyPage::tr("type in the Entropy page's box")) +
           TEntropyPage::tr(" A key needs 256 bits in all.");
}

// A fixed text: the limits, lengths and scores in it are written out by hand and do not follow a
// change of the constants or the estimators. As for the minimum it describes, a literal estimate
// of 3.0 and a bit-string estimate of 0.7 give min(3.0, 4 x 0.7) = 2.8.
QString MeasurementExplanation() {
    return TEntropyPage::tr(
        "How these figures are made: each source's newest nibbles (up to 1,000,000) are assessed "
        "with the ten estimators of NIST SP 800-90B (2018), section 6.3. Literal estimates are "
        "bits a nibble; bit-string ones are bits a bit of the nibbles written out as bits, and "
        "count 4 times; the initial estimate is the lowest, min(H_original, 4 x H_bitstring). "
        "Save samples writes the very nibbles assessed, one a byte: ea_non_iid -i -a FILE 4 "
        "(NIST's SP800-90B_EntropyAssessment) or ormalin-demo --assess FILE --json prints the "
        "same estimates. What the mouse figure measures: a mouse nibble mixes the cursor's low "
        "bits "
        "with the timer's at a moment the program chose, and the timer counts nanoseconds. With "
        "no hand at all, a program moving the cursor along a fixed path every 10 ms and typing "
        "a key every 25 ms (scripts/measure-entropy.sh, 240 s under Xvfb) scored 3.05 bits a "
        "nibble for the mouse over 19,864 nibbles and 2.89 for the keystrokes over 9,600: as "
        "high as random data of those lengths (2.84 and 2.73). So nearly all of the figure is "
        "the computer's own timer jitter, not your hand, and a score this test cannot tell from "
        "random does not make the nibbles unpredictable to someone who can time the machine.");
}

// Only the sampling state returns at once; the others pick a reason that goes after "stopped: ".
// The switch has no default, so a state added to the enum needs a case here, or its reason would
// stay empty.
QString MouseThreadStateText(const TEntropySnapshot& s) {
    QString reason;
    switch (s.MouseState) {
    case TMouseThreadState::mtsSampling:
        return TEntropyPage::tr("sampling");
    case TMouseThreadState::mtsStopped:
        reason = TEntropyPage::tr("asked to stop");
        break;
    case TMouseThreadState::mtsNoDisplay:
        reason = TEntropyPage::tr("no X display could be reached");
        break;
    case TMouseThreadState::mtsNoAnswer:
        reason = TEntropyPage::tr("the X server did not answer a cursor read in time");
        break;
    case TMouseThreadState::mtsCursorUnreadable:
        reason = TEntropyPage::tr("the cursor could not be read");
        break;
    case TMouseThreadState::mtsFailed:
        reason = TEntropyPage::tr("an error ended it");
        break;
    }
    QString text = TEntropyPage::tr("stopped: ") + reason;
    // An error code of 0 adds nothing; another is put in brackets after the reason, under its
    // label.
    if (s.MouseError != 0) {
        text += TEntropyPage::tr(" (%1)").arg(QString::fromStdString(ErrorLabel(s.MouseError)));
    }
    return text;
}

// The page comes back without a parent, so the caller has to give it one or delete it. It keeps a
// reference to context, which must outlive it.
QWidget* CreateEntropyPage(TPageContext& context) {
    return new TEntropyPage(context);
}

#include "EntropyPage.moc"
