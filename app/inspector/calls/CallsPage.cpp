/*
 * Builds the Inspector page that lists recorded CryptoAPI calls and lets the user filter, inspect,
 * copy and save them. Calls pass from the shared TCallLog through TCallModel and TCallFilter into
 * the table, and a table row is mapped back along the same chain to find its record. Signals of
 * the log, the page context and the proxy refresh the labels, while ApplyFilter carries the filter
 * text to the proxy. While the Inspector is hidden the proxy has no source model, so the table is
 * then empty although the log goes on filling.
 */
#include "app/inspector/calls/CallsPage.h"

#include "app/inspector/PageContext.h"
#include "app/inspector/calls/CallFilter.h"
#include "app/inspector/calls/CallLog.h"
#include "app/inspector/calls/CallModel.h"
#include "app/inspector/parts/CellColors.h"
#include "app/inspector/parts/CountedWords.h"
#include "app/inspector/parts/HexDump.h"
#include "app/inspector/parts/PageParts.h"
#include "cryptoapi/OrmalinErrors.h"
#include "platform/gui/AnsiText.h"
#include "platform/gui/Application.h"
#include "platform/gui/TextBox.h"
#include "platform/observer.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

using inspector::Captioned;
using inspector::Named;

// Long enough to take a burst of typing as one change, short enough not to feel late.
constexpr int kFilterDelayMilliseconds = 120;

// Tells the full length of a buffer apart from the head that was kept of it. With a length of 300
// and a head of 256 bytes the heading says 300 bytes, adds "(the first 256 shown)", and the dump
// covers those 256.
QString DataText(const char* what, const platform::TCallData& data) {
    QString text = QStringLiteral("%1: %2").arg(
        QLatin1String(what),
        inspector::Counted(QT_TRANSLATE_NOOP("inspector", "%Ln byte(s)"), data.length));
    // An empty buffer ends after its heading, with no dump under it.
    if (data.length == 0)
        return text + QLatin1Char('\n');
    if (data.head.size() < data.length)
        text += QStringLiteral(" (the first %1 shown)").arg(inspector::Number(data.head.size()));
    return text + QLatin1Char('\n') + inspector::HexDump(data.head, inspector::TTextColumn::Ascii) +
           QLatin1Char('\n');
}

// Every field of the call, whatever the columns in sight.
QString CallDetails(const platform::TCallRecord& record, bool dataKept) {
    QString text =
        QStringLiteral("#%1 of %2 (%3 thread), at %4 us, took %5 us\n")
            .arg(record.sequence)
            .arg(record.command.empty() ? QStringLiteral("no command") : FromAnsi(record.command))
            .arg(CallThreadName(record.thread))
            .arg(inspector::Number(record.startMicros))
            .arg(inspector::Number(record.durationMicros)) +
        CallText(record) + QLatin1Char('\n');
    text += record.succeeded ? QStringLiteral("Result: TRUE\n")
                             : QStringLiteral("Result: FALSE, %1\n").arg(CallErrorText(record));
    if (const QString lengths = CallLengths(record); !lengths.isEmpty())
        text += QStringLiteral("Length in -> out: ") + lengths + QLatin1Char('\n');
    if (const QString handles = CallHandles(record); !handles.isEmpty())
        text += QStringLiteral("Handles: ") + handles + QLatin1Char('\n');
    // Without kept buffers the lengths are still known from the record, so they are stated in
    // place of the dumps. The caller decides this from the log, since the record alone does not
    // say it here.
    if (!dataKept)
        return text + QStringLiteral("The buffers of calls older than the newest %1 are not kept.\n"
                                     "Data in: %2 bytes. Data out: %3 bytes.")
                          .arg(TCallLog::kDataKept)
                          .arg(record.dataIn.length)
                          .arg(record.dataOut.length);
    return text + QLatin1Char('\n') + DataText("Data in", record.dataIn) + QLatin1Char('\n') +
           DataText("Data out", record.dataOut);
}

