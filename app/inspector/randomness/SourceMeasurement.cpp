/*
 * Shows what was measured on one source of nibbles: the samples held, the entropy estimates beside
 * those of ideal data, and the health tests. Nothing here starts an assessment; the owner pushes
 * results in through ShowSamples, ShowAssessing and ShowAssessment. The last finished assessment
 * is kept in fLatest, and fRunning tells whether another is under way; together they decide what
 * the state line may say. Both save methods write from fLatest, not from the live samples, so a
 * file agrees with the estimates in the table.
 */
#include "app/inspector/randomness/SourceMeasurement.h"

#include "app/inspector/parts/CellColors.h"
#include "app/inspector/parts/CountedWords.h"
#include "app/inspector/parts/PageParts.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include <string>

namespace inspector {

namespace {

// The order is shared by the header labels and the values array in ShowAssessment; a column added
// or moved here has to change in both. kColumns is the count, not a column.
enum TColumn { kLiteral, kIdealLiteral, kBitstring, kIdealBitstring, kColumns };

// QString::number ignores the locale, so the decimal separator is a point in every language.
QString Figure(double bits, int decimals = 3) {
    return QString::number(bits, 'f', decimals);
}

} // namespace

// A negative value means there is no figure. Zero is a real estimate and shows as 0.000000.
QString EstimateText(double estimate) {
    return estimate < 0 ? TSourceMeasurement::tr("n/a") : Figure(estimate, 6);
}

// Compares the nibbles still held with a full sample, because a short one lowers the estimates and
// the reader has to know it before judging the source.
QString HeldText(std::uint64_t taken, std::size_t held) {
    QString text =
        TSourceMeasurement::tr("%1 nibbles held, of %2 taken.").arg(Number(held), Number(taken));
    // The cast makes this a floating-point division; in integers a partial sample would not give a
    // fraction. Two significant digits keep small shares visible: a third of a sample shows as 33,
    // and one two-thousandth as 0.05 instead of 0.
    if (held < kSamplesKept)
        text += TSourceMeasurement::tr(" A full sample is %1 nibbles: this is %2 % of one, so "
                                       "every estimate reads low; compare with ideal data.")
                    .arg(Number(kSamplesKept))
                    .arg(QString::number(100.0 * static_cast<double>(held) / kSamplesKept, 'g', 2));
    else
        text += TSourceMeasurement::tr(" A full sample: the newest %1.").arg(Number(held));
    return text;
}

// Only a finished assessment gets past the switch, so the binding estimator and the figures below
// are read only when the status says they were made. Every other status returns its own sentence.
QString InitialText(const TAssessment& m, const TAssessment& ideal) {
    switch (m.Status) {
    case TAssessmentStatus::asDone:
        break;
    case TAssessmentStatus::asOneSymbol:
        return TSourceMeasurement::tr("Every nibble held has the same value: no entropy at all "
                                      "(0 bits a nibble; the reference tool refuses such data).");
    case TAssessmentStatus::asTooFewSamples:
        return TSourceMeasurement::tr("Not enough samples: an assessment needs at least %1.")
            .arg(Number(kMinimumAssessedSamples));
    case TAssessmentStatus::asBadWidth:
    case TAssessmentStatus::asCancelled:
        return TSourceMeasurement::tr("No assessment.");
    }
    const QString binding =
        QString::fromLatin1(EstimatorName(m.Binding)) +
        (m.BindingIsBitstring ? TSourceMeasurement::tr(", bit string") : QString());
    // With H_original 3.2 and H_bitstring 0.7, the formula in the text gives min(3.2, 4 x 0.7) =
    // 2.8, and the bit string binds. Without a bit string assessment the formula is left out,
    // since one of its terms would be missing.
    QString text =
        m.HasBitstring
            ? TSourceMeasurement::tr("Initial estimate: %1 bits a nibble = min(H_original "
                                     "%2, 4 x H_bitstring %3); %4 binds.")
                  .arg(Figure(m.HInitial), Figure(m.HOriginal, 6), Figure(m.HBitstring, 6), binding)
            : TSourceMeasurement::tr("Initial estimate: %1 bits a nibble; %2 binds.")
                  .arg(Figure(m.HInitial), binding);
    // The ideal run has a status of its own, and its score is added only if that run finished too.
    if (ideal.Status == TAssessmentStatus::asDone)
        text += TSourceMeasurement::tr(" Ideal 4-bit data of this length scores %1 (of 4).")
                    .arg(Figure(ideal.HInitial));
    return text;
}

// Each arg call fills the lowest-numbered marker left, so the calls have to stay in the order of
// %1 to %10. The numbers put in contain no percent sign and cannot be taken for a later marker.
QString HealthText(const THealthReport& h) {
    return TSourceMeasurement::tr(
               "Health tests on %1 nibbles, cutoffs for %2 bits a nibble (false alarm 2^-20): "
               "repetition count: longest run %3, cutoff %4, %5 failures; adaptive "
               "proportion: %6 windows of %7, highest count %8, cutoff %9, %10 failures.")
        .arg(Number(h.Samples))
        .arg(Figure(h.Entropy))
        .arg(Number(h.LongestRun))
        .arg(Number(h.RepetitionCutoff))
        .arg(Number(h.RepetitionFailures))
        .arg(Number(h.Windows))
        .arg(Number(h.Window))
        .arg(Number(h.HighestProportion))
        .arg(Number(h.ProportionCutoff))
        .arg(Number(h.ProportionFailures));
}

// The prefix begins the object name of each named widget, so that two of these boxes in one window
// can be told apart: a prefix of "pool" gives "poolHeld" and "poolEstimates".
TSourceMeasurement::TSourceMeasurement(QWidget* parent, TSampleSource source, const char* prefix,
                                       const QString& title, const QString& saveSamplesText,
                                       const QString& saveAssessmentText)
    : QGroupBox(title, parent), fSource(source), fTitle(title) {
    const std::string stem = prefix;
    auto name = [&](const char* part) {
        // Qt copies the name; the temporary only has to last the call.
        return (stem + part);
    };
    Named(this, name("Measurement").c_str(), tr("%1: measured").arg(title));
    // The table on the left, the figures in words and the buttons beside it.
    auto* layout = new QHBoxLayout(this);
    auto* words = new QVBoxLayout();
    fHeld = MakeLabel(this, name("Held").c_str(), tr("%1 samples held").arg(title));
    fState = MakeLabel(this, name("AssessState").c_str(), tr("%1 assessment").arg(title));

    fEstimates = Named(new QTableWidget(kEstimatorCount, kColumns, this), name("Estimates").c_str(),
                       tr("%1 estimates").arg(title),
                       tr("Every estimator's figure; the one that binds is marked"));
    fEstimates->setHorizontalHeaderLabels({tr("Literal\n(bits a nibble)"), tr("Ideal data"),
                                           tr("Bit string\n(bits a bit)"), tr("Ideal data")});
    QStringList estimators;
    // Row e belongs to the estimator with the value e. ShowAssessment relies on this when it
    // indexes the result arrays by row and compares the row with the binding estimator.
    for (std::size_t e = 0; e < kEstimatorCount; ++e)
        estimators << QString::fromLatin1(EstimatorName(static_cast<TEstimator>(e)));
    fEstimates->setVerticalHeaderLabels(estimators);
    fEstimates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fEstimates->setTabKeyNavigation(false);
    fEstimates->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    fEstimates->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The whole table is always in view: it grows with its figures and never scrolls.
    fEstimates->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fEstimates->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fEstimates->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    fEstimates->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Every cell gets its item now, because ShowAssessment fetches the items and uses them without
    // a null check. The table owns them.
    for (int row = 0; row < static_cast<int>(kEstimatorCount); ++row)
        for (int column = 0; column < kColumns; ++column) {
            auto* item = new QTableWidgetItem(QStringLiteral("-"));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            fEstimates->setItem(row, column, item);
        }
    layout->addWidget(fEstimates, 0, Qt::AlignTop);

    fInitial = MakeLabel(this, name("Initial").c_str(), tr("%1 initial estimate").arg(title));
    fHealth = MakeLabel(this, name("Health").c_str(), tr("%1 health tests").arg(title));
    for (QLabel* label : {fHeld, fState, fInitial, fHealth})
        words->addWidget(label);

    auto* buttons = new QHBoxLayout();
    auto* saveSamples = Named(new QPushButton(saveSamplesText, this), name("SaveSamples").c_str(),
                              tr("%1: save the samples, one a byte, for ea_non_iid").arg(title));
    auto* saveAssessment =
        Named(new QPushButton(saveAssessmentText, this), name("SaveAssessment").c_str(),
              tr("%1: save the estimates as JSON").arg(title));
    connect(saveSamples, &QPushButton::clicked, this, &TSourceMeasurement::SaveSamples);
    connect(saveAssessment, &QPushButton::clicked, this, &TSourceMeasurement::SaveAssessment);
    buttons->addWidget(saveSamples);
    buttons->addWidget(saveAssessment);
    buttons->addStretch(1);
    words->addLayout(buttons);
    fSaved = MakeLabel(this, name("Saved").c_str(), tr("%1 files saved").arg(title));
    words->addWidget(fSaved);
    words->addStretch(1);
    layout->addLayout(words, 1);

    ShowText(*fInitial, tr("No estimate yet."));
    ShowText(*fSaved, tr("Nothing saved yet."));
}

// Reports the live sample, which may be newer than the one assessed, so the health line can run
// ahead of the estimates in the table.
void TSourceMeasurement::ShowSamples(std::uint64_t taken, std::size_t held,
                                     const THealthReport& health) {
    ShowText(*fHeld, HeldText(taken, held));
    ShowText(*fHealth, HealthText(health));
    // The state line is left alone once an assessment runs or has finished; otherwise each sample
    // update would overwrite "Assessing..." or the last result with "Not assessed yet".
    if (!fRunning && !fLatest)
        ShowText(*fState, held < kMinimumAssessedSamples
                              ? tr("Not assessed yet: an assessment needs at least %1 nibbles.")
                                    .arg(Number(kMinimumAssessedSamples))
                              : tr("Not assessed yet."));
}

// While a new run is under way the table keeps the earlier figures, so the state line goes on
// naming the number of nibbles they came from.
void TSourceMeasurement::ShowAssessing(bool running) {
    fRunning = running;
    if (running)
        ShowText(*fState, fLatest ? tr("Assessed %1 nibbles; assessing the newest ones...")
                                        .arg(Number(fLatest->Snapshot.Samples.size()))
                                  : tr("Assessing..."));
}

// Takes over a finished result: stores it for the save buttons, ends the running state, and
// rewrites the table and the labels from it.
void TSourceMeasurement::ShowAssessment(const TSourceAssessment& a) {
    fLatest = a;
    fRunning = false;
    const TAssessment& m = a.Measured;
    // The count is divided by 1000 to give seconds, with one decimal: 2340 shows as 2.3.
    ShowText(*fState, tr("Assessed %1 nibbles in %2 s, on a worker thread.")
                          .arg(Number(a.Snapshot.Samples.size()))
                          .arg(static_cast<double>(a.Took.count()) / 1000.0, 0, 'f', 1));
    const bool done = m.Status == TAssessmentStatus::asDone;
    const bool ideal = a.Ideal.Status == TAssessmentStatus::asDone;
    // Taken from the palette at each call, so the mark suits the colours in use when the result
    // arrives.
    const TCellColors marked = HighlightColors(fEstimates->palette());
    for (int row = 0; row < static_cast<int>(kEstimatorCount); ++row) {
        const auto e = static_cast<std::size_t>(row);
        // The order is that of TColumn. -1 is the value EstimateText turns into "n/a"; the
        // conditions keep arrays of an unfinished run, or of a bit string never assessed, from
        // being read.
        const double values[kColumns] = {done ? m.Literal[e] : -1, ideal ? a.Ideal.Literal[e] : -1,
                                         done && m.HasBitstring ? m.Bitstring[e] : -1,
                                         ideal && a.Ideal.HasBitstring ? a.Ideal.Bitstring[e] : -1};
        for (int column = 0; column < kColumns; ++column) {
            QTableWidgetItem* item = fEstimates->item(row, column);
            // At most one cell is marked, and never one of the ideal columns. If the estimator in
            // row 3 binds on the bit string, the mark goes to row 3, column kBitstring.
            const bool binds = done && static_cast<std::size_t>(m.Binding) == e &&
                               (column == (m.BindingIsBitstring ? kBitstring : kLiteral));
            item->setText(EstimateText(values[column]) + (binds ? tr(" (binds)") : QString()));
            // Starts from the table's own font, not the item's, so a cell that was bold after the
            // last assessment becomes plain again when another one binds.
            QFont font = fEstimates->font();
            font.setBold(binds);
            item->setFont(font);
            // An invalid QVariant clears the role, and the cell returns to the table's normal
            // colours.
            item->setData(Qt::BackgroundRole, binds ? QVariant(marked.background) : QVariant());
            item->setData(Qt::ForegroundRole, binds ? QVariant(marked.text) : QVariant());
        }
    }
    ShowText(*fInitial, InitialText(m, a.Ideal));
    // The health figures of the assessed snapshot, so that they match the estimates until the next
    // ShowSamples call replaces them.
    ShowText(*fHealth, HealthText(a.Snapshot.Health));
}

void TSourceMeasurement::SaveSamples() {
    // The suggested name is the title in lower case: "Pool" gives "pool-samples.bin".
    const QString path = QFileDialog::getSaveFileName(
        this, tr("%1: save samples").arg(fTitle), fTitle.toLower() + QLatin1String("-samples.bin"),
        tr("Samples, one a byte (*.bin);;All files (*)"));
    // An empty path means the dialog was cancelled; the label keeps what it said about the last
    // save.
    if (path.isEmpty())
        return;
    // The samples the figures shown were made from, so that the reference tool gives these very
    // figures; before the first assessment there are none to save.
    if (!fLatest) {
        ShowText(*fSaved, tr("Nothing saved: there is no assessment yet."));
        return;
    }
    // Read only after the dialog has closed, so these are the samples behind the latest stored
    // assessment, not those of the moment the button was pressed.
    const auto& samples = fLatest->Snapshot.Samples;
    if (!WriteSamplesFile(path.toStdString(), samples)) {
        ShowText(*fSaved, tr("Could not write %1.").arg(path));
        return;
    }
    // Both values go in with one arg call: %2 is filled at each of its places, and a path that
    // itself contains "%1" is left as it is.
    ShowText(*fSaved, tr("Saved %1 nibbles to %2; ea_non_iid -i -a %2 4 (or ormalin-demo "
                         "--assess %2 --json) gives the figures above.")
                          .arg(Number(samples.size()), path));
}

void TSourceMeasurement::SaveAssessment() {
    const QString path = QFileDialog::getSaveFileName(
        this, tr("%1: save assessment").arg(fTitle),
        fTitle.toLower() + QLatin1String("-assessment.json"), tr("JSON (*.json);;All files (*)"));
    if (path.isEmpty())
        return;
    if (!fLatest) {
        ShowText(*fSaved, tr("Nothing saved: there is no assessment yet."));
        return;
    }
    // Only the measured assessment is exported; the ideal figures beside it in the table are not
    // part of the file.
    const std::string json = AssessmentToJson(fLatest->Measured);
    // QSaveFile writes to a temporary file and replaces the target at commit(). If opening,
    // writing or committing fails, an existing file of that name keeps its old contents.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(json.data(), static_cast<qint64>(json.size())) !=
            static_cast<qint64>(json.size()) ||
        !file.commit()) {
        ShowText(*fSaved, tr("Could not write %1.").arg(path));
        return;
    }
    ShowText(*fSaved,
             tr("Saved the estimates to %1, as ormalin-demo --assess FILE --json prints them.")
                 .arg(path));
}

} // namespace inspector
