/*
 * Turns the log's sequence of calls into table rows: a bold heading for each run, then its calls.
 * The log's signals change the rows: appended calls are formatted, grouped and marked, dropped
 * ones leave from the front, and a clear resets the model. Rows and calls carry running numbers,
 * so a drop renumbers nothing behind it; a view's row is resolved by adding fFirstRow, finding its
 * run by binary search and counting on from the heading. fCalls must match the log's rows one for
 * one, since both are read with the same index.
 */
#include "app/inspector/calls/CallModel.h"

#include "app/inspector/calls/CallLog.h"
#include "app/inspector/parts/CountedWords.h"
#include "platform/gui/AnsiText.h"

#include <QFont>

#include <algorithm>
#include <iterator>

using platform::TCallRecord;

TCallModel::TCallModel(TCallLog& log, QObject* parent) : QAbstractTableModel(parent), fLog(log) {
    connect(&fLog, &TCallLog::AboutToDrop, this, &TCallModel::OnAboutToDrop);
    connect(&fLog, &TCallLog::Appended, this, &TCallModel::OnAppended);
    connect(&fLog, &TCallLog::Cleared, this, &TCallModel::OnCleared);
    // Whatever the log already holds (a log that recorded start-up before the page existed).
    OnAppended(fLog.Size());
}

// Null for a row outside the model. With headings at 0, 4 and 9 and fFirstRow 0, row 6 makes
// upper_bound stop at 9, and the step back gives the run at 4.
const TCallModel::TGroup* TCallModel::GroupOf(int row) const {
    if (row < 0 || static_cast<std::uint64_t>(row) >= fRows)
        return nullptr;
    const std::uint64_t number = fFirstRow + static_cast<std::uint64_t>(row);
    // The last run whose heading is at or before the row.
    auto after = std::upper_bound(fGroups.begin(), fGroups.end(), number,
                                  [](std::uint64_t n, const TGroup& g) { return n < g.row; });
    if (after == fGroups.begin())
        return nullptr;
    return &*std::prev(after);
}

int TCallModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(fRows);
}

int TCallModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ccCount;
}

// A run's calls follow its heading without gaps, so the distance from the heading gives the call.
// With the heading at 4 and first at 3, row 6 is call 3 + (6 - 4 - 1) = 4; taking off the log's
// FirstNumber then gives its row there.
long long TCallModel::LogRow(int row) const {
    const TGroup* group = GroupOf(row);
    if (group == nullptr)
        return -1;
    const std::uint64_t number = fFirstRow + static_cast<std::uint64_t>(row);
    if (number == group->row)
        return -1;
    const std::uint64_t call = group->first + (number - group->row - 1);
    // The lower bound is tested first because the numbers are unsigned: for a call the log has
    // dropped, the subtraction would wrap.
    if (call < fLog.FirstNumber() || call - fLog.FirstNumber() >= fLog.Size())
        return -1;
    return static_cast<long long>(call - fLog.FirstNumber());
}

int TCallModel::RunLength(int row) const {
    const TGroup* group = GroupOf(row);
    return group == nullptr ? 0 : static_cast<int>(group->count);
}

// The pointer leads into the log's ring, whose slots are reused, so it must not be kept past the
// next delivery or clear.
const TCallRecord* TCallModel::Record(const QModelIndex& index) const {
    const long long row = index.isValid() ? LogRow(index.row()) : -1;
    return row < 0 ? nullptr : &fLog.At(static_cast<std::size_t>(row));
}

void TCallModel::SetFailureColor(const QColor& color) {
    if (color == fFailure)
        return;
    fFailure = color;
    if (fRows > 0)
        emit dataChanged(index(0, 0), index(static_cast<int>(fRows) - 1, ccCount - 1),
                         {Qt::ForegroundRole});
}

