/*
 * Runs a timing measurement on a worker thread while another thread polls its progress. The worker
 * builds the target, then loops over batches, and before each one it looks at the pause and stop
 * requests. Progress goes into one snapshot under the lock, and readers get a copy of it.
 */
#include "timing/TimingSession.h"

#include "platform/observer.h"
#include "timing/Clock.h"

#include <exception>

namespace timing {

TTimingSession::TTimingSession(TTargetKind target, const TRunSettings& settings)
    : fSettings(settings) {
    fSettings.keepTimings = true;
    fSnapshot.total = settings.measurements;
    fWorker = std::thread([this, target] { Work(target); });
}

TTimingSession::~TTimingSession() {
    Stop();
    if (fWorker.joinable())
        fWorker.join();
}

void TTimingSession::Pause() {
    const std::lock_guard guard(fLock);
    // Takes effect before the next batch; the one in hand is still measured and counted.
    fPauseAsked = true;
}

void TTimingSession::Resume() {
    {
        const std::lock_guard guard(fLock);
        fPauseAsked = false;
    }
    fWake.notify_all();
}

void TTimingSession::Stop() {
    fStopAsked = true;
    fWake.notify_all();
}

TTimingSession::TSnapshot TTimingSession::Snapshot() const {
    const std::lock_guard guard(fLock);
    return fSnapshot;
}

void TTimingSession::Work(TTargetKind target) {
    const int core = PinThisThreadToOneCore();
    std::unique_ptr<ITimingTarget> subject;
    double nsPerTick = 1;
    try {
        nsPerTick = NanosecondsPerTick();
        subject = MakeTarget(target, fSettings.seed);
    } catch (const std::exception& error) {
        const std::lock_guard guard(fLock);
        fSnapshot.error = error.what();
        // A failed setup also counts as finished, with the error set and the report left null.
        fSnapshot.finished = true;
        return;
    }
    // The decryptions are counted by the call observer, not recorded one by one.
    const platform::TCallCountScope counted;
    const bool dudect = MethodOf(target) == TMethod::mDudect;
    std::unique_ptr<TDudectRun> dudectRun;
    std::unique_ptr<TMarvinRun> marvinRun;
    if (dudect)
        dudectRun = std::make_unique<TDudectRun>(*subject, fSettings);
    else
        marvinRun = std::make_unique<TMarvinRun>(*subject, fSettings);
    {
        const std::lock_guard guard(fLock);
        fSnapshot.core = core;
        // Tuples times classes gives single timings: 1,000 tuples of 3 classes make a total of
        // 3,000.
        if (!dudect)
            fSnapshot.total = marvinRun->TotalTuples() * subject->ClassNames().size();
    }
    for (;;) {
        {
            std::unique_lock guard(fLock);
            fSnapshot.paused = fPauseAsked && !fStopAsked;
            // Waiting releases the lock, so Snapshot and Resume can still get in during a pause.
            fWake.wait(guard, [this] { return !fPauseAsked || fStopAsked; });
            fSnapshot.paused = false;
        }
        if (fStopAsked)
            break;
        // The batch runs without the lock, so a poll need not wait for it to end.
        const bool more = dudect ? dudectRun->Step() : marvinRun->Step();
        const std::lock_guard guard(fLock);
        fSnapshot.measured = dudect ? dudectRun->Measured() : marvinRun->Measured();
        if (dudect)
            fSnapshot.history = dudectRun->History();
        if (!more)
            break;
    }
    auto report = std::make_shared<TTimingReport>(dudect ? DudectReport(*dudectRun, nsPerTick)
                                                         : MarvinReport(*marvinRun, nsPerTick));
    report->core = core;
    const std::lock_guard guard(fLock);
    // A stop asked for once everything was measured does not count: 500 of 500 is a full run, 400
    // of 500 a stopped one.
    fSnapshot.stopped = fStopAsked && fSnapshot.measured < fSnapshot.total;
    fSnapshot.finished = true;
    fSnapshot.report = std::move(report);
}

} // namespace timing
