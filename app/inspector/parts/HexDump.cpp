#include "app/inspector/parts/HexDump.h"

#include "platform/cp1252.h"

#include <algorithm>

namespace inspector {

namespace {

QChar AsciiChar(std::uint8_t byte) {
    return byte >= 0x20 && byte < 0x7F ? QChar(byte) : QChar(u'.');
}

} // namespace

QChar VisibleAnsiChar(std::uint8_t byte) {
    // Arrows every fixed font has (the control pictures U+240D and kin are missing from most,
    // and showed as empty boxes): the carriage returns left, the line feeds down, a tab moves on.
    switch (byte) {
    case '\r':
        return QChar(0x2190);
    case '\n':
        return QChar(0x2193);
    case '\t':
        return QChar(0x2192);
    default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F)
        return QChar(0x00B7);
    // The five bytes Windows-1252 leaves unassigned stand for controls.
    const QChar c(platform::Cp1252ToUnicode(byte));
    return c.isPrint() ? c : QChar(0x00B7);
}

QString HexDump(std::span<const std::uint8_t> bytes, TTextColumn column, std::size_t limit) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    const std::size_t count = std::min(bytes.size(), limit);
    QString text;
    text.reserve(static_cast<qsizetype>((count + 15) / 16 * (HexDumpLineLength + 1)));
    // The Windows-1252 characters of all 256 bytes, looked up once a dump.
    QChar visible[256];
    for (int b = 0; b < 256; ++b)
        visible[b] = column == TTextColumn::Ascii ? AsciiChar(static_cast<std::uint8_t>(b))
                                                  : VisibleAnsiChar(static_cast<std::uint8_t>(b));
    for (std::size_t line = 0; line < count; line += 16) {
        if (line != 0)
            text += u'\n';
        text += QStringLiteral("%1").arg(line, 8, 16, QChar(u'0')).toUpper();
        text += u"  ";
        QString cells(16 * 3 + 1, u' ');
        QString chars;
        for (std::size_t i = 0; i < 16; ++i) {
            if (line + i >= count)
                break;
            const std::uint8_t b = bytes[line + i];
            const auto at = static_cast<qsizetype>(3 * i + (i >= 8 ? 1 : 0));
            cells[at] = QChar(kDigits[b >> 4]);
            cells[at + 1] = QChar(kDigits[b & 15]);
            chars += visible[b];
        }
        text += cells;
        text += u' ';
        text += chars;
    }
    return text;
}

TDumpCells HexDumpCells(std::size_t index) {
    const auto line = static_cast<int>(index / kDumpBytesPerLine);
    const auto column = static_cast<int>(index % kDumpBytesPerLine);
    const int start = line * (HexDumpLineLength + 1);
    return {start + kDumpHexStart + kDumpHexCell * column + (column >= 8 ? 1 : 0),
            start + kDumpTextStart + column};
}

std::optional<std::size_t> HexDumpByteAt(int position, std::size_t dumped) {
    if (position < 0)
        return std::nullopt;
    const int line = position / (HexDumpLineLength + 1);
    const int at = position % (HexDumpLineLength + 1);
    int column = -1;
    if (at >= kDumpTextStart && at < HexDumpLineLength) {
        column = at - kDumpTextStart;
    } else if (at >= kDumpHexStart && at < kDumpTextStart - 1) {
        // Either digit of a cell, or the space after it, belongs to the cell's byte.
        int cell = at - kDumpHexStart;
        if (cell >= 8 * kDumpHexCell)
            --cell; // the wider gap between the groups of 8
        column = cell >= 0 ? cell / kDumpHexCell : -1;
    }
    if (column < 0 || column >= kDumpBytesPerLine)
        return std::nullopt;
    const auto index =
        static_cast<std::size_t>(line) * kDumpBytesPerLine + static_cast<std::size_t>(column);
    return index < dumped ? std::optional<std::size_t>(index) : std::nullopt;
}

} // namespace inspector