bool TCallModel::HeadingMatches(const TGroup& group) const {
    return fPattern.isEmpty() || group.command.contains(fPattern, Qt::CaseInsensitive) ||
           CallThreadName(group.thread).contains(fPattern, Qt::CaseInsensitive);
}

// A hit in the heading takes in the whole run. A call's own text leaves the command column empty,
// so the command is matched through the heading.
bool TCallModel::CallMatches(const TGroup& group, const TCall& call) const {
    return group.headingMatches || call.text.Contains(fMatcher);
}

// Sets fPattern and fMatcher together, as headings search with one and calls with the other, then
// marks everything afresh. It emits nothing: a proxy has to be invalidated afterwards, as
// TCallFilter::SetText does.
void TCallModel::SetPattern(const QString& pattern) {
    fPattern = pattern;
    fMatcher.setPattern(pattern);
    std::size_t at = 0;
    for (TGroup& group : fGroups) {
        group.headingMatches = HeadingMatches(group);
        group.matching = 0;
        // The front run may have lost its oldest calls; its count says how many are left.
        for (std::size_t i = 0; i < group.count; ++i, ++at) {
            TCall& call = fCalls[at];
            call.matches = CallMatches(group, call);
            group.matching += call.matches ? 1 : 0;
        }
    }
}

bool TCallModel::Matches(int row) const {
    const TGroup* group = GroupOf(row);
    if (group == nullptr)
        return false;
    const std::uint64_t number = fFirstRow + static_cast<std::uint64_t>(row);
    if (number == group->row)
        return group->matching > 0;
    // The run's calls are the rows under its heading, in the log's order.
    const std::uint64_t call = group->first + (number - group->row - 1) - fLog.FirstNumber();
    // A call older than the log's first would have wrapped to a huge number above, and so fails
    // this bound.
    return call < fCalls.size() && fCalls[static_cast<std::size_t>(call)].matches;
}

QVariant TCallModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == kLogRowRole)
        return LogRow(index.row());
    const TGroup* group = GroupOf(index.row());
    if (group == nullptr)
        return {};
    if (fFirstRow + static_cast<std::uint64_t>(index.row()) == group->row)
        return HeadingData(*group, index.column(), role);
    const long long row = LogRow(index.row());
    if (row < 0)
        return {};
    const auto logRow = static_cast<std::size_t>(row);
    return CallData(fCalls[logRow], fLog.At(logRow), index.column(), role);
}

QVariant TCallModel::HeadingData(const TGroup& group, int column, int role) const {
    if (role == Qt::FontRole) {
        QFont font;
        font.setBold(true);
        return font;
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    switch (column) {
    case ccThread:
        return CallThreadName(group.thread);
    case ccCommand:
        return group.command;
    case ccCall:
        return inspector::Counted(QT_TRANSLATE_NOOP("inspector", "%Ln call(s)"), group.count);
    default:
        return {};
    }
}

QVariant TCallModel::CallData(const TCall& call, const TCallRecord& record, int column,
                              int role) const {
    // A failed call stands out in every column.
    if (role == Qt::ForegroundRole && !record.succeeded)
        return fFailure;
    if (role == Qt::TextAlignmentRole && column <= ccDuration)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole)
        return {};
    return call.text.Column(column).toString();
}

QVariant TCallModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Must follow the order in which TCallRowText lays out its columns. The escapes are the UTF-8
    // bytes of the micro sign, hence fromUtf8 below.
    static const char* const kTitles[ccCount] = {"#",
                                                 "Time (\xC2\xB5s)",
                                                 "Duration (\xC2\xB5s)",
                                                 "Thread",
                                                 "Command",
                                                 "Call",
                                                 "Length in -> out",
                                                 "Result",
                                                 "Error",
                                                 "Handles"};
    if (section < 0 || section >= ccCount)
        return {};
    return QString::fromUtf8(kTitles[section]);
}

