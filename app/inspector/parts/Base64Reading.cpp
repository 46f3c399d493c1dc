/*
 * Reports how a pasted text reads as Base64. ReadBase64 takes the byte count from the program's
 * own decoder, then walks the text separately to find the places worth naming. Describe turns that
 * result into sentences. The walk decodes nothing, so its idea of which characters are skipped has
 * to match the decoder's.
 */
#include "app/inspector/parts/Base64Reading.h"

#include "cryptoapi/CryptoWrapper.h"
#include "platform/gui/AnsiText.h"

namespace inspector {

namespace {

bool IsAlphabet(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'/';
}

bool IsLayout(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

} // namespace

TBase64Reading ReadBase64(const QString& text) {
    TBase64Reading reading;
    reading.bytes = Base64ToBytes(ToAnsi(text)).size();
    TTextPlace place;
    std::size_t inGroup = 0;
    std::optional<TTextPlace> lastPad;
    for (const QChar c : text) {
        if (IsAlphabet(c) || c == u'=') {
            ++reading.characters;
            // In "QUI=QUJD" the "=" at column 4 fills its group and the next Q proves that more
            // follows, so column 4 is recorded. Only the first such place is kept.
            if (c != u'=' && lastPad && !reading.closedAt && inGroup == 0)
                reading.closedAt = lastPad;
            // Layout does not reach this line, so a "=" at a line's end still counts when the next
            // text starts a line lower.
            lastPad.reset();
            inGroup = (inGroup + 1) % 4;
            if (c == u'=' && inGroup == 0)
                lastPad = place;
        } else if (!IsLayout(c)) {
            if (reading.foreignCount++ == 0) {
                reading.foreignAt = place;
                reading.foreign = c;
            }
        }
        // Only LF starts a new line, so a CR LF pair counts once.
        if (c == u'\n') {
            ++place.line;
            place.column = 1;
        } else {
            ++place.column;
        }
    }
    // Five characters leave one over: six bits, too few for a byte.
    reading.strayLast = inGroup == 1;
    return reading;
}

QString TBase64ReadingText::Describe(const TBase64Reading& r) {
    // A text of nothing but spaces and line breaks ends here too.
    if (r.characters == 0 && r.foreignCount == 0)
        return tr("The text is empty: it decodes to no bytes.");
    QString text;
    if (!r.foreignAt) {
        text = tr("Base64 to the end: %L1 characters, decoding to %L2 bytes.")
                   .arg(r.characters)
                   .arg(r.bytes);
    } else {
        const QString shown =
            r.foreign.isPrint()
                ? QString(r.foreign)
                : QStringLiteral("U+%1").arg(r.foreign.unicode(), 4, 16, QLatin1Char('0'));
        text = tr("The Base64 stops at line %1, column %2: \"%3\" is none of its characters. The "
                  "reader skips it and every such character (%L4 in all) and reads on, to %L5 "
                  "bytes.")
                   .arg(r.foreignAt->line)
                   .arg(r.foreignAt->column)
                   .arg(shown)
                   .arg(r.foreignCount)
                   .arg(r.bytes);
    }
    if (r.closedAt)
        text += QLatin1Char(' ') + tr("A \"=\" at line %1, column %2 closes one Base64 text; the "
                                      "reader goes on with the next.")
                                       .arg(r.closedAt->line)
                                       .arg(r.closedAt->column);
    if (r.strayLast)
        text += QLatin1Char(' ') + tr("The last character is alone in its group of four: it "
                                      "holds no whole byte and is left out.");
    return text;
}

} // namespace inspector
