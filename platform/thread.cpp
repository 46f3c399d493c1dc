#include "platform/thread.h"

#include "platform/rtl.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform_detail {

struct TThreadControl {
    TThread* object = nullptr;
    std::atomic<bool> terminated{false};
    std::atomic<bool> freeOnTerminate{false};
    std::atomic<bool> started{false};
    // Guarded by the hand-over mutex, so that a main thread waiting for hand-overs also sees a
    // worker end.
    bool finished = false;
    std::exception_ptr fatal;

    std::mutex threadMutex;
    std::thread thread;

    ~TThreadControl() {
        // The last reference may go on the worker itself (a self-freeing thread nobody watches)
        // or elsewhere once the worker has let go of it, when it is about to return anyway.
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }
};

} // namespace platform_detail

using platform_detail::TThreadControl;

namespace {

struct TPendingCall {
    const std::function<void()>* method;
    bool done = false;
    std::exception_ptr error;
    std::condition_variable doneChanged;
};

struct TSyncState {
    std::mutex mutex;
    // Signalled when a hand-over is queued and when a worker ends: the main thread waits for
    // either in one place.
    std::condition_variable changed;
    std::deque<TPendingCall*> pending;
    std::shared_ptr<const std::function<void()>> wakeup;
};

TSyncState& Sync() {
    // Never destroyed: workers that outlive main() may still hand over or end.
    static TSyncState* state = new TSyncState;
    return *state;
}

// Dynamic initialisation runs before main(), on the thread that runs it.
const std::thread::id gMainThreadId = std::this_thread::get_id();

std::atomic<int> gRunningThreads{0};

// Runs the queued hand-overs with the mutex released, so that a hand-over may itself queue,
// wait or drain. Called on the main thread with lock held; returns with it held.
bool RunPending(std::unique_lock<std::mutex>& lock) {
    TSyncState& sync = Sync();
    bool ranAny = false;
    while (!sync.pending.empty()) {
        TPendingCall* call = sync.pending.front();
        sync.pending.pop_front();
        lock.unlock();
        std::exception_ptr error;
        try {
            (*call->method)();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        call->error = error;
        call->done = true;
        // Notified under the lock: the worker cannot return and destroy call before we let go.
        call->doneChanged.notify_one();
        ranAny = true;
    }
    return ranAny;
}

bool IsCurrentWorker(TThreadControl& control) {
    std::lock_guard<std::mutex> guard(control.threadMutex);
    return control.thread.joinable() && control.thread.get_id() == std::this_thread::get_id();
}

void WaitForControl(TThreadControl& control) {
    if (!control.started)
        return;
    if (IsCurrentWorker(control))
        throw Exception("A thread cannot wait for itself");
    TSyncState& sync = Sync();
    const bool onMain = IsMainThread();
    {
        std::unique_lock<std::mutex> lock(sync.mutex);
        while (!control.finished) {
            if (onMain && !sync.pending.empty()) {
                RunPending(lock);
                continue;
            }
            sync.changed.wait(lock);
        }
    }
    std::lock_guard<std::mutex> guard(control.threadMutex);
    if (control.thread.joinable())
        control.thread.join();
}

bool ControlFinished(TThreadControl& control) {
    if (!control.started)
        return true;
    std::lock_guard<std::mutex> lock(Sync().mutex);
    return control.finished;
}

std::exception_ptr ControlFatal(TThreadControl& control) {
    std::lock_guard<std::mutex> lock(Sync().mutex);
    return control.fatal;
}

} // namespace

// ---------------------------------------------------------------------------------------------

void TThreadHandle::Terminate() const {
    if (fControl)
        fControl->terminated = true;
}

bool TThreadHandle::Finished() const {
    return !fControl || ControlFinished(*fControl);
}

void TThreadHandle::WaitFor() const {
    if (fControl)
        WaitForControl(*fControl);
}

std::exception_ptr TThreadHandle::FatalException() const {
    return fControl ? ControlFatal(*fControl) : nullptr;
}

// ---------------------------------------------------------------------------------------------

TThread::TThread() : fControl(std::make_shared<TThreadControl>()) {
    fControl->object = this;
}

TThread::~TThread() {
    TThreadControl& control = *fControl;
    if (control.started && !IsCurrentWorker(control)) {
        Terminate();
        WaitForControl(control);
    }
    control.object = nullptr;
}

void TThread::Start() {
    // Once the worker runs, a self-freeing object may be deleted at any moment: from here on
    // only the local reference is used.
    std::shared_ptr<TThreadControl> control = fControl;
    if (control->started.exchange(true))
        return;
    ++gRunningThreads;
    std::lock_guard<std::mutex> guard(control->threadMutex);
    try {
        control->thread = std::thread(&TThread::Run, control);
    } catch (...) {
        --gRunningThreads;
        control->started = false;
        throw;
    }
}

void TThread::Terminate() {
    fControl->terminated = true;
}

bool TThread::Terminated() const {
    return fControl->terminated;
}

void TThread::SetFreeOnTerminate(bool value) {
    fControl->freeOnTerminate = value;
}

bool TThread::FreeOnTerminate() const {
    return fControl->freeOnTerminate;
}

void TThread::WaitFor() {
    WaitForControl(*fControl);
}

std::exception_ptr TThread::FatalException() const {
    return ControlFatal(*fControl);
}

void TThread::Run(std::shared_ptr<TThreadControl> control) {
    {
        std::shared_ptr<TThreadControl> own = std::move(control);
        TThread* self = own->object;
        std::exception_ptr fatal;
        try {
            self->Execute();
        } catch (...) {
            fatal = std::current_exception();
        }
        if (own->freeOnTerminate) {
            try {
                delete self;
            } catch (...) {
                // A destructor that raises must not take the process down from a worker.
            }
        }
        TSyncState& sync = Sync();
        {
            std::lock_guard<std::mutex> lock(sync.mutex);
            own->fatal = fatal;
            own->finished = true;
        }
        sync.changed.notify_all();
    }
    --gRunningThreads;
}

void TThread::Synchronize(const std::function<void()>& method) {
    if (IsMainThread()) {
        method();
        return;
    }
    TSyncState& sync = Sync();
    TPendingCall call{&method, false, nullptr, {}};
    std::shared_ptr<const std::function<void()>> wakeup;
    {
        std::lock_guard<std::mutex> lock(sync.mutex);
        sync.pending.push_back(&call);
        wakeup = sync.wakeup;
    }
    sync.changed.notify_all();
    if (wakeup && *wakeup)
        (*wakeup)();
    std::unique_lock<std::mutex> lock(sync.mutex);
    call.doneChanged.wait(lock, [&call] { return call.done; });
    if (call.error)
        std::rethrow_exception(call.error);
}

bool CheckSynchronize(int timeoutMs) {
    if (!IsMainThread())
        return false;
    TSyncState& sync = Sync();
    std::unique_lock<std::mutex> lock(sync.mutex);
    if (sync.pending.empty() && timeoutMs > 0)
        sync.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&sync] { return !sync.pending.empty(); });
    return RunPending(lock);
}

void SetMainThreadWakeup(std::function<void()> wakeup) {
    auto shared =
        wakeup ? std::make_shared<const std::function<void()>>(std::move(wakeup)) : nullptr;
    std::lock_guard<std::mutex> lock(Sync().mutex);
    Sync().wakeup = std::move(shared);
}

bool IsMainThread() {
    return std::this_thread::get_id() == gMainThreadId;
}

int RunningThreadCount() {
    return gRunningThreads;
}
