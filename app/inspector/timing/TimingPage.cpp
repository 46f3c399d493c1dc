/*
 * Runs a timing measurement and shows it live: the user picks a target, a count and a seed, and a
 * session measures while a timer polls it. Run creates the session; Poll takes a snapshot, updates
 * the status, the plot and the buttons, and once the run has finished stops the timer and hands a
 * new report to ShowReport for the verdict, the table and the box plot. Stop only asks the session
 * to end, so a stopped run reaches the page by the same path. The report is kept for Export and
 * CopyText until the next Run.
 */
#include "app/inspector/timing/TimingPage.h"

#include "app/inspector/PageContext.h"
#include "app/inspector/parts/CellColors.h"
#include "app/inspector/parts/CountedWords.h"
#include "app/inspector/parts/PageParts.h"
#include "timing/TimingSession.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>

namespace {

using namespace inspector;

constexpr int kPollMilliseconds = 100;

// Formats in the user's locale with a fixed number of decimals; NaN and infinity become a dash, so
// a statistic that could not be computed does not show as a number.
QString Ns(double value, int decimals = 1) {
    return std::isfinite(value) ? QLocale().toString(value, 'f', decimals) : QStringLiteral("-");
}

QString P(double p) {
    return std::isfinite(p) ? QString::number(p, 'g', 3) : QStringLiteral("-");
}

// The largest |t| against the measurements, on a log scale, with dudect's thresholds of 4.5 and
// 10 drawn across.
class TLeakPlot : public QWidget {
public:
    explicit TLeakPlot(QWidget* parent) : QWidget(parent) {
        // A bare QWidget has no size hint of its own, so the minimum height is what reserves the
        // plot's room in the layout.
        setMinimumHeight(140);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Replaces the whole curve. The total is the x axis's full length and a divisor in paintEvent,
    // so it is kept at 1 or more even when the caller passes 0.
    void Show(std::vector<timing::TProgressPoint> points, std::uint64_t total) {
        fPoints = std::move(points);
        fTotal = std::max<std::uint64_t>(total, 1);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect frame = rect().adjusted(0, 0, -1, -1);
        painter.fillRect(frame, palette().color(QPalette::Base));
        // The left margin fits the widest label, "1000", so the plot area does not shift when the
        // scale grows to include it.
        const int left = fontMetrics().horizontalAdvance(QStringLiteral("1000")) + 6;
        const QRect plot = frame.adjusted(left, 4, -4, -fontMetrics().height() - 4);
        // The scale reaches at least 100 and otherwise twice the largest value, which leaves
        // headroom above the curve: a largest |t| of 80 gives a top of 160.
        double top = 100;
        for (const auto& p : fPoints)
            top = std::max(top, p.largestAbsT * 2);
        // The floor of the log scale. Zero has no logarithm, so y() lifts smaller values to 0.1
        // and they lie on the bottom edge.
        const double lowest = 0.1;
        // Maps the logarithm linearly onto the height. With top at 100, a t of 10 gives (1 - -1) /
        // (2 - -1) = 2/3 of the way up; the result is subtracted from the bottom because widget
        // coordinates grow downwards.
        const auto y = [&](double t) {
            const double v = std::log10(std::max(t, lowest));
            const double share = (v - std::log10(lowest)) / (std::log10(top) - std::log10(lowest));
            return plot.bottom() - share * plot.height();
        };
        const auto x = [&](std::uint64_t n) {
            return plot.left() +
                   static_cast<double>(n) / static_cast<double>(fTotal) * plot.width();
        };
        const QColor text = palette().color(QPalette::Text);
        painter.setPen(text);
        // One label a decade, ascending, so the first one beyond the top ends the loop: at a top
        // of 160 the labels stop at 100.
        for (const double t : {0.1, 1.0, 10.0, 100.0, 1000.0}) {
            if (t > top)
                break;
            // Labels are 16 pixels high and centred on their value. The clamp moves those at the
            // two ends inwards by half that height, so they are not cut off at the plot's edges.
            const double middle = std::clamp(y(t), plot.top() + 8.0, plot.bottom() - 8.0);
            painter.drawText(QRectF(frame.left(), middle - 8, left - 4, 16),
                             Qt::AlignRight | Qt::AlignVCenter, QString::number(t));
        }
        const QColor warn =
            ReadableOn(QColor(0xC0, 0x80, 0x00), palette().color(QPalette::Base), 3);
        const QColor fail = FailureColor(palette());
        // Neither threshold needs a range check: the scale always spans 0.1 to at least 100, so
        // both lines fall inside the plot.
        for (const auto& [t, colour] :
             {std::pair{timing::kPossibleLeakT, warn}, std::pair{timing::kLeakT, fail}}) {
            painter.setPen(QPen(colour, 1, Qt::DashLine));
            painter.drawLine(QPointF(plot.left(), y(t)), QPointF(plot.right(), y(t)));
        }
        QPainterPath path;
        // The first point only sets the start; the others extend the line from it. Without points
        // the path stays empty and only the axes and thresholds are drawn.
        for (std::size_t i = 0; i < fPoints.size(); ++i) {
            const QPointF point(x(fPoints[i].measurements), y(fPoints[i].largestAbsT));
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        painter.setPen(QPen(HighlightColors(palette()).background, 2));
        painter.drawPath(path);
        painter.setPen(text);
        painter.drawRect(plot);
        const QRectF axis(plot.left(), plot.bottom() + 2, plot.width(), fontMetrics().height());
        painter.drawText(axis, Qt::AlignLeft, QStringLiteral("0"));
        painter.drawText(axis, Qt::AlignRight, QObject::tr("%1 measurements").arg(Number(fTotal)));
    }

private:
    std::vector<timing::TProgressPoint> fPoints;
    std::uint64_t fTotal = 1;
};

// Each class's timings as a box plot: the box from the first to the third quartile, the median
// across it, whiskers to the 5th and 95th percentiles.
class TBoxPlot : public QWidget {
public:
    // One class's row, in nanoseconds. ShowReport fills it by position, so the order of the
    // members must stay name first, then the percentiles ascending.
    struct TBox {
        QString name;
        double p5 = 0, q1 = 0, median = 0, q3 = 0, p95 = 0;
    };
    explicit TBoxPlot(QWidget* parent) : QWidget(parent) {
        setMinimumHeight(200);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void Show(std::vector<TBox> boxes) {
        fBoxes = std::move(boxes);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // A one-pixel outline drawn with drawRect extends one pixel past the rectangle's width and
        // height, so the frame is made smaller to keep its right and bottom lines inside the
        // widget.
        const QRect frame = rect().adjusted(0, 0, -1, -1);
        painter.fillRect(frame, palette().color(QPalette::Base));
        painter.setPen(palette().color(QPalette::Text));
        painter.drawRect(frame);
        if (fBoxes.empty())
            return;
        // All boxes share one scale, from the lowest 5th to the highest 95th percentile, so that
        // their positions can be compared across classes. Starting from the first box needs the
        // check for an empty list above.
        double low = fBoxes[0].p5, high = fBoxes[0].p95;
        int nameWidth = 0;
        for (const TBox& b : fBoxes) {
            low = std::min(low, b.p5);
            high = std::max(high, b.p95);
            nameWidth = std::max(nameWidth, fontMetrics().horizontalAdvance(b.name));
        }
        // When all the values are equal the span would be zero and x() would divide by it; a span
        // of 1 ns puts the boxes at the left edge instead.
        if (high <= low)
            high = low + 1;
        const QRect plot = frame.adjusted(nameWidth + 8, 4, -8, -fontMetrics().height() - 4);
        const auto x = [&](double v) {
            return plot.left() + (v - low) / (high - low) * plot.width();
        };
        // Each class gets an equal share of the height and its box the middle 60 % of that. With
        // 140 pixels and 7 classes a row is 20 high, the box starts 4 below the row's top and is
        // 12 high, and the whiskers run at 10.
        const double row = static_cast<double>(plot.height()) / static_cast<double>(fBoxes.size());
        const TCellColors colors = HighlightColors(palette());
        for (std::size_t i = 0; i < fBoxes.size(); ++i) {
            const TBox& b = fBoxes[i];
            const double top = plot.top() + row * static_cast<double>(i) + row * 0.2;
            const double height = row * 0.6, middle = top + height / 2;
            painter.setPen(palette().color(QPalette::Text));
            painter.drawText(QRectF(frame.left() + 4, top, nameWidth, height),
                             Qt::AlignLeft | Qt::AlignVCenter, b.name);
            painter.drawLine(QPointF(x(b.p5), middle), QPointF(x(b.q1), middle));
            painter.drawLine(QPointF(x(b.q3), middle), QPointF(x(b.p95), middle));
            const QRectF box(QPointF(x(b.q1), top), QPointF(x(b.q3), top + height));
            painter.fillRect(box, colors.background);
            painter.drawRect(box);
            // The median comes last so that the box's fill does not cover it. This pen lasts only
            // to the end of the pass, as the next one sets its own before drawing.
            painter.setPen(QPen(colors.text, 2));
            painter.drawLine(QPointF(x(b.median), top), QPointF(x(b.median), top + height));
        }
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(
            QRectF(plot.left(), plot.bottom() + 2, plot.width(), fontMetrics().height()),
            Qt::AlignLeft, QObject::tr("%1 ns").arg(Ns(low)));
        painter.drawText(
            QRectF(plot.left(), plot.bottom() + 2, plot.width(), fontMetrics().height()),
            Qt::AlignRight, QObject::tr("%1 ns").arg(Ns(high)));
    }

private:
    std::vector<TBox> fBoxes;
};

// The page proper. Widgets are touched only from its own slots and the timer, never by the
// session, which is read through snapshots. As Q_OBJECT is used in a .cpp file, the generated
// TimingPage.moc must be included at the end of this file.
class TTimingPage : public QScrollArea {
    Q_OBJECT

public:
    explicit TTimingPage(TPageContext& context);
    // Ends the session first, while the page's other members and its child widgets still exist,
    // rather than leaving it to the order in which members are destroyed.
    ~TTimingPage() override { fSession.reset(); }

protected:
    // Poll skips its drawing while the page is hidden, so coming to the front polls at once
    // instead of showing old figures until the next tick. After a finished run this repeats the
    // status but does not build the report's table again.
    void showEvent(QShowEvent* event) override {
        QScrollArea::showEvent(event);
        if (fSession)
            Poll();
    }

private:
    // Reads the kind stored with the item, not the item's position: targets that are not available
    // are left out of the box, so the two can differ.
    timing::TTargetKind Target() const {
        return static_cast<timing::TTargetKind>(fTarget->currentData().toInt());
    }
    void ShowTarget();
    void Run();
    void Stop();
    void Poll();
    void ShowReport(const timing::TTimingReport& report);
    QString Verdict(const timing::TTimingReport& report) const;
    void Export();
    // The buttons for the run's state: the snapshot just shown, or a fresh one.
    void UpdateButtons(const timing::TTimingSession::TSnapshot* shown = nullptr);
    // The last run's summary, or what would be measured before there is one.
    QString CopyText() const;

    TPageContext& fContext;
    // Null before the first run and after one that failed with an error. A finished session is
    // kept, so Poll can still take its snapshot when the page is shown again; the next Run
    // replaces it.
    std::unique_ptr<timing::TTimingSession> fSession;
    // The report on show, shared so that it does not depend on the session's lifetime. Poll
    // compares this pointer with the snapshot's to tell a new report from one already shown.
    std::shared_ptr<const timing::TTimingReport> fReport;
    std::optional<timing::TMethod> fMethod; // the method the measurements box was set for
    // Active from Run until a Poll that finds the run finished or no session at all.
    QTimer fPoll;

    QComboBox* fTarget = nullptr;
    QLabel* fTargetInfo = nullptr;
    QSpinBox* fMeasurements = nullptr;
    QSpinBox* fSeed = nullptr;
    QPushButton* fRun = nullptr;
    QPushButton* fPause = nullptr;
    QPushButton* fResume = nullptr;
    QPushButton* fStop = nullptr;
    QProgressBar* fProgress = nullptr;
    QLabel* fStatus = nullptr;
    QLabel* fLargest = nullptr;
    TLeakPlot* fLeakPlot = nullptr;
    TBoxPlot* fBoxPlot = nullptr;
    QTreeWidget* fIntervals = nullptr;
    QLabel* fVerdict = nullptr;
    QLabel* fReproduce = nullptr;
    QPushButton* fExport = nullptr;
    QPushButton* fCopy = nullptr;
};

// Builds the widgets from top to bottom, then connects them, and only then fills in the texts.
// ShowTarget reads or writes most of the widgets, so all of them must exist before it first runs.
TTimingPage::TTimingPage(TPageContext& context) : fContext(context) {
    Named(this, "pageTiming", tr("Timing"),
          tr("Whether an operation's time depends on its input: dudect's test and Marvin's "
             "method, run live"));
    QWidget* body = ScrollingBody(this, "timingBody", tr("Timing page"));
    auto* layout = new QVBoxLayout(body);
    // The page's first line: what the last run found, or that there is none.
    fVerdict = MakeVerdict(body, "timingVerdict", tr("What the run found"));
    layout->addWidget(fVerdict);
    // Created here but placed further down, in the details section, next to the command line for
    // the same run.
    QLabel* title = MakeTitle(
        body, "timingTitle", tr("Timing lab"),
        tr(": does the operation's time tell its input? dudect's test compares a fixed input "
           "with random ones (Welch's t on every timing, on 100 percentile crops and on the "
           "second-order values); Marvin's method times tuples of cipher-text classes in random "
           "order and tests each class against the conforming one. A run that finds nothing "
           "says how small a difference it could have seen, never that the time is constant."));

    auto* grid = new QGridLayout();
    int row = 0;
    auto* targetLabel = Named(new QLabel(tr("T&arget:"), body), "timingTargetLabel", tr("Target"));
    fTarget = Named(new QComboBox(body), "timingTarget", tr("Target"), tr("The operation timed"));
    targetLabel->setBuddy(fTarget);
    for (std::size_t i = 0; i < timing::kTargetCount; ++i) {
        const auto kind = static_cast<timing::TTargetKind>(i);
        if (timing::TargetAvailable(kind))
            fTarget->addItem(QString::fromLatin1(timing::TargetName(kind)), static_cast<int>(i));
    }
    // Chosen before the box's signal is connected: ShowTarget would otherwise run now and use
    // widgets that are still null.
    fTarget->setCurrentIndex(fTarget->findText(QStringLiteral("aes-table")));
    grid->addWidget(targetLabel, row, 0);
    grid->addWidget(fTarget, row++, 1);
    fTargetInfo = MakeLabel(body, "timingTargetInfo", tr("The target and its method"));
    fTargetInfo->setWordWrap(true);
    grid->addWidget(fTargetInfo, row++, 0, 1, 4);
    auto* countLabel = Named(new QLabel(tr("&Measurements:"), body), "timingMeasurementsLabel",
                             tr("Measurements"));
    fMeasurements = Named(new QSpinBox(body), "timingMeasurements", tr("Measurements"),
                          tr("The timed measurements of the run (each of 128 consecutive calls for "
                             "aes-ni, 8 for aes-table, 1 otherwise)"));
    countLabel->setBuddy(fMeasurements);
    // QSpinBox holds an int, and the upper limit of a thousand million fits in 32 bits (at most
    // 2,147,483,647).
    fMeasurements->setRange(100, 1'000'000'000);
    fMeasurements->setGroupSeparatorShown(true);
    grid->addWidget(countLabel, row, 0);
    grid->addWidget(fMeasurements, row++, 1);
    auto* seedLabel = Named(new QLabel(tr("&Seed:"), body), "timingSeedLabel", tr("Seed"));
    fSeed = Named(new QSpinBox(body), "timingSeed", tr("Seed"),
                  tr("Draws the key, the inputs and their order"));
    seedLabel->setBuddy(fSeed);
    fSeed->setRange(0, 1'000'000'000);
    fSeed->setValue(1);
    grid->addWidget(seedLabel, row, 0);
    grid->addWidget(fSeed, row++, 1);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);

    const TRunButtons buttons = MakeRunButtons(body, "timing", tr("the measurement"));
    fRun = buttons.run;
    fPause = buttons.pause;
    fResume = buttons.resume;
    fStop = buttons.stop;
    layout->addLayout(buttons.row);

    fProgress = Named(new QProgressBar(body), "timingProgress", tr("Measurements made"));
    // The bar counts thousandths of the run rather than measurements, so its range is the same for
    // each run length.
    fProgress->setRange(0, 1000);
    layout->addWidget(fProgress);
    fStatus = MakeLabel(body, "timingStatus", tr("The run's state"));
    layout->addWidget(fStatus);
    fLargest = MakeLabel(body, "timingLargest", tr("The largest |t| so far"));
    layout->addWidget(fLargest);
    fLeakPlot = Named(new TLeakPlot(body), "timingLeakPlot",
                      tr("The largest |t| against the measurements, log scale, with lines at "
                         "4.5 (possible leak) and 10 (leak)"));
    layout->addWidget(fLeakPlot);
    fBoxPlot = Named(new TBoxPlot(body), "timingBoxPlot",
                     tr("Each class's timings: box from the first to the third quartile, the "
                        "median across it, whiskers to the 5th and 95th percentiles"));
    layout->addWidget(fBoxPlot);
    fIntervals = Named(new QTreeWidget(body), "timingIntervals",
                       tr("Each class against the conforming one"));
    fIntervals->setColumnCount(5);
    fIntervals->setHeaderLabels({tr("Class"), tr("Sign test p"), tr("Wilcoxon p"),
                                 tr("Median difference, ns [95 %]"),
                                 tr("Trimmed mean difference, ns [95 %]")});
    fIntervals->setRootIsDecorated(false);
    fIntervals->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    fIntervals->setFixedHeight((fIntervals->fontMetrics().lineSpacing() + 4) * 8);
    layout->addWidget(fIntervals);
    auto* results = new QHBoxLayout();
    fExport = Named(new QPushButton(tr("&Export CSV..."), body), "timingExport",
                    tr("Export the timings as CSV, one named column a class"));
    // In a QDialog push buttons become auto-default, and Enter pressed in another field could then
    // open the file dialog.
    fExport->setAutoDefault(false);
    // The text is passed as a function, not as a string: it changes with the run, and CopyText
    // reads fReproduce, which is created only further down.
    fCopy = MakeCopyButton(
        body, "timingCopy", tr("the run's summary"), [this] { return CopyText(); },
        TCopyRole::crMain);
    results->addWidget(fExport);
    results->addWidget(fCopy);
    results->addStretch(1);
    layout->addLayout(results);
    fReproduce = MakeLabel(body, "timingReproduce", tr("The same run without a window"));
    fReproduce->setWordWrap(true);
    QVBoxLayout* details =
        AddDetails(body, layout, "timingDetails", tr("How the measurement works"));
    details->addWidget(title);
    details->addWidget(fReproduce);
    layout->addStretch(1);

    fPoll.setInterval(kPollMilliseconds);
    connect(&fPoll, &QTimer::timeout, this, &TTimingPage::Poll);
    connect(fTarget, &QComboBox::currentIndexChanged, this, &TTimingPage::ShowTarget);
    connect(fSeed, &QSpinBox::valueChanged, this, &TTimingPage::ShowTarget);
    connect(fMeasurements, &QSpinBox::valueChanged, this, &TTimingPage::ShowTarget);
    connect(fRun, &QPushButton::clicked, this, &TTimingPage::Run);
    // Polls right after the request, so the status and the Pause and Resume buttons can follow the
    // click without waiting for the next tick. Resume does the same.
    connect(fPause, &QPushButton::clicked, this, [this] {
        if (fSession)
            fSession->Pause();
        Poll();
    });
    connect(fResume, &QPushButton::clicked, this, [this] {
        if (fSession)
            fSession->Resume();
        Poll();
    });
    connect(fStop, &QPushButton::clicked, this, &TTimingPage::Stop);
    connect(fExport, &QPushButton::clicked, this, &TTimingPage::Export);
    // A closed Inspector leaves nothing running behind it.
    connect(&fContext, &TPageContext::ShownChanged, this, [this](bool shown) {
        // Only hiding matters: showing the Inspector again does not restart the run. The timer
        // goes on after Stop, and as Poll lets a finished run through even when hidden, the
        // partial result is ready when the page is next seen.
        if (!shown)
            Stop();
    });
    ShowTarget();
    fStatus->setText(tr("Not started; Run measures the target chosen above."));
    fVerdict->setText(tr("Not run yet: Run measures whether the chosen operation's time tells "
                         "its input."));
    UpdateButtons();
}

// Brings everything that depends on the settings up to date. The seed and the count call it as
// well as the target, because the command line in fReproduce names all three.
void TTimingPage::ShowTarget() {
    const timing::TTargetKind kind = Target();
    const bool dudect = timing::MethodOf(kind) == timing::TMethod::mDudect;
    // Each method starts from its own default: dudect's million, Marvin's 10,000 tuples.
    if (!fMethod || *fMethod != timing::MethodOf(kind)) {
        // Must be set before setValue: that emits valueChanged, which calls this method again, and
        // the nested call has to find the method already current or it would set the count itself.
        fMethod = timing::MethodOf(kind);
        // The count is in single measurements, and a Marvin tuple has one for each of its seven
        // classes: 10,000 tuples are 70,000. A count the user typed survives a change of target as
        // long as the method stays the same.
        fMeasurements->setValue(dudect ? 1'000'000 : 70'000);
    }
    // Marvin's method has no t to plot; its figures are the box plots and the table.
    fLeakPlot->setVisible(dudect);
    fLargest->setVisible(dudect);
    fTargetInfo->setText(
        QString::fromUtf8(timing::TargetDescription(kind)) + QLatin1Char(' ') +
        (dudect ? tr("Method: dudect's test, a fixed block of zeros against random blocks.")
                : tr("Method: Marvin's, tuples of seven cipher-text classes in random order.")));
    fReproduce->setText(tr("ormalin-demo --timing-lab %1 --measurements %2 --seed %3 --json runs "
                           "the same measurement without a window; its figures vary with the "
                           "machine and its load.")
                            .arg(QString::fromLatin1(timing::TargetName(kind)))
                            .arg(fMeasurements->value())
                            .arg(fSeed->value()));
}

// Starts over with the settings as they stand. UpdateButtons locks the inputs while a run is on,
// so the texts on the page go on describing the run being measured.
void TTimingPage::Run() {
    // Destroyed before its successor is made: assigning the new session straight away would
    // construct it while the old one still existed. Dropping the report also turns off Export
    // until this run has one.
    fSession.reset();
    fReport.reset();
    timing::TRunSettings settings;
    settings.measurements = static_cast<std::uint64_t>(fMeasurements->value());
    settings.seed = static_cast<std::uint64_t>(fSeed->value());
    fSession = std::make_unique<timing::TTimingSession>(Target(), settings);
    // The empty curve gets the requested total at once, so the x axis has its final length from
    // the start and the line grows towards the right edge.
    fLeakPlot->Show({}, settings.measurements);
    fBoxPlot->Show({});
    fIntervals->clear();
    fVerdict->setText(tr("Measuring: the verdict comes when the run ends."));
    fLargest->clear();
    fPoll.start();
    // Shows the new run's state and locks the inputs now, rather than after the first interval.
    Poll();
}

// Called by the button and when the Inspector closes, so it must also work when no run was ever
// started. The session is kept, as Poll still has to fetch its report.
void TTimingPage::Stop() {
    // The worker ends after the batch in hand (a fraction of a second) and reports what it
    // measured; the poll shows it.
    if (fSession)
        fSession->Stop();
    UpdateButtons();
}

// One pass from the session to the widgets, called by the timer, the buttons and showEvent. It can
// run at any time and any number of times: without a session it only stops the timer, and a report
// already shown is not shown again.
void TTimingPage::Poll() {
    if (!fSession) {
        fPoll.stop();
        UpdateButtons();
        return;
    }
    // A single snapshot serves the whole pass, down to the buttons, so the count, the status text
    // and the button states all describe the same moment.
    const timing::TTimingSession::TSnapshot s = fSession->Snapshot();
    // Behind another tab (or in a closed Inspector) the page draws nothing until the run ends;
    // it catches up when it comes to the front.
    if (!isVisible() && !s.finished)
        return;
    // Multiplies before the integer division, which would otherwise give 0 until the very end:
    // 250,000 of 1,000,000 gives 250 thousandths. A total of 0 shows an empty bar.
    fProgress->setValue(s.total == 0 ? 0 : static_cast<int>(1000 * s.measured / s.total));
    const QString core =
        s.core < 0 ? tr("not pinned to a core") : tr("pinned to core %1").arg(s.core);
    // The error is tested first because a run that failed may also be marked finished and would
    // then read as a normal end.
    if (!s.error.empty()) {
        ShowText(*fStatus, tr("Could not start: %1").arg(QString::fromStdString(s.error)));
    } else if (s.finished) {
        ShowText(*fStatus, (s.stopped ? tr("Stopped after %1 of %2 measurements (%3).")
                                      : tr("Finished: %1 of %2 measurements (%3)."))
                               .arg(Number(s.measured), Number(s.total), core));
    } else {
        ShowText(*fStatus, (s.paused ? tr("Paused at %1 of %2 measurements (%3).")
                                     : tr("Measuring: %1 of %2 measurements (%3)."))
                               .arg(Number(s.measured), Number(s.total), core));
    }
    // back() needs at least one point, and a run has none until its first statistic is in; until
    // then the label stays as Run cleared it.
    if (!s.history.empty()) {
        ShowText(*fLargest, tr("Largest |t|: %1 after %2 measurements.")
                                .arg(QString::number(s.history.back().largestAbsT, 'f', 2),
                                     Number(s.history.back().measurements)));
        fLeakPlot->Show(s.history, s.total);
    }
    if (s.finished) {
        fPoll.stop();
        // A run may finish without a report. The pointer comparison keeps later polls, such as one
        // from showEvent, from rebuilding the table and the box plot.
        if (s.report && s.report != fReport) {
            fReport = s.report;
            ShowReport(*fReport);
        }
        // A failed session has nothing more to give. Without it later polls return early, so the
        // error text stays in place, and the buttons go back to their state before a run.
        if (!s.error.empty()) {
            fSession.reset();
            UpdateButtons();
            return;
        }
    }
    UpdateButtons(&s);
}

// Words the report's verdict as one line, in nanoseconds. When nothing was found it says how small
// a difference the run could have seen; otherwise it gives the evidence and the size of the
// difference.
QString TTimingPage::Verdict(const timing::TTimingReport& report) const {
    const QString count = Number(report.measurements);
    if (report.method == timing::TMethod::mDudect) {
        // Each measurement of the fast forms times several consecutive calls: say so.
        const QString calls = report.callsPerMeasurement > 1
                                  ? tr(" of %1 calls each").arg(Number(report.callsPerMeasurement))
                                  : QString();
        // The sign only says which class was slower; the thresholds apply to the size.
        const double t = std::fabs(report.largest.t);
        // The smallest difference that would have reached the threshold is 4.5 standard errors of
        // the first test, converted from ticks: an error of 3 ticks at 0.4 ns a tick gives 4.5 * 3
        // * 0.4 = 5.40 ns. tests must not be empty.
        if (report.verdict == timing::TVerdict::vNoLeakFound)
            return tr("No difference larger than %1 ns found in %2 measurements%4 (largest |t| "
                      "%3, below 4.5).")
                .arg(Ns(timing::kPossibleLeakT * report.tests.front().standardError *
                            report.nsPerTick,
                        2),
                     count, QString::number(t, 'f', 2), calls);
        return (report.verdict == timing::TVerdict::vLeak
                    ? tr("Leak: |t| = %1 (%2) is above 10 in %3 measurements%5; the classes' "
                         "means differ by %4 ns.")
                    : tr("Possible leak: |t| = %1 (%2) is above 4.5 in %3 measurements%5; the "
                         "classes' means differ by %4 ns."))
            .arg(QString::number(t, 'f', 1), QString::fromStdString(report.largest.name), count,
                 Ns(std::fabs(report.largest.meanDifference) * report.nsPerTick, 2), calls);
    }
    const timing::TMarvinAnalysis& m = report.marvin;
    if (report.verdict == timing::TVerdict::vNoLeakFound)
        return tr("No difference larger than %1 ns found in %2 measurements (the widest 95 % "
                  "interval of a median difference).")
            .arg(Ns(m.smallestVisibleNs), count);
    // Finds the class with the largest median difference in either direction: -30 ns wins over +20
    // ns. On a tie the first one stays, and with no classes the pointer stays null and the second
    // sentence is left out.
    const timing::TMarvinClass* farthest = nullptr;
    for (const auto& c : m.classes)
        if (farthest == nullptr ||
            std::fabs(c.median.estimate) > std::fabs(farthest->median.estimate))
            farthest = &c;
    QString line = report.verdict == timing::TVerdict::vLeak
                       ? tr("Leak: the classes' times differ (Friedman p = %1) in %2 measurements.")
                       : tr("Possible leak: the classes' times may differ (Friedman p = %1) in %2 "
                            "measurements.");
    // The figures go in before the second sentence is appended, since that one has its own %1 and
    // %2 and they would be filled by the same call.
    line = line.arg(P(m.friedman.p), count);
    if (farthest != nullptr)
        line +=
            QLatin1Char(' ') +
            tr("%1 differs most from %2: median difference %3 ns (95 % interval %4 to %5).")
                .arg(QString::fromStdString(farthest->name),
                     QString::fromStdString(report.classNames[0]), Ns(farthest->median.estimate),
                     Ns(farthest->median.low), Ns(farthest->median.high));
    return line;
}

// Fills the verdict, the table and the box plot from a finished report. The table serves both
// methods, so its five headers are set anew each time to suit the rows that follow.
void TTimingPage::ShowReport(const timing::TTimingReport& report) {
    fVerdict->setText(Verdict(report));
    fIntervals->clear();
    std::vector<TBoxPlot::TBox> boxes;
    if (report.method == timing::TMethod::mMarvin)
        fIntervals->setHeaderLabels({tr("Class"), tr("Sign test p"), tr("Wilcoxon p"),
                                     tr("Median difference, ns [95 %]"),
                                     tr("Trimmed mean difference, ns [95 %]")});
    else
        fIntervals->setHeaderLabels({tr("Test"), tr("t"), tr("p"), tr("Timings fixed / random"),
                                     tr("Random minus fixed mean, ns")});
    if (report.method == timing::TMethod::mMarvin) {
        for (const auto& c : report.marvin.classes) {
            auto* item = new QTreeWidgetItem(fIntervals);
            item->setText(0, QString::fromStdString(c.name));
            item->setText(1, P(c.sign.p));
            item->setText(2, P(c.wilcoxon.p));
            item->setText(
                3,
                tr("%1 [%2, %3]").arg(Ns(c.median.estimate), Ns(c.median.low), Ns(c.median.high)));
            item->setText(4, tr("%1 [%2, %3]")
                                 .arg(Ns(c.trimmedMean.estimate), Ns(c.trimmedMean.low),
                                      Ns(c.trimmedMean.high)));
        }
        // Friedman's test gives one result for all the classes together, so it gets a row of its
        // own. Its cells carry their own labels, chi2 and p, because the column headings name
        // other tests.
        auto* friedman = new QTreeWidgetItem(fIntervals);
        friedman->setText(0, tr("All classes (Friedman)"));
        friedman->setText(
            1, tr("chi2 %1").arg(QString::number(report.marvin.friedman.statistic, 'g', 4)));
        friedman->setText(2, tr("p %1").arg(P(report.marvin.friedman.p)));
    } else {
        // Three rows stand for the whole set of tests, however many there are: the first, the one
        // with the largest |t| and the last, which is the second-order test.
        for (const timing::TDudectTest* test :
             {&report.tests.front(), &report.largest, &report.tests.back()}) {
            auto* item = new QTreeWidgetItem(fIntervals);
            item->setText(0, QString::fromStdString(test->name));
            item->setText(1, QString::number(test->t, 'f', 2));
            item->setText(2, P(test->p));
            item->setText(3, tr("%1 / %2").arg(Number(test->n0), Number(test->n1)));
            // The second-order test compares squared distances, not times.
            item->setText(4, test == &report.tests.back()
                                 ? QStringLiteral("-")
                                 : Ns(test->meanDifference * report.nsPerTick, 2));
        }
    }
    for (std::size_t c = 0; c < report.timings.size(); ++c) {
        // Sorts a copy: the report is const, and Export later writes the timings in the order the
        // report holds them.
        std::vector<std::uint64_t> sorted = report.timings[c];
        // Skips a class without timings, which gets no box. Below, size() - 1 would wrap around to
        // a huge index for it.
        if (sorted.empty())
            continue;
        std::sort(sorted.begin(), sorted.end());
        // Takes the value at the rank rounded down, without interpolating, and converts ticks to
        // nanoseconds. With 10 timings, 0.95 * 9 = 8.55 picks index 8; as q stays below 1, the
        // index cannot pass the end.
        const auto at = [&](double q) {
            return static_cast<double>(sorted[static_cast<std::size_t>(
                       q * static_cast<double>(sorted.size() - 1))]) *
                   report.nsPerTick;
        };
        boxes.push_back({QString::fromStdString(report.classNames[c]), at(0.05), at(0.25), at(0.5),
                         at(0.75), at(0.95)});
    }
    fBoxPlot->Show(std::move(boxes));
}

void TTimingPage::Export() {
    if (!fReport)
        return;
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export the timings"), QStringLiteral("timing.csv"), tr("CSV files (*.csv)"));
    // An empty path means that the dialog was cancelled; the status text is left as it was.
    if (path.isEmpty())
        return;
    // Binary mode keeps line ends exactly as the writer puts them out, where text mode on Windows
    // would turn each \n into \r\n. An existing file is replaced.
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    if (out)
        timing::WriteTimingsCsv(out, fReport->classNames, fReport->timings, fReport->nsPerTick);
    ShowText(*fStatus, out ? tr("Exported %1 (one column a class, in seconds).").arg(path)
                           : tr("Could not write %1.").arg(path));
}

// Run clears the report, so the text says "not measured yet" during a run as well, along with the
// command line for the current settings.
QString TTimingPage::CopyText() const {
    if (fReport)
        return QString::fromStdString(timing::ReportSummary(*fReport));
    return tr("%1 (%2): not measured yet.\n%3")
        .arg(QString::fromLatin1(timing::TargetName(Target())),
             QString::fromLatin1(timing::MethodName(timing::MethodOf(Target()))),
             fReproduce->text());
}

// Derives each button's state from one snapshot: the caller's, a fresh one from the session, or a
// default one when there is no session. Poll passes its own so that the buttons agree with the
// text just shown.
void TTimingPage::UpdateButtons(const timing::TTimingSession::TSnapshot* shown) {
    const auto s = shown != nullptr ? *shown
                   : fSession       ? fSession->Snapshot()
                                    : timing::TTimingSession::TSnapshot{};
    // A paused run still counts as running: the inputs stay locked and Stop stays enabled, and
    // only Pause and Resume trade places.
    const bool running = fSession && !s.finished;
    fRun->setEnabled(!running);
    fTarget->setEnabled(!running);
    fMeasurements->setEnabled(!running);
    fSeed->setEnabled(!running);
    fPause->setEnabled(running && !s.paused);
    fResume->setEnabled(running && s.paused);
    fStop->setEnabled(running);
    // Independent of the run's state: what matters is a report with timings in it, and Run has
    // dropped the previous one.
    fExport->setEnabled(fReport != nullptr && !fReport->timings.empty());
}

} // namespace

// The only way to the page from outside, as its class is local to this file. The page is created
// without a parent, so the caller has to give it one or delete it.
QWidget* CreateTimingPage(TPageContext& context) {
    return new TTimingPage(context);
}

#include "TimingPage.moc"
