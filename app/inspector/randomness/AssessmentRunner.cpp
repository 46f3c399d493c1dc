/*
 * Assesses a source's samples on a worker and hands the figures back through Finished. Each source
 * has a run object of its own, found by the enum's value, so a new start replaces that source's
 * earlier run and leaves the other alone.
 */
#include "app/inspector/randomness/AssessmentRunner.h"

#include <utility>

namespace {

void AssessAndCompare(TSourceAssessment& result, const std::atomic<bool>& cancel) {
    const auto& samples = result.Snapshot.Samples;
    // samples refers into result, so nothing is copied here. Both assessments get the same count
    // and width of samples, or their figures could not be compared.
    result.Measured = AssessSamples(samples, 4, &cancel);
    // The ideal figures cost one more assessment the first time a size is seen; a dropped run
    // need not pay it.
    if (result.Measured.Status == TAssessmentStatus::asDone && !cancel.load())
        result.Ideal = IdealAssessment(samples.size(), 4);
}

} // namespace

TAssessmentRunner::TAssessmentRunner(TWork work, QObject* parent)
    : QObject(parent), fWork(work ? std::move(work) : TWork(AssessAndCompare)) {
    for (auto& run : fRuns)
        run = std::make_unique<TRun>(inspector::TOverlap::Cancel,
                                     [this](TSourceAssessment& result) { emit Finished(result); });
}

void TAssessmentRunner::Start(TSampleSource source, TSampleSnapshot snapshot) {
    auto result = std::make_shared<TSourceAssessment>();
    result->Source = source;
    result->Snapshot = std::move(snapshot);
    fRuns[static_cast<std::size_t>(source)]->Start([this, result] {
        // The work has its own copy of fWork and a share of result, so it reads nothing through
        // the runner while it runs. Moving the result out leaves the shared one spent.
        return TRun::TWork([work = fWork, result](const std::atomic<bool>& cancel) {
            const auto began = std::chrono::steady_clock::now();
            result->Worker = std::this_thread::get_id();
            work(*result, cancel);
            result->Took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - began);
            return std::move(*result);
        });
    });
}

bool TAssessmentRunner::Running(TSampleSource source) const {
    return fRuns[static_cast<std::size_t>(source)]->Running();
}

std::uint64_t TAssessmentRunner::Dropped() const {
    std::uint64_t dropped = 0;
    for (const auto& run : fRuns)
        dropped += run->Dropped();
    return dropped;
}