// The page owns its widgets, model and proxy through Qt parenthood, but only refers to the context
// and the log, which must both outlive it. Whether recording is paused is read from the Pause
// button's checked state; there is no second flag to keep in step.
class TCallsPage : public QWidget {
public:
    // The initializers depend on the order in which the fields are declared: the model needs fLog,
    // and the proxy needs the model. In the body the Make functions come first because ChainTabs
    // and the Connect functions use the widgets they create.
    explicit TCallsPage(TPageContext& context)
        : fContext(context), fLog(context.Calls()), fModel(new TCallModel(fLog, this)),
          fProxy(new TCallFilter(*fModel, this)) {
        setObjectName(QStringLiteral("pageCalls"));
        setAccessibleName(QStringLiteral("Calls"));
        fModel->SetFailureColor(inspector::FailureColor(palette()));
        auto* layout = new QVBoxLayout(this);
        fVerdict = inspector::MakeVerdict(this, "callsVerdict", tr("The calls in a sentence"));
        layout->addWidget(fVerdict);
        layout->addLayout(MakeBar());
        layout->addLayout(MakeStatus());
        layout->addWidget(MakeViews(), 1);
        ChainTabs();
        ConnectBar();
        ConnectViews();
        // Hands the new button's unchecked state to the log, so creating the page sets recording
        // to not paused.
        UpdateRecording();
        UpdateCounts();
        // This first reading shows a rate of 0 and leaves a starting point, so that the first Tick
        // can already work out a rate.
        UpdateCursorReads();
        UpdateCountedCalls();
        // fFollowingLog starts as true, so this does nothing when the Inspector is in sight and
        // detaches the table when the page is built hidden.
        FollowLog(fContext.Shown());
    }

protected:
    // Returning true stops the key press here. Otherwise the table's own handling of Copy would
    // run next and replace the clipboard with the text of the current cell alone.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == fView && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
            QApplication::clipboard()->setText(SelectedText());
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

    // The failure colour is derived from the palette and handed to the model, which would keep the
    // old one after a switch between light and dark unless it is worked out again.
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            fModel->SetFailureColor(inspector::FailureColor(palette()));
    }

