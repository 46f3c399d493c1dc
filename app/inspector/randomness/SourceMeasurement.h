// What the Entropy page shows of one source's measurement: the samples held, every estimate of
// the assessment beside what ideal 4-bit data of as many samples scores (the binding one
// highlighted), the initial estimate, the health tests' counts and cutoffs, and the buttons that
// save the samples and the figures, so that NIST's ea_non_iid can check them.
#pragma once

#include "app/inspector/randomness/AssessmentRunner.h"

#include <QGroupBox>
#include <QString>

#include <optional>

class QLabel;
class QTableWidget;

namespace inspector {

class TSourceMeasurement : public QGroupBox {
    Q_OBJECT

public:
    // prefix names the widgets ("entropyMouse" gives entropyMouseEstimates, ...); title words
    // the source for the user ("Mouse", "Keystrokes"); the buttons' texts carry their own
    // mnemonics, distinct across the page.
    TSourceMeasurement(QWidget* parent, TSampleSource source, const char* prefix,
                       const QString& title, const QString& saveSamplesText,
                       const QString& saveAssessmentText);

    // The samples and health tests now; the latest assessment, when there is one.
    void ShowSamples(std::uint64_t taken, std::size_t held, const THealthReport& health);
    void ShowAssessment(const TSourceAssessment& assessment);
    void ShowAssessing(bool running);

    // The latest assessment's figures, if any ran to the end.
    const std::optional<TSourceAssessment>& Latest() const { return fLatest; }

private:
    void SaveSamples();
    void SaveAssessment();

    TSampleSource fSource;
    QString fTitle;
    QLabel* fHeld;
    QLabel* fState;
    QTableWidget* fEstimates;
    QLabel* fInitial;
    QLabel* fHealth;
    QLabel* fSaved;
    std::optional<TSourceAssessment> fLatest;
    bool fRunning = false;
};

// The figures in words, as the page shows them.
QString HeldText(std::uint64_t taken, std::size_t held);
QString InitialText(const TAssessment& measured, const TAssessment& ideal);
QString HealthText(const THealthReport& health);
// An estimate as the table shows it: six decimals as the reference tool prints them, "n/a" where
// the estimator does not apply.
QString EstimateText(double estimate);

} // namespace inspector
