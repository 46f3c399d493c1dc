/*
 * Formats a call record as table text, as a tab-separated line and as a JSON object, from shared
 * helpers, so that the forms word a value alike. TCallRowText packs a row's columns into one
 * string and keeps where each ends, so the table can read one column and the filter can search the
 * row in one go. SaveCalls writes the whole log in either file form, while the log's own file
 * takes CallJson lines straight from the reporting threads.
 */
#include "app/inspector/calls/CallText.h"

#include "app/inspector/calls/CallLog.h"
#include "cryptoapi/OrmalinErrors.h"
#include "platform/bytes.h"
#include "platform/gui/AnsiText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>

using platform::TCallRecord;

namespace {

const char* KindName(platform::THandleKind kind) {
    switch (kind) {
    case platform::THandleKind::Provider:
        return "provider";
    case platform::THandleKind::Hash:
        return "hash";
    case platform::THandleKind::Key:
        return "key";
    }
    return "handle";
}

const char* RoleName(platform::THandleRole role) {
    switch (role) {
    case platform::THandleRole::Made:
        return "made";
    case platform::THandleRole::Used:
        return "used";
    case platform::THandleRole::Destroyed:
        return "destroyed";
    }
    return "";
}

// simplified also turns tabs and runs of white space into single spaces, so an error's text cannot
// break a tab-separated line.
QString OneLine(const std::string& text) {
    QString line = FromAnsi(text);
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.simplified();
}

// The log empties the head of rows older than its newest kDataKept but leaves their length, so an
// old call can show a length with no bytes beside it.
QJsonObject DataJson(const platform::TCallData& data) {
    QJsonObject object;
    object[QStringLiteral("length")] = static_cast<qint64>(data.length);
    object[QStringLiteral("head")] = QString::fromStdString(platform::HexUpper(data.head));
    return object;
}

QString ResultText(const TCallRecord& record) {
    return record.succeeded ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

} // namespace

QString CallThreadName(platform::TCallThread thread) {
    switch (thread) {
    case platform::TCallThread::UserInterface:
        return QStringLiteral("user interface");
    case platform::TCallThread::Mouse:
        return QStringLiteral("mouse");
    case platform::TCallThread::Other:
        break;
    }
    return QStringLiteral("other");
}

QString CallText(const TCallRecord& record) {
    QString text = FromAnsi(record.function) + QLatin1Char('(');
    for (std::size_t i = 0; i < record.arguments.size(); ++i) {
        if (i > 0)
            text += QStringLiteral(", ");
        text += FromAnsi(record.arguments[i].name) + QStringLiteral(" = ") +
                FromAnsi(record.arguments[i].value);
    }
    return text + QLatin1Char(')');
}

// 16 in and 32 out give "16 -> 32", 16 in alone gives "16 -> ", and neither gives an empty text,
// so an absent length is not mistaken for 0.
QString CallLengths(const TCallRecord& record) {
    if (!record.lengthIn && !record.lengthOut)
        return {};
    const QString in = record.lengthIn ? QString::number(*record.lengthIn) : QString();
    const QString out = record.lengthOut ? QString::number(*record.lengthOut) : QString();
    return in + QStringLiteral(" -> ") + out;
}

QString CallErrorText(const TCallRecord& record) {
    return record.succeeded ? QString() : OneLine(ErrorLabel(record.error));
}

QString HandleValueText(std::uint64_t value) {
    return QString::fromStdString(platform::HandleHex(value));
}

QString CallHandleText(const platform::THandleUse& use) {
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(KindName(use.kind)), HandleValueText(use.value),
             QLatin1String(RoleName(use.role)));
}

QString CallHandles(const TCallRecord& record) {
    QStringList uses;
    for (const platform::THandleUse& use : record.handles)
        uses << CallHandleText(use);
    return uses.join(QStringLiteral(", "));
}

// The titles must keep the order and number of the fields in CallLine.
QString CallLineHeading() {
    return QStringLiteral("sequence\ttime (us)\tduration (us)\tthread\tcommand\tcall\t"
                          "length in -> out\tresult\terror\thandles");
}

// Unlike the table's row text, this carries the command, since a line in a file has no heading
// above it.
QString CallLine(const TCallRecord& record) {
    return QStringList{QString::number(record.sequence),
                       QString::number(record.startMicros),
                       QString::number(record.durationMicros),
                       CallThreadName(record.thread),
                       FromAnsi(record.command),
                       CallText(record),
                       CallLengths(record),
                       ResultText(record),
                       CallErrorText(record),
                       CallHandles(record)}
        .join(QLatin1Char('\t'));
}

