// The Calls page's model over the call log: each command run (the calls one command made in one
// turn of the event loop, on one thread) as a heading row that names the command once, and its
// calls below it. Each call's text is formatted once, when it arrives (CallText), and the filter
// searches that text.
#pragma once

#include "app/inspector/calls/CallText.h"
#include "platform/observer.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QStringMatcher>

#include <cstdint>
#include <deque>

class TCallLog;

// Flat, for speed over 10,000 rows: each command run is a heading row followed by its calls.
class TCallModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The role by which a row gives its record's row in the log (-1 for a heading row).
    static constexpr int kLogRowRole = Qt::UserRole + 1;

    explicit TCallModel(TCallLog& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The record a call row shows; null for a heading row.
    const platform::TCallRecord* Record(const QModelIndex& index) const;
    // The log row of a call row, -1 for a heading row.
    long long LogRow(int row) const;
    long long LogRow(const QModelIndex& index) const { return LogRow(index.row()); }
    // How many calls the run a row belongs to holds.
    int RunLength(int row) const;

    // The text colour of a failed call; the page picks it for its palette.
    void SetFailureColor(const QColor& color);

    // Marks the rows that hold pattern (ignoring case): a call whose columns or whose run's
    // command hold it, and the heading of every run with such a call. An empty pattern marks
    // all. Calls that arrive later are marked as they arrive.
    void SetPattern(const QString& pattern);
    bool Matches(int row) const;

private:
    struct TGroup {
        std::uint64_t row = 0;   // the heading's row, counted from the model's start
        std::uint64_t first = 0; // the log's number of its first call (see FirstNumber)
        std::size_t count = 0;
        QString command; // as the heading shows it
        platform::TCallThread thread = platform::TCallThread::Other;
        bool headingMatches = true; // the pattern is in the command or the thread's name
        std::size_t matching = 0;   // calls of the run that match
    };
    struct TCall {
        TCallRowText text;
        bool matches = true;
    };

    void OnAboutToDrop(std::size_t count);
    void OnAppended(std::size_t count);
    void OnCleared();
    // The run that row (a model row) is in.
    const TGroup* GroupOf(int row) const;
    bool HeadingMatches(const TGroup& group) const;
    bool CallMatches(const TGroup& group, const TCall& call) const;
    QVariant HeadingData(const TGroup& group, int column, int role) const;
    QVariant CallData(const TCall& call, const platform::TCallRecord& record, int column,
                      int role) const;

    TCallLog& fLog;
    std::deque<TGroup> fGroups;
    std::deque<TCall> fCalls;    // one a log row, in the log's order
    std::uint64_t fFirstRow = 0; // the number of model row 0
    std::uint64_t fRows = 0;
    QColor fFailure{0xB0, 0x00, 0x20};
    QString fPattern;
    // The pattern's skip table, made once a keystroke rather than once a row.
    QStringMatcher fMatcher{QString(), Qt::CaseInsensitive};
};
