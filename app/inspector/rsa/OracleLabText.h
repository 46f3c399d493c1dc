// The Oracle lab page's words: the attack's step, verdict, oracle, recovered message and the
// command that repeats a run, worded from the lab's snapshot and result so that tests read them
// without a window.
#pragma once

#include "lab/Bleichenbacher.h"
#include "lab/OracleAttack.h"
#include "lab/PaddingOracle.h"

#include <QCoreApplication>
#include <QString>

#include <vector>

namespace inspector {

class TOracleLabText {
    Q_DECLARE_TR_FUNCTIONS(TOracleLabPage)

public:
    // The step a run is in ("searching s: ..."), or how it ended once there is a result.
    static QString Step(const lab::TAttackSnapshot& snap, const lab::TAttackResult* result);
    // How a run ended, as the page's first line.
    static QString Verdict(const lab::TAttackResult& result);
    // What the oracle checks.
    static QString Oracle(lab::TOracleKind kind);
    // The command that runs the same attack without a window.
    static QString Reproduce(lab::TOracleKind kind, int seed);
    // A recovered block's message: its padding, separator and bytes, or the check it fails.
    static QString Message(const lab::TAttackResult& result);
    // Whether the recovered message is what was encrypted, when that is known.
    static QString Match(const lab::TAttackResult& result);
    // The page's texts for the copy button, one a line, the empty ones left out.
    static QString Copy(const std::vector<QString>& texts);
};

} // namespace inspector

// How long a run may learn no bit before the progress bar says which phase it is in.
inline constexpr double kQuietSeconds = 3;

// The progress bar's text: the bits learned of the total; once no bit has been learned for
// kQuietSeconds of the attack's time or more, also the phase it is in and for how long.
QString BitsLearnedText(double learned, int total, lab::TAttackStep step, double quietSeconds);
