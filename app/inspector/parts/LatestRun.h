// A page's long work off the user-interface thread, with one lifetime for every page: each run
// goes to a worker of its own pool, its result comes back to the user-interface thread through
// the event loop, only the newest run's result is delivered once a newer one is asked for, and
// the destructor cancels what runs and waits for it, so that no worker outlives the page.
#pragma once

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace inspector {

// What a newer run does to one still going.
enum class TOverlap {
    // The older run's cancel flag is raised and its result thrown away, should it still come:
    // for work whose newer run covers all the older one would have shown (an assessment of the
    // newer samples). The newer run starts at once.
    Cancel,
    // The older run goes on and delivers; the newer starts once it has, and of the runs asked for
    // meanwhile only the newest: for work that carries the result before it forward (tests that
    // keep their state from run to run), so that no work queues up and none is wasted.
    Queue,
};

// Lives on the user-interface thread, as a member of the page whose work it runs.
template <class Result> class TLatestRun {
public:
    // One run, on a worker; cancel is raised when the run is dropped or the page goes.
    using TWork = std::function<Result(const std::atomic<bool>& cancel)>;
    // Asked on the user-interface thread when the run can start, so that it takes the page's
    // state as it is then; an empty work means there is nothing to do.
    using TPrepare = std::function<TWork()>;
    // On the user-interface thread, with the result of a run that was not dropped.
    using TDone = std::function<void(Result& result)>;

    TLatestRun(TOverlap overlap, TDone done) : fOverlap(overlap), fDone(std::move(done)) {
        // A cancelled run needs a moment to see its flag; the newer one need not wait for it.
        fPool.setMaxThreadCount(overlap == TOverlap::Cancel ? 2 : 1);
    }
    TLatestRun(const TLatestRun&) = delete;
    TLatestRun& operator=(const TLatestRun&) = delete;
    // Raises the running work's cancel flag and waits for the workers: they post to this object.
    // A result posted but not yet delivered goes with it.
    ~TLatestRun() {
        if (fCancel)
            fCancel->store(true);
        fPool.waitForDone();
    }

    void Start(TPrepare prepare) {
        if (fRunning && fOverlap == TOverlap::Queue) {
            if (fWaiting)
                ++fDropped;
            fWaiting = std::move(prepare);
            return;
        }
        if (fRunning) {
            fCancel->store(true);
            ++fDropped;
        }
        fWaiting = {};
        Launch(prepare());
    }

    // A run started and not yet delivered (or dropped for a newer one, in Cancel's case).
    bool Running() const { return fRunning; }
    // Runs dropped so far: cancelled, or asked for and replaced by a newer one before they began.
    std::uint64_t Dropped() const { return fDropped; }

private:
    void Launch(TWork work) {
        // A new generation even for no work, so that a cancelled run's result is never taken.
        ++fGeneration;
        fRunning = static_cast<bool>(work);
        if (!work)
            return;
        fCancel = std::make_shared<std::atomic<bool>>(false);
        fPool.start([this, work = std::move(work), cancel = fCancel, generation = fGeneration] {
            auto result = std::make_shared<Result>(work(*cancel));
            QMetaObject::invokeMethod(
                &fReceiver, [this, generation, result] { Deliver(generation, *result); },
                Qt::QueuedConnection);
        });
    }

    void Deliver(std::uint64_t generation, Result& result) {
        if (generation != fGeneration)
            return; // a cancelled run's
        fRunning = false;
        fDone(result);
        if (fWaiting && !fRunning)
            Launch(std::exchange(fWaiting, {})());
    }

    const TOverlap fOverlap;
    const TDone fDone;
    // The object the results are posted to: it goes with the helper, and undelivered ones with it.
    QObject fReceiver;
    std::shared_ptr<std::atomic<bool>> fCancel;
    std::uint64_t fGeneration = 0;
    bool fRunning = false;
    TPrepare fWaiting;
    std::uint64_t fDropped = 0;
    QThreadPool fPool;
};

} // namespace inspector
