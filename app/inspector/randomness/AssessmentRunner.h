// The Entropy page's assessments off the user-interface thread: each source's samples are
// assessed on a worker, and the figures come back to the user-interface thread through the event
// loop. A newer run for a source drops the one still running (its cancel flag is raised and its
// figures, should they still come, are thrown away), so that only the newest samples are shown and
// no work queues up behind a slow run: one TLatestRun a source, the two side by side.
#pragma once

#include "app/inspector/parts/LatestRun.h"
#include "assess/EntropyAssessment.h"
#include "assess/SampleStore.h"
#include "entropy/EntropyWell.h"

#include <QObject>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

// One source's figures: the assessment of its samples, what ideal data of as many samples scores,
// and the samples themselves, so that the file a user saves gives exactly these figures.
struct TSourceAssessment {
    TSampleSource Source = TSampleSource::ssMouse;
    TSampleSnapshot Snapshot;
    TAssessment Measured;
    TAssessment Ideal;
    std::chrono::milliseconds Took{0};
    std::thread::id Worker; // the thread the assessment ran on
};

// Runs assessments on workers; lives on the user-interface thread.
class TAssessmentRunner : public QObject {
    Q_OBJECT

public:
    // The work of one run, on a worker: fills Measured and Ideal of result. cancel is raised when
    // a newer run replaces this one.
    using TWork = std::function<void(TSourceAssessment& result, const std::atomic<bool>& cancel)>;

    // The program's work: AssessSamples and IdealAssessment. Tests give their own.
    explicit TAssessmentRunner(TWork work = {}, QObject* parent = nullptr);
    // Raises every cancel flag and waits for the workers, so that none outlives the page.
    ~TAssessmentRunner() override = default;

    // Assesses this snapshot on a worker, dropping the source's run still in progress.
    void Start(TSampleSource source, TSampleSnapshot snapshot);
    bool Running(TSampleSource source) const;
    // Runs dropped so far because a newer one started.
    std::uint64_t Dropped() const;

signals:
    // On the user-interface thread, for the newest run of a source only.
    void Finished(const TSourceAssessment& result);

private:
    using TRun = inspector::TLatestRun<TSourceAssessment>;

    TWork fWork;
    std::array<std::unique_ptr<TRun>, kSampleSourceCount> fRuns;
};
