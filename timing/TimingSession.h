// A timing lab run on a worker thread of its own, pinned to one core where the platform allows,
// for a window: it measures a batch at a time and can be paused, resumed and stopped between
// batches; the window polls a snapshot of its progress and, once it ends, its report.
#pragma once

#include "timing/TimingLab.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace timing {

class TTimingSession {
public:
    struct TSnapshot {
        std::uint64_t measured = 0, total = 0;
        bool paused = false;
        bool finished = false; // measured all, or stopped; the report is there unless error
        bool stopped = false;  // ended by Stop before it measured all
        int core = -1;
        std::string error;                   // the target could not be made
        std::vector<TProgressPoint> history; // dudect's largest |t| after each batch
        std::shared_ptr<const TTimingReport> report;
    };

    // Starts measuring at once. Dudect keeps every timing, for the export.
    TTimingSession(TTargetKind target, const TRunSettings& settings);
    // Stops and waits for the worker.
    ~TTimingSession();
    TTimingSession(const TTimingSession&) = delete;
    TTimingSession& operator=(const TTimingSession&) = delete;

    void Pause();
    void Resume();
    // Ends the run after the batch in hand; the report covers what was measured.
    void Stop();
    TSnapshot Snapshot() const;

private:
    void Work(TTargetKind target);

    TRunSettings fSettings;
    mutable std::mutex fLock;
    std::condition_variable fWake;
    bool fPauseAsked = false;
    std::atomic<bool> fStopAsked{false};
    TSnapshot fSnapshot;
    std::thread fWorker;
};

} // namespace timing
