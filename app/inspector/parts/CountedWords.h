// The Inspector's English count forms: the texts its pages give tr() with a count ("%n block(s)")
// read "1 block" and "3 blocks", as a translation with numerus forms would give them, and its
// numbers in the locale's grouping ("10,000").
#pragma once

#include <QString>

#include <cstdint>

namespace inspector {

// Installs, once, the translator that gives each "(s)" of a counted text its English form: none
// for a count of 1, "s" for any other. Later calls do nothing.
void InstallCountedWords();

// A counted text through tr()'s count forms: Counted(QT_TR_NOOP("%Ln block(s)"), 3) is
// "3 blocks", the count in the locale's grouping.
QString Counted(const char* text, std::uint64_t n);

// A whole number in the locale's grouping, as every page writes its counts.
QString Number(std::uint64_t value);

} // namespace inspector
