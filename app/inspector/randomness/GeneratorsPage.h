// The Generators page, a randomness bench: the bytes each of the window's generators handed out
// (the CryptGenRandom lines, the Isaac lines, the keys "Safe Key" drew from the pool), each
// generator's bytes under the FIPS 140-2 tests and ent's figures; a draw of a megabyte more from
// each through the same calls, and each generator's bytes saved to a file, so that rngtest and
// ent give the page's numbers. Its model is GeneratorBench; the page words and shows it.
#pragma once

#include "app/inspector/randomness/GeneratorBench.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class QWidget;
class TPageContext;

QWidget* CreateGeneratorsPage(TPageContext& context);

// The figures of the table, one row each, top to bottom.
enum TGeneratorRow {
    rBytes,
    rBlocks,
    rPassed,
    rMonobit,
    rPoker,
    rRuns,
    rLongRun,
    rContinuous,
    rEntropy,
    rChiSquare,
    rMean,
    rPi,
    rCorrelation,
    kGeneratorRows
};

// One generator's FIPS 140-2 blocks: how many were tested and how many failed.
struct TBlockTally {
    QString name;
    std::uint64_t blocks = 0, failed = 0;
};
// The page's first line: whether any generator fails more blocks than chance makes ideal random
// bytes fail (each block at falseAlarmRate), or too few bytes were tested to tell.
QString GeneratorsVerdictText(std::span<const TBlockTally> tallies, double falseAlarmRate);
// One generator's result in a sentence: passed or failed, its failed blocks beside the number
// chance makes ideal random bytes fail, or not tested yet.
QString GeneratorResultText(const TBlockTally& tally, double falseAlarmRate);

// A generator's column of the table: its bytes, the tests' counts beside what ideal random bytes
// expect, and ent's figures.
std::array<QString, kGeneratorRows> GeneratorFigureTexts(const TGeneratorBytes& generator);
// What the draw does, below its button.
QString DrawNoteText();
// What the draw did (or why it stopped), once it is over.
QString DrawStatusText(const TDrawProgress& draw);
// How to read the figures, and what no test here can see.
QString GeneratorNotesText();
