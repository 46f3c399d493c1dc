// How the program's Base64 reader takes a pasted text: where the text stops being Base64 (the
// first character outside the alphabet that is not line layout), how many such characters the
// reader skips, where a "=" closes one text inside another, and what it decodes to, said in a
// sentence for the pages that take pasted cipher texts.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <optional>

namespace inspector {

// A place in a text, 1-based, as an editor shows it.
struct TTextPlace {
    int line = 1, column = 1;
};

struct TBase64Reading {
    std::size_t bytes = 0;      // what the reader decodes the text to
    std::size_t characters = 0; // characters of the alphabet and "=" read
    // The first character that is neither Base64 nor a space, tab or line break, and where.
    std::optional<TTextPlace> foreignAt;
    QChar foreign;
    std::size_t foreignCount = 0; // every such character, the first included
    // A "=" that closes a group with more Base64 after it: one text ends there, another starts.
    std::optional<TTextPlace> closedAt;
    // A last character alone in its group, which holds no whole byte and is left out.
    bool strayLast = false;
};

// Reads text as the program's reader does (Base64ToBytes), noting where it departs from Base64.
TBase64Reading ReadBase64(const QString& text);

class TBase64ReadingText {
    Q_DECLARE_TR_FUNCTIONS(TBase64ReadingText)

public:
    // One sentence or two: what the text decodes to and where it stops being Base64, if it does.
    static QString Describe(const TBase64Reading& reading);
};

} // namespace inspector