private:
    // The filter, Follow handle, Pause, Clear, Copy and Save.
    QHBoxLayout* MakeBar() {
        auto* bar = new QHBoxLayout();
        auto* filterLabel = Named(new QLabel(QStringLiteral("&Filter:"), this), "callsFilterLabel",
                                  QStringLiteral("Filter"));
        fFilter = Named(new QLineEdit(this), "callsFilter", QStringLiteral("Filter the calls"));
        fFilter->setPlaceholderText(
            QStringLiteral("any text: a function, a command, an error, a handle like 0x00C10002"));
        fFilter->setClearButtonEnabled(true);
        filterLabel->setBuddy(fFilter);
        // A single-shot timer that is started again by each change fires once, 120 ms after the
        // last one. A repeating timer would go on filtering with unchanged text.
        fFilterDelay.setSingleShot(true);
        fFilterDelay.setInterval(kFilterDelayMilliseconds);
        fFollow = Named(new QToolButton(this), "callsFollowHandle",
                        QStringLiteral("Follow a handle of the selected call"));
        // The mnemonics of the bar are all different: F, H, P (R while paused), L, C and S. A
        // letter used twice would make Alt with that letter ambiguous.
        fFollow->setText(QStringLiteral("Follow &handle"));
        fFollow->setPopupMode(QToolButton::InstantPopup);
        fFollow->setMenu(new QMenu(fFollow));
        fFollow->menu()->setObjectName(QStringLiteral("callsFollowMenu"));
        fFollow->menu()->setAccessibleName(QStringLiteral("Handles of the selected call"));
        // Disabled until ShowCall finds a call with handles; until then the menu has no entries.
        fFollow->setEnabled(false);
        fPause = Named(new QPushButton(QStringLiteral("&Pause"), this), "callsPause",
                       QStringLiteral("Pause recording calls"));
        fPause->setCheckable(true);
        fClear = Named(new QPushButton(QStringLiteral("C&lear"), this), "callsClear",
                       QStringLiteral("Clear the calls"));
        fCopy = Named(new QPushButton(QStringLiteral("&Copy"), this), "callsCopy",
                      QStringLiteral("Copy the selected calls as text"));
        fSave = Named(new QPushButton(QStringLiteral("&Save..."), this), "callsSave",
                      QStringLiteral("Save the calls as text or JSON Lines"));
        // How many of the kept calls the filter lets through, while it holds a text.
        fShown = Captioned(new QLabel(this), "callsShown", tr("Calls shown by the filter"));
        fShown->hide();
        bar->addWidget(filterLabel);
        bar->addWidget(fFilter, 1);
        bar->addWidget(fShown);
        for (QWidget* widget :
             std::initializer_list<QWidget*>{fFollow, fPause, fClear, fCopy, fSave})
            bar->addWidget(widget);
        return bar;
    }

    // The counts of calls kept and of cursor reads.
    QVBoxLayout* MakeStatus() {
        auto* status = new QHBoxLayout();
        fCounts = Captioned(new QLabel(this), "callsCounts", QStringLiteral("Calls kept"));
        fCounts->setToolTip(tr("Every call is recorded from the program's start, whether the "
                               "Inspector is open or not, unless paused here."));
        fCursor = Captioned(new QLabel(this), "callsCursorReads", QStringLiteral("Cursor reads"));
        fCounted = Captioned(new QLabel(this), "callsCountedCalls",
                             tr("The Inspector's own calls, counted, not listed"));
        fCounted->setToolTip(tr("The padding-oracle lab makes thousands of CryptDecrypt calls a "
                                "second on the held key, and the Padding page decrypts each "
                                "block it shows: these are counted here, not listed as the "
                                "program's calls."));
        for (QLabel* label : {fCounts, fCursor, fCounted})
            label->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
        // Wrapped, so that the counts never make the Inspector wider than its narrowest page.
        fCounts->setWordWrap(true);
        status->addWidget(fCounts, 1);
        status->addWidget(fCursor);
        // On a line of its own, so that a third count does not widen the Inspector.
        auto* rows = new QVBoxLayout();
        rows->addLayout(status);
        rows->addWidget(fCounted);
        return rows;
    }

    // The table of calls over the selected call's details and buffers.
    QSplitter* MakeViews() {
        auto* split = Named(new QSplitter(Qt::Vertical, this), "callsSplit",
                            QStringLiteral("Calls and their data"));
        fView = Named(new QTableView(split), "callsView", QStringLiteral("Calls"));
        // The view keeps this proxy for good. Giving it another model would also give it a new
        // selection model and lose the connection made in ConnectViews, which is why FollowLog
        // changes the proxy's source instead.
        fView->setModel(fProxy);
        fView->setSelectionMode(QAbstractItemView::ExtendedSelection);
        fView->setSelectionBehavior(QAbstractItemView::SelectRows);
        fView->setShowGrid(false);
        fView->setWordWrap(false);
        // Tab then leaves the table for the next widget, as the order set in ChainTabs needs,
        // instead of moving from cell to cell.
        fView->setTabKeyNavigation(false);
        fView->verticalHeader()->hide();
        // Fixed row heights: the view never measures 10,000 rows.
        fView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        fView->verticalHeader()->setDefaultSectionSize(fView->fontMetrics().height() + 4);
        fView->horizontalHeader()->setStretchLastSection(true);
        // A selected row would set every heading in bold, too wide for its column: clipped.
        fView->horizontalHeader()->setHighlightSections(false);
        // The # column holds sequence numbers only: the command is its run's heading's.
        const int widths[ccCount] = {60, 75, 80, 90, 115, 320, 100, 55, 260, 300};
        for (int column = 0; column < ccCount; ++column)
            fView->setColumnWidth(column, widths[column]);
        fData = Named(new TTextBox(split), "callsData",
                      QStringLiteral("Data in and out of the selected call"));
        fData->setReadOnly(true);
        fData->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
        fData->setLineWrapMode(QPlainTextEdit::NoWrap);
        fData->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        fData->setPlaceholderText(QStringLiteral("Select a call to see the bytes it passed."));
        split->addWidget(fView);
        split->addWidget(fData);
        split->setStretchFactor(0, 3);
        split->setStretchFactor(1, 1);
        return split;
    }

    // setTabOrder only places one widget after another, so the chain is built pair by pair, each
    // widget becoming the predecessor of the next. A new control has to be put in this list at its
    // place in the order.
    void ChainTabs() {
        QWidget* previous = fFilter;
        for (QWidget* next :
             std::initializer_list<QWidget*>{fFollow, fPause, fClear, fCopy, fSave, fView, fData}) {
            setTabOrder(previous, next);
            previous = next;
        }
    }

    void ConnectBar() {
        // Typing is filtered once it pauses; a handle followed from the menu at once.
        connect(fFilter, &QLineEdit::textChanged, &fFilterDelay, qOverload<>(&QTimer::start));
        connect(&fFilterDelay, &QTimer::timeout, this, &TCallsPage::ApplyFilter);
        // Ctrl+F, as in any program with a search box; live only while this page is in front.
        auto* find = new QShortcut(QKeySequence::Find, this);
        connect(find, &QShortcut::activated, this, [this] {
            fFilter->setFocus(Qt::ShortcutFocusReason);
            // With the old text selected, typing replaces it.
            fFilter->selectAll();
        });
        connect(fPause, &QPushButton::toggled, this, [this](bool paused) {
            fPause->setText(paused ? QStringLiteral("Resume &recording")
                                   : QStringLiteral("&Pause"));
            fPause->setAccessibleName(paused ? QStringLiteral("Resume recording calls")
                                             : QStringLiteral("Pause recording calls"));
            // The log must learn of the pause before the counts are worded, because UpdateCounts
            // asks it whether there were pauses since the calls were kept.
            UpdateRecording();
            UpdateCounts();
        });
        connect(fClear, &QPushButton::clicked, this, [this] {
            fLog.Clear();
            fData->clear();
        });
        connect(fCopy, &QPushButton::clicked, this,
                [this] { QApplication::clipboard()->setText(SelectedText()); });
        connect(fSave, &QPushButton::clicked, this, &TCallsPage::Save);
    }

    void ConnectViews() {
        // Ctrl+C in the table copies the selected rows whole, as the Copy button does.
        fView->installEventFilter(this);
        // Connected to the selection model that setModel created, so MakeViews has to run first.
        // It follows the current row, not the selection: with several rows selected the details
        // are those of the row in front.
        connect(fView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& current) { ShowCall(current); });
        connect(fProxy, &QAbstractItemModel::rowsInserted, this, [this] {
            // A hidden Inspector still records: it scrolls once it is shown.
            if (fFollowTail && fContext.Shown())
                fView->scrollToBottom();
        });
        connect(fView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            // The table follows new calls only while it stands at the very end: with a maximum of
            // 40, value 40 follows and 37 does not. New rows raise the maximum without changing
            // the value, so this signal does not fire for them and the flag still holds when
            // rowsInserted reads it.
            fFollowTail = value == fView->verticalScrollBar()->maximum();
        });
        // The counts are worded while they can be read, and at once when the Inspector shows.
        connect(&fLog, &TCallLog::Appended, this, [this] {
            if (!fContext.Shown())
                return;
            UpdateCounts();
            UpdateShown();
        });
        connect(&fLog, &TCallLog::Cleared, this, &TCallsPage::UpdateCounts);
        connect(fProxy, &QAbstractItemModel::rowsRemoved, this, &TCallsPage::UpdateShown);
        connect(fProxy, &QAbstractItemModel::modelReset, this, &TCallsPage::UpdateShown);
        connect(fProxy, &QAbstractItemModel::layoutChanged, this, &TCallsPage::UpdateShown);
        connect(&fContext, &TPageContext::ShownChanged, this, [this](bool shown) {
            // The table is attached or detached before the counts are worded. The calls appended
            // while hidden were skipped by the handler above, so the counts have to be caught up
            // here.
            FollowLog(shown);
            if (shown)
                UpdateCounts();
        });
        connect(&fContext, &TPageContext::Tick, this, &TCallsPage::UpdateCursorReads);
        connect(&fContext, &TPageContext::Tick, this, &TCallsPage::UpdateCountedCalls);
    }

    // While the Inspector is hidden the table does not follow the log: on a full ring every
    // command would move all 10,000 rows through the filter and the view. The call in front and
    // whether the table follows the newest calls are kept for when it shows again.
    void FollowLog(bool follow) {
        // A second call with the same state must not pass: hiding twice would read the table when
        // it is already empty and overwrite the kept call and tail flag.
        if (follow == fFollowingLog)
            return;
        fFollowingLog = follow;
        if (!follow) {
            // Both are taken before the source goes, since emptying the table moves the scroll bar
            // and clears the current row. A scroll bar at 0 of 0 would count as being at the end.
            fKeptTail = fFollowTail;
            fKeptCall.reset();
            const QModelIndex current = fProxy->mapToSource(fView->currentIndex());
            if (current.isValid() && fModel->LogRow(current) >= 0)
                fKeptCall =
                    fLog.FirstNumber() + static_cast<std::uint64_t>(fModel->LogRow(current));
            fProxy->setSourceModel(nullptr);
            return;
        }
        fProxy->setSourceModel(fModel);
        // Set after the source is attached, because filling the table can move the scroll bar and
        // with it change the flag.
        fFollowTail = fKeptTail;
        // A call that has fallen off the front meanwhile is given up. The check also keeps the
        // unsigned subtraction below from wrapping around.
        if (fKeptCall && *fKeptCall >= fLog.FirstNumber()) {
            const auto wanted = static_cast<long long>(*fKeptCall - fLog.FirstNumber());
            // The search goes through the proxy's rows because the filter may hide the call; then
            // the loop ends without choosing a row.
            for (int row = 0; row < fProxy->rowCount(); ++row) {
                const QModelIndex index = fProxy->index(row, 0);
                if (index.data(TCallModel::kLogRowRole).toLongLong() == wanted) {
                    // Making the row current also runs ShowCall, which fills the details and the
                    // handle menu again.
                    fView->setCurrentIndex(index);
                    if (!fFollowTail)
                        fView->scrollTo(index);
                    break;
                }
            }
        }
        if (fFollowTail)
            fView->scrollToBottom();
    }

    void ApplyFilter() {
        // FilterNow sets the text, which starts the timer through textChanged. Without the stop,
        // the same text would be filtered a second time 120 ms later.
        fFilterDelay.stop();
        fProxy->SetText(fFilter->text());
        // Needed here because rowsInserted does not refresh this label: a loosened filter that
        // only brings rows back would leave the old count standing.
        UpdateShown();
    }

    // "1 of 13 shown": the calls the filter lets through, headings not counted.
    void UpdateShown() {
        // Without a source the proxy has no rows, and the label would claim that none of the kept
        // calls match.
        if (fFilter->text().isEmpty() || fProxy->sourceModel() == nullptr) {
            fShown->hide();
            return;
        }
        std::size_t shown = 0;
        // Run headings are rows too, but have a negative log row. A table of one heading and one
        // call therefore counts as 1.
        for (int row = 0; row < fProxy->rowCount(); ++row)
            if (fModel->LogRow(fProxy->mapToSource(fProxy->index(row, 0)).row()) >= 0)
                ++shown;
        inspector::ShowText(*fShown, CallsShownText(shown, fLog.Size()));
        fShown->show();
    }
    // Goes around the typing delay: the text is put in the box, so that the user sees and can edit
    // it, and is applied at once.
    void FilterNow(const QString& text) {
        fFilter->setText(text);
        ApplyFilter();
    }

    void UpdateRecording() { fLog.SetPaused(fPause->isChecked()); }

    void UpdateCounts() {
        QString text =
            tr("%1 kept (the last %2 at most), %3 fell off the front")
                .arg(inspector::Counted(QT_TR_NOOP("%Ln call(s)"), fLog.Size()),
                     inspector::Number(TCallLog::kCapacity), inspector::Number(fLog.Dropped()));
        if (!fLog.KeptSince().isNull()) {
            const QString at = QLocale().toString(fLog.KeptSince().time(), QLocale::LongFormat);
            text += fLog.KeptSinceStart()
                        ? tr("; recorded since the program started, at %1").arg(at)
                        : tr("; recorded since Clear, at %1").arg(at);
            if (fLog.PausedSinceKept())
                text += tr(", but for the pauses");
        }
        if (fPause->isChecked())
            text += QStringLiteral("; paused: calls are not recorded");
        inspector::ShowText(*fCounts, text);
        std::size_t failed = 0;
        QString lastFailure;
        // Walks the whole log on each refresh, so the cost grows with the calls kept. Every
        // failure overwrites lastFailure, which leaves the one in the highest row for the verdict.
        for (std::size_t row = 0; row < fLog.Size(); ++row) {
            const platform::TCallRecord& record = fLog.At(row);
            if (record.succeeded)
                continue;
            ++failed;
            lastFailure =
                tr("%1 with %2")
                    .arg(QString::fromStdString(record.function),
                         record.raised.empty() ? QString::fromStdString(ErrorName(record.error))
                                               : FromAnsi(record.raised));
        }
        inspector::ShowText(*fVerdict, CallsVerdictText(fLog.Size(), failed, lastFailure));
    }

    // The rate is the growth since the previous reading over the time between: 1,000 reads, then
    // 1,250 half a second later, give 250 * 1e6 / 500,000 = 500 a second. A previous time of 0
    // means there was no reading yet, and a clock that has not moved on keeps the last rate, which
    // avoids a division by zero.
    void UpdateCursorReads() {
        const std::uint64_t reads = fLog.CursorReads();
        const std::int64_t now = platform::CallClockMicros();
        if (fLastCursorMicros != 0 && now > fLastCursorMicros)
            fCursorRate = static_cast<double>(reads - fLastCursorReads) * 1e6 /
                          static_cast<double>(now - fLastCursorMicros);
        fLastCursorReads = reads;
        fLastCursorMicros = now;
        inspector::ShowText(*fCursor, tr("Cursor reads: %1 (%2 failed), %3 a second")
                                          .arg(inspector::Number(reads),
                                               inspector::Number(fLog.CursorReadFailures()),
                                               QLocale().toString(fCursorRate, 'f', 0)));
    }

    // Works out its rate as UpdateCursorReads does, but from its own previous count and time, so
    // neither reading disturbs the other's interval.
    void UpdateCountedCalls() {
        const std::uint64_t calls = fLog.CountedCalls();
        const std::int64_t now = platform::CallClockMicros();
        if (fLastCountedMicros != 0 && now > fLastCountedMicros)
            fCountedRate = static_cast<double>(calls - fLastCounted) * 1e6 /
                           static_cast<double>(now - fLastCountedMicros);
        fLastCounted = calls;
        fLastCountedMicros = now;
        inspector::ShowText(*fCounted, tr("Inspector's own calls: %1 (%2 failed), %3 a second")
                                           .arg(inspector::Number(calls),
                                                inspector::Number(fLog.CountedCallFailures()),
                                                QLocale().toString(fCountedRate, 'f', 0)));
    }

    void ShowCall(const QModelIndex& proxyIndex) {
        const QModelIndex index = fProxy->mapToSource(proxyIndex);
        // The entries belong to the call shown before and go first, so that none is left when the
        // new row has no record.
        fFollow->menu()->clear();
        const platform::TCallRecord* record = fModel->Record(index);
        fFollow->setEnabled(record != nullptr && !record->handles.empty());
        if (record == nullptr) {
            fData->clear();
            return;
        }
        for (const platform::THandleUse& use : record->handles) {
            // Copied into the action below, which may be chosen long after this record has left
            // the log.
            const QString value = HandleValueText(use.value);
            // "key 0x00A10004": the kind said, the value the filter takes.
            const QString label = CallHandleText(use).section(QLatin1Char(' '), 0, 1);
            QAction* action =
                fFollow->menu()->addAction(label, this, [this, value] { FilterNow(value); });
            action->setObjectName(QStringLiteral("callsFollow") + value);
        }
        fFollow->menu()->addAction(QStringLiteral("All calls"), this,
                                   [this] { FilterNow(QString()); });
        // A row with a record has a log row of 0 or more, so the cast is sound here; the early
        // return above has dealt with the rest.
        const auto row = static_cast<std::size_t>(fModel->LogRow(index));
        fData->setPlainText(CallDetails(*record, fLog.HasData(row)));
    }

    // The selected rows in the order shown; a selected heading brings all its run's calls.
    QString SelectedText() const {
        QList<int> rows;
        for (const QModelIndex& index : fView->selectionModel()->selectedRows())
            rows << fProxy->mapToSource(index).row();
        // selectedRows gives no promise of order, and the check against duplicates in add works
        // only on ascending rows.
        std::sort(rows.begin(), rows.end());
        QStringList lines{CallLineHeading()};
        // Starts below 0 so that the first call of the log passes the check.
        long long last = -1;
        const auto add = [&](int row) {
            const long long logRow = fModel->LogRow(row);
            // Rows come in order, so a call already added by its heading is never added again.
            if (logRow <= last)
                return;
            last = logRow;
            lines << CallLine(fLog.At(static_cast<std::size_t>(logRow)));
        };
        for (int row : rows) {
            if (fModel->LogRow(row) < 0) {
                // The calls of a run follow its heading directly. If a heading at row 10 has a run
                // length of 3 and row 12 is selected as well, rows 11 to 13 are added first; row
                // 12 then has a log row not above the last one and is skipped.
                for (int call = row + 1; call <= row + fModel->RunLength(row); ++call)
                    add(call);
            } else {
                add(row);
            }
        }
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

    // Saves the whole log, whatever the filter or the selection, unlike Copy.
    void Save() {
        QString filter;
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Save calls"), QStringLiteral("calls.jsonl"),
            QStringLiteral("JSON Lines (*.jsonl);;Text (*.txt)"), &filter);
        // An empty path means that the dialog was cancelled.
        if (path.isEmpty())
            return;
        // An ending of .txt outweighs the chosen type, so "calls.txt" is written as text even with
        // JSON Lines selected. With the Text type the result is text whatever the ending.
        const bool json = filter.startsWith(QLatin1String("JSON")) &&
                          !path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
        QString error;
        // The application's own box, as every other message of the program: parented to and
        // centred on the main window, and answered by the tests' recorder.
        if (!SaveCalls(fLog, path, json, &error))
            Application().ShowMessage(
                ToAnsi(QStringLiteral("The calls could not be saved to %1: %2").arg(path, error)));
    }

    TPageContext& fContext;
    TCallLog& fLog;
    TCallModel* fModel;
    TCallFilter* fProxy;
    QTimer fFilterDelay;
    QLineEdit* fFilter = nullptr;
    QToolButton* fFollow = nullptr;
    QPushButton* fPause = nullptr;
    QPushButton* fClear = nullptr;
    QPushButton* fCopy = nullptr;
    QPushButton* fSave = nullptr;
    QLabel* fVerdict = nullptr;
    QLabel* fCounts = nullptr;
    QLabel* fShown = nullptr;
    QLabel* fCursor = nullptr;
    QLabel* fCounted = nullptr;
    QTableView* fView = nullptr;
    QPlainTextEdit* fData = nullptr;
    bool fFollowTail = true;
    bool fFollowingLog = true;
    // The value of fFollowTail from before the table was detached; it has a meaning only while the
    // Inspector is hidden.
    bool fKeptTail = true;
    std::optional<std::uint64_t> fKeptCall; // the call in front, by its number in the log
    std::uint64_t fLastCursorReads = 0;
    // 0 stands for no reading yet, so no rate is worked out from it.
    std::int64_t fLastCursorMicros = 0;
    double fCursorRate = 0.0;
    std::uint64_t fLastCounted = 0;
    std::int64_t fLastCountedMicros = 0;
    double fCountedRate = 0.0;
};

} // namespace

