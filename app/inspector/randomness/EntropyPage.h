// The Entropy page: the entropy pool's true state, live, from the key generator's snapshot;
// what each source delivered over the last minute; an upper bound on the entropy gathered, with
// its formula; and beside it the measurement: each source's samples assessed with the methods of
// NIST SP 800-90B on a worker while the page is in front, and the bound that follows from it.
#pragma once

#include "app/inspector/randomness/AssessmentRunner.h"
#include "entropy/EntropyBound.h"

#include <QString>

#include <cstdint>
#include <optional>

class QWidget;
class TPageContext;
struct TEntropySnapshot;

QWidget* CreateEntropyPage(TPageContext& context);

// The page's first line: whether the pool holds enough for one key, by the upper bound and, once
// a source is assessed, by the measured bound (nullopt: not yet).
QString EntropyVerdictText(std::uint32_t upperBoundBits, std::optional<double> measuredBits);
// The bound of entropy/EntropyBound.h with its formula and the figures put in, as the page
// shows it.
QString EntropyEstimateText(const TEntropySnapshot& snapshot);
// The mouse thread's state in words: "sampling", or "stopped: " and its reason.
QString MouseThreadStateText(const TEntropySnapshot& snapshot);

// The measured bound, min(256, sum of each source's initial estimate x nibbles taken), with the
// figures put in; a source without an assessment counts nothing.
QString MeasuredEntropyText(const TSourceMeasure& mouse, const TSourceMeasure& keyboard,
                            bool mouseAssessed, bool keyboardAssessed);
// What the measurement means, for a user who reads it once.
QString MeasurementSummaryText(const std::optional<TSourceAssessment>& mouse,
                               const std::optional<TSourceAssessment>& keyboard);
// How the figures are made and reproduced, and what a program-driven cursor and keyboard score.
QString MeasurementExplanation();
