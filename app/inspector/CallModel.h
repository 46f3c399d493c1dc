// The Calls page's model over the call log: each command run (the calls one command made in one
// turn of the event loop, on one thread) as a heading row and its calls below it; and the words in
// which a call is shown, copied and saved.
#pragma once

#include "platform/observer.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>

class TCallLog;

// The columns of a call row.
enum TCallColumn : int {
    ccSequence,
    ccTime,
    ccDuration,
    ccThread,
    ccCommand,
    ccCall,
    ccLengths,
    ccResult,
    ccError,
    ccHandles,
    ccCount
};

// "user interface", "mouse" or "other".
QString CallThreadName(platform::TCallThread thread);
// The call with its decoded arguments: "CryptAcquireContextA(phProv = ..., dwProvType =
// PROV_RSA_FULL, ...)".
QString CallText(const platform::TCallRecord& record);
// "148 -> 148", "-> 16", or empty when the call has no length in and out.
QString CallLengths(const platform::TCallRecord& record);
// For a failed call, the error's symbolic name and description from the error table
// ("NTE_BAD_DATA: Bad data."); empty for a call that succeeded.
QString CallErrorText(const platform::TCallRecord& record);
// One handle use: "key 0x00C10002 made".
QString CallHandleText(const platform::THandleUse& use);
// The handles the call made, used or destroyed: "key 0x00C10002 made, provider 0x00A10001 used".
QString CallHandles(const platform::TCallRecord& record);
// The value of a handle as the arguments show it ("0x00C10002").
QString HandleValueText(std::uint32_t value);
// One call as a line of text, the columns separated by tabs.
QString CallLine(const platform::TCallRecord& record);
// One call as one JSON object (no line break), its buffers' heads in hexadecimal.
QByteArray CallJson(const platform::TCallRecord& record);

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
    // The heading row of the run a row belongs to, and how many calls that run holds.
    int HeadingRow(int row) const;
    int RunLength(int row) const;

private:
    struct TGroup {
        std::uint64_t row = 0;   // the heading's row, counted from the model's start
        std::uint64_t first = 0; // the log's number of its first call (see FirstNumber)
        std::size_t count = 0;
        std::string command;
        platform::TCallThread thread = platform::TCallThread::Other;
    };

    void OnAboutToDrop(std::size_t count);
    void OnAppended(std::size_t count);
    void OnCleared();
    // The run that row (a model row) is in.
    const TGroup* GroupOf(int row) const;

    TCallLog& fLog;
    std::deque<TGroup> fGroups;
    std::uint64_t fFirstRow = 0; // the number of model row 0
    std::uint64_t fRows = 0;
};