// Words the three states of the log: empty, without failures, and with failures. lastFailure is
// used only in the last state, so callers may leave it empty when failed is 0.
QString CallsVerdictText(std::size_t kept, std::size_t failed, const QString& lastFailure) {
    if (kept == 0)
        return QCoreApplication::translate(
            "TCallsPage", "No calls kept yet: click a command in the main window to see the "
                          "CryptoAPI calls it makes.");
    if (failed == 0)
        return QCoreApplication::translate("TCallsPage",
                                           "%L1 calls of the program kept; none failed.")
            .arg(kept);
    // %L1 and %L2 write the numbers with the locale's digit grouping. The failure text is put in
    // last, so that a percent marker within it is not taken for one of the sentence's own.
    return QCoreApplication::translate("TCallsPage",
                                       "%L1 calls of the program kept; %L2 failed, the last: %3.")
        .arg(kept)
        .arg(failed)
        .arg(lastFailure);
}

// Both numbers are grouped by the locale before they go in, so an English one gives "12 of 1,204
// shown".
QString CallsShownText(std::size_t shown, std::size_t kept) {
    return QCoreApplication::translate("TCallsPage", "%1 of %2 shown")
        .arg(QLocale().toString(static_cast<qulonglong>(shown)),
             QLocale().toString(static_cast<qulonglong>(kept)));
}

// The page comes back without a parent, so the caller has to place it in a widget or delete it.
// The context must stay alive as long as the page does.
QWidget* CreateCallsPage(TPageContext& context) {
    return new TCallsPage(context);
}