// Also runs on the thread that made the call, from TCallLog::OnCall, so it must keep away from
// widgets and unguarded shared state. Compact output has no line breaks, and JSON escapes those
// inside strings, so one newline added by the caller ends the record. QJsonObject sorts its keys,
// so the order of these assignments does not show in the file.
QByteArray CallJson(const TCallRecord& record) {
    QJsonObject object;
    object[QStringLiteral("sequence")] = static_cast<qint64>(record.sequence);
    object[QStringLiteral("startMicros")] = static_cast<qint64>(record.startMicros);
    object[QStringLiteral("durationMicros")] = static_cast<qint64>(record.durationMicros);
    object[QStringLiteral("thread")] = CallThreadName(record.thread);
    object[QStringLiteral("command")] = FromAnsi(record.command);
    object[QStringLiteral("function")] = FromAnsi(record.function);
    QJsonArray arguments;
    for (const platform::TCallArgument& argument : record.arguments)
        arguments.append(QJsonObject{{QStringLiteral("name"), FromAnsi(argument.name)},
                                     {QStringLiteral("value"), FromAnsi(argument.value)}});
    object[QStringLiteral("arguments")] = arguments;
    // An absent length leaves its key out, which a reader can tell from a length of 0.
    if (record.lengthIn)
        object[QStringLiteral("lengthIn")] = static_cast<qint64>(*record.lengthIn);
    if (record.lengthOut)
        object[QStringLiteral("lengthOut")] = static_cast<qint64>(*record.lengthOut);
    object[QStringLiteral("succeeded")] = record.succeeded;
    if (!record.succeeded) {
        object[QStringLiteral("error")] = static_cast<qint64>(record.error);
        object[QStringLiteral("errorName")] = OneLine(ErrorName(record.error));
        object[QStringLiteral("errorDescription")] = OneLine(ErrorDescription(record.error));
    }
    QJsonArray handles;
    for (const platform::THandleUse& use : record.handles)
        handles.append(QJsonObject{{QStringLiteral("kind"), QLatin1String(KindName(use.kind))},
                                   {QStringLiteral("role"), QLatin1String(RoleName(use.role))},
                                   {QStringLiteral("value"), HandleValueText(use.value)}});
    object[QStringLiteral("handles")] = handles;
    object[QStringLiteral("dataIn")] = DataJson(record.dataIn);
    object[QStringLiteral("dataOut")] = DataJson(record.dataOut);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Lays the columns end to end with no separator and notes where each ends: "12", "345" and "6"
// become "123456" with ends 2, 5 and 6. The command is left empty because the run's heading shows
// it, but its place must stay so that later columns keep their numbers.
TCallRowText::TCallRowText(const TCallRecord& record) {
    const QString columns[ccCount] = {QString::number(record.sequence),
                                      QString::number(record.startMicros),
                                      QString::number(record.durationMicros),
                                      CallThreadName(record.thread),
                                      QString(),
                                      CallText(record),
                                      CallLengths(record),
                                      ResultText(record),
                                      CallErrorText(record),
                                      CallHandles(record)};
    qsizetype length = 0;
    for (const QString& column : columns)
        length += column.size();
    fText.reserve(length);
    for (int column = 0; column < ccCount; ++column) {
        fText += columns[column];
        fEnds[static_cast<std::size_t>(column)] = static_cast<std::uint32_t>(fText.size());
    }
}

// The view points into fText, so it must not outlive this object. With ends 2, 5 and 6, column 1
// begins at 2 and is 5 - 2 = 3 long; an empty column ends where it begins.
QStringView TCallRowText::Column(int column) const {
    if (column < 0 || column >= ccCount)
        return {};
    const std::uint32_t begin = column == 0 ? 0 : fEnds[static_cast<std::size_t>(column) - 1];
    return QStringView(fText).sliced(begin, fEnds[static_cast<std::size_t>(column)] - begin);
}

bool TCallRowText::Contains(const QStringMatcher& pattern) const {
    const qsizetype length = pattern.pattern().size();
    if (length == 0)
        return true;
    // One search over the row; a hit that runs across two columns' texts is searched on from
    // the next character.
    for (qsizetype at = pattern.indexIn(fText); at >= 0; at = pattern.indexIn(fText, at + 1)) {
        const auto end = static_cast<std::uint32_t>(at + length);
        // The first end beyond the hit's first character is that of the column holding it; empty
        // columns are passed over. In "12345" with ends 2 and 5, "23" starts at 1 and ends at 3,
        // past 2, so it is refused; "34" starts at 2 and ends at 4, within 5, so it counts.
        const auto column =
            std::upper_bound(fEnds.begin(), fEnds.end(), static_cast<std::uint32_t>(at));
        if (column != fEnds.end() && end <= *column)
            return true;
    }
    return false;
}

// Must run on the log's owner thread, as the ring has no lock. It saves the rows already
// delivered, whatever the filter shows; calls still queued are left out unless Deliver is called
// first.
bool SaveCalls(const TCallLog& log, const QString& path, bool jsonLines, QString* error) {
    // QSaveFile puts the new content in place only at commit, so a failure before that leaves an
    // earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error != nullptr)
            *error = file.errorString();
        return false;
    }
    if (!jsonLines)
        file.write(CallLineHeading().toUtf8() + '\n');
    for (std::size_t row = 0; row < log.Size(); ++row) {
        const TCallRecord& record = log.At(row);
        file.write((jsonLines ? CallJson(record) : CallLine(record).toUtf8()) + '\n');
    }
    // QSaveFile remembers a failed write and makes commit fail, which is why the writes above go
    // unchecked.
    if (!file.commit()) {
        if (error != nullptr)
            *error = file.errorString();
        return false;
    }
    return true;
}