// Runs while the log still holds the rows, before it moves its head. With runs of 3 and 5 calls
// and a count of 5, the first run leaves with its heading, 4 rows in all, then 2 calls go from
// under the second heading.
void TCallModel::OnAboutToDrop(std::size_t count) {
    std::size_t left = count;
    // Whole runs with their headings first, then the oldest calls of the next run.
    std::size_t whole = 0;
    std::size_t covered = 0;
    std::uint64_t rows = 0;
    while (whole < fGroups.size() && covered + fGroups[whole].count <= left) {
        covered += fGroups[whole].count;
        rows += 1 + fGroups[whole].count;
        ++whole;
    }
    if (whole > 0) {
        beginRemoveRows({}, 0, static_cast<int>(rows) - 1);
        fGroups.erase(fGroups.begin(), fGroups.begin() + static_cast<std::ptrdiff_t>(whole));
        fCalls.erase(fCalls.begin(), fCalls.begin() + static_cast<std::ptrdiff_t>(covered));
        fFirstRow += rows;
        fRows -= rows;
        endRemoveRows();
        left -= covered;
    }
    if (left > 0 && !fGroups.empty()) {
        // The heading stays at row 0; the calls under it go. Moving the heading's number down
        // by as many keeps every later row's number.
        beginRemoveRows({}, 1, static_cast<int>(left));
        TGroup& front = fGroups.front();
        for (std::size_t i = 0; i < left; ++i)
            front.matching -= fCalls[i].matches ? 1 : 0;
        fCalls.erase(fCalls.begin(), fCalls.begin() + static_cast<std::ptrdiff_t>(left));
        // With the heading at 4 and first at 3, losing 2 calls makes them 6 and 5. Call 5 was at
        // row number 4 + 1 + 2 = 7 and still is, at 6 + 1 + 0.
        front.first += left;
        front.count -= left;
        front.row += left;
        fFirstRow += left;
        fRows -= left;
        endRemoveRows();
        emit dataChanged(index(0, 0), index(0, ccCount - 1));
    }
}

// A delivery starts a run of its own even when its command and thread equal the last run's. The
// rows are gathered aside first, because beginInsertRows must be told their number before fGroups
// and fCalls change.
void TCallModel::OnAppended(std::size_t count) {
    if (count == 0)
        return;
    std::deque<TGroup> added;
    std::deque<TCall> calls;
    std::uint64_t end = fFirstRow + fRows;
    const std::string* command = nullptr; // the run's, as the log holds it
    for (std::size_t row = fLog.Size() - count; row < fLog.Size(); ++row) {
        const TCallRecord& record = fLog.At(row);
        if (added.empty() || added.back().thread != record.thread || *command != record.command) {
            command = &record.command;
            TGroup group;
            group.row = end++;
            group.first = fLog.FirstNumber() + row;
            group.command =
                record.command.empty() ? QStringLiteral("(no command)") : FromAnsi(record.command);
            group.thread = record.thread;
            group.headingMatches = HeadingMatches(group);
            added.push_back(std::move(group));
        }
        TGroup& group = added.back();
        TCall call{TCallRowText(record)};
        call.matches = CallMatches(group, call);
        group.matching += call.matches ? 1 : 0;
        calls.push_back(std::move(call));
        ++group.count;
        ++end;
    }
    const auto first = static_cast<int>(fRows);
    // Three calls in two runs make 5 rows: added to a model of 10, they are rows 10 to 14.
    beginInsertRows({}, first, first + static_cast<int>(end - fFirstRow - fRows) - 1);
    for (TGroup& group : added)
        fGroups.push_back(std::move(group));
    for (TCall& call : calls)
        fCalls.push_back(std::move(call));
    fRows = end - fFirstRow;
    endInsertRows();
}

// Row numbers go on past the cleared rows while the log's call numbers start again at 0; no
// earlier run is left to mix the two.
void TCallModel::OnCleared() {
    beginResetModel();
    fGroups.clear();
    fCalls.clear();
    fFirstRow += fRows;
    fRows = 0;
    endResetModel();
}
