// The platform's thread class: a worker with an overridable body, a stop flag that the body
// polls, self-freeing when the body ends, and the synchronous hand-over of a call to the main
// thread. Also the main thread's side of that hand-over, which the event loop (or a test) drives.
//
// The contract the rest of the program relies on:
// - The main thread is the thread that initialised the program (the one running main()).
// - TThread::Synchronize(call) run on a worker queues the call for the main thread, wakes the
//   main thread through the function given to SetMainThreadWakeup, and blocks the worker until
//   the call has run there. On the main thread it runs the call directly. An exception raised by
//   the call reaches the caller of Synchronize.
// - Pending hand-overs run on the main thread when it calls CheckSynchronize and whenever it
//   waits for a worker (WaitFor, and the destructor of a thread that does not free itself). So a
//   worker blocked in a hand-over can always finish its pass, and stopping it never deadlocks.
// - A worker whose body raises keeps the exception (FatalException) and ends quietly; nothing
//   is shown and nothing else is stopped.
// - A thread is created suspended and starts with Start(). Set FreeOnTerminate before Start():
//   such a thread deletes its own object once the body has returned, on the worker, so from
//   Start() on its owner must not touch the object any more. It keeps a TThreadHandle instead,
//   which outlives the object and can still ask it to stop and wait for it.
// - A thread that does not free itself is stopped by its destructor (Terminate, then WaitFor).
//   The body of a derived class still runs at that point while the derived fields are already
//   gone, so a derived class whose body uses its own fields stops the worker in its own
//   destructor (Terminate(); WaitFor();) first.
// - Every worker runs at the normal scheduling priority.
#pragma once

#include <exception>
#include <functional>
#include <memory>

namespace platform_detail {
struct TThreadControl;
}

// A reference to a thread's shared state that stays valid after the thread object has been
// freed: the owner of a self-freeing thread stops and awaits it through this. A default
// handle refers to no thread; its operations then do nothing.
class TThreadHandle {
public:
    TThreadHandle() = default;

    // Sets the thread's stop flag.
    void Terminate() const;

    // True once the body has returned and, for a self-freeing thread, its object is gone.
    bool Finished() const;

    // Waits until Finished(). On the main thread pending hand-overs keep running meanwhile.
    // A thread that never started counts as finished. Waiting for oneself raises Exception.
    void WaitFor() const;

    // What the body raised, once Finished(); null when it returned normally.
    std::exception_ptr FatalException() const;

    explicit operator bool() const { return fControl != nullptr; }

private:
    friend class TThread;
    explicit TThreadHandle(std::shared_ptr<platform_detail::TThreadControl> control)
        : fControl(std::move(control)) {}

    std::shared_ptr<platform_detail::TThreadControl> fControl;
};

class TThread {
public:
    TThread();
    virtual ~TThread();

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the worker; a second call does nothing. After Start() a self-freeing thread's
    // object may be gone at any moment.
    void Start();

    // Sets the stop flag; the body sees it through Terminated() when it next looks.
    void Terminate();
    bool Terminated() const;

    // Whether the object deletes itself when its body ends. Set it before Start().
    void SetFreeOnTerminate(bool value);
    bool FreeOnTerminate() const;

    // Waits for the body to end, see TThreadHandle::WaitFor. Not for self-freeing threads,
    // whose owners wait through their handle.
    void WaitFor();

    std::exception_ptr FatalException() const;

    TThreadHandle Handle() const { return TThreadHandle(fControl); }

    // Runs method on the main thread and returns once it has run there; see the contract above.
    // Callable from any thread, also from threads that are not TThread objects.
    static void Synchronize(const std::function<void()>& method);

protected:
    // The worker's body. Returning ends the thread; so does raising, which is kept.
    virtual void Execute() = 0;

private:
    static void Run(std::shared_ptr<platform_detail::TThreadControl> control);

    std::shared_ptr<platform_detail::TThreadControl> fControl;
};

// Main thread: runs every pending hand-over. When none is pending it waits up to timeoutMs for
// one to arrive (0: does not wait). Returns whether any ran. Elsewhere it does nothing and
// returns false.
bool CheckSynchronize(int timeoutMs = 0);

// The function called whenever a hand-over is queued, on the queuing worker, so that the main
// thread's event loop wakes and calls CheckSynchronize. It must only wake, not run hand-overs
// itself. An empty function removes it.
void SetMainThreadWakeup(std::function<void()> wakeup);

// Whether the calling thread is the main thread.
bool IsMainThread();

// Workers started and not yet completely ended, the diagnostics' view of "no worker left".
int RunningThreadCount();
