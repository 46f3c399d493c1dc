// The words in which a call is shown, copied and saved: its columns' texts, one line of text, one
// JSON object, and the file writer of the Calls page's Save. The row text is formatted once, when a
// call reaches the log, and kept: a filter keystroke over a full log then only searches it.
#pragma once

#include "platform/observer.h"

#include <QByteArray>
#include <QString>
#include <QStringMatcher>
#include <QStringView>

#include <array>
#include <cstdint>

class TCallLog;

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
// ("NTE_BAD_DATA: Bad data."); for a code outside the table its system text, once; empty for a
// call that succeeded.
QString CallErrorText(const platform::TCallRecord& record);
// One handle use: "key 0x00C10002 made".
QString CallHandleText(const platform::THandleUse& use);
// The handles the call made, used or destroyed: "key 0x00C10002 made, provider 0x00A10001 used".
QString CallHandles(const platform::TCallRecord& record);
// The value of a handle as the arguments show it ("0x00C10002").
QString HandleValueText(std::uint64_t value);
// The heading line of the text form: the columns' names, tab-separated.
QString CallLineHeading();
// One call as a line of text, the columns separated by tabs.
QString CallLine(const platform::TCallRecord& record);
// One call as one JSON object (no line break), its buffers' heads in hexadecimal.
QByteArray CallJson(const platform::TCallRecord& record);

// The texts of one call's columns, formatted once. The command is its run's and lives with the
// run, so a row keeps every column but that one (empty here).
class TCallRowText {
public:
    explicit TCallRowText(const platform::TCallRecord& record);

    QStringView Column(int column) const;
    // Whether any column holds the matcher's pattern (a match never spans two columns).
    bool Contains(const QStringMatcher& pattern) const;

private:
    // All columns in one string, so a row costs one allocation; fEnds[c] is where column c ends.
    QString fText;
    std::array<std::uint32_t, ccCount> fEnds{};
};

// Writes every call the log holds, oldest first: as tab-separated text with a heading line, or
// as JSON Lines (one object a call). Returns false with the reason when the file cannot be
// written; a file that existed is then left as it was.
bool SaveCalls(const TCallLog& log, const QString& path, bool jsonLines, QString* error);
