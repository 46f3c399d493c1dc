// The log of the Calls page: the platform's call observer, feeding a bounded ring of the last
// 10,000 call records, from the program's launch on whether or not the Inspector is open. Calls
// may come from any thread; they reach the ring, and the signals, only through the event loop of
// the thread that owns the log (the user-interface thread), so that no widget is ever touched
// from the mouse thread. Each main-window command's run is also told whole once it has ended,
// for the Inspector's companion strip, paused or not. Beside the ring the log can write every
// record to a file as the call returns (--calls-log), one JSON line each.
#pragma once

#include "app/inspector/calls/CommandRun.h"
#include "platform/observer.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class TCallLog : public QObject, public platform::ICallObserver {
    Q_OBJECT

public:
    static constexpr std::size_t kCapacity = 10000;
    // The buffers of only the newest calls are kept; older rows keep everything else.
    static constexpr std::size_t kDataKept = 1000;

    TCallLog();
    // Removes the observer first, so no thread reports into a log that is gone.
    ~TCallLog() override;

    // Rows kept, oldest first; at most kCapacity.
    std::size_t Size() const { return fSize; }
    const platform::TCallRecord& At(std::size_t row) const;
    // Row numbers counted from the log's start (or last Clear): they stay with their record while
    // older ones fall off. Row r of At() is FirstNumber() + r.
    std::uint64_t FirstNumber() const { return fFirstNumber; }
    // Whether the buffers of this row are still kept (only the newest kDataKept rows' are).
    bool HasData(std::size_t row) const { return row + kDataKept >= fSize; }
    // How many records fell off the front of the ring since the last Clear.
    std::uint64_t Dropped() const { return fDropped; }
    void Clear();

    // Whether calls are observed. Off, the platform pays one atomic load a call. The program
    // turns it on before its window is made, so that the log holds the whole session.
    void SetRecording(bool recording);
    bool Recording() const { return fRecording; }
    // Paused, calls are still observed (the strip still hears what each command did) but not
    // kept.
    void SetPaused(bool paused);
    bool Paused() const { return fPaused; }
    // Since when the ring holds every call: the first time recording began, or the last Clear;
    // null before either. Whether that was the program's start (no Clear since), and whether
    // a pause left a gap since.
    const QDateTime& KeptSince() const { return fKeptSince; }
    bool KeptSinceStart() const { return fKeptSinceStart; }
    bool PausedSinceKept() const { return fPausedSinceKept; }

    // Writes every call record from now on to the file at path, one JSON line each (the fields of
    // the Calls page's Save), as each call returns, whether the page records or not; the file is
    // flushed and closed with the log. Returns "" or, when the file cannot be made, why not.
    QString WriteTo(const QString& path);

    // Cursor reads since the log was made, counted from any thread.
    std::uint64_t CursorReads() const { return fCursorReads.load(std::memory_order_relaxed); }
    std::uint64_t CursorReadFailures() const {
        return fCursorFailures.load(std::memory_order_relaxed);
    }

    // The calls only counted (the Inspector's own: the padding-oracle lab's queries and the
    // Padding page's looks at the held key), from any thread.
    std::uint64_t CountedCalls() const { return fCounted.load(std::memory_order_relaxed); }
    std::uint64_t CountedCallFailures() const {
        return fCountedFailures.load(std::memory_order_relaxed);
    }

    // Moves the records reported so far into the ring now rather than at the next turn of the
    // event loop. Owner's thread only.
    void Deliver();

    void OnCall(const platform::TCallRecord& record) noexcept override;
    void OnCursorRead(bool succeeded) noexcept override;
    void OnCountedCall(const char* function, bool succeeded) noexcept override;
    void OnCommandEnded(const char* name) noexcept override;

signals:
    // Before the oldest count rows are removed from the front when the ring is full.
    void AboutToDrop(std::size_t count);
    // After count rows were added at the end, in one delivery (the calls of one turn of the
    // event loop, normally one command).
    void Appended(std::size_t count);
    void Cleared();
    // A command of the user-interface thread ended, with what its calls did; after the
    // Appended of its calls.
    void CommandEnded(const TCommandRun& run);
    // A call of the command under way failed: its run so far, once a run, while the command
    // still runs (its error box open); CommandEnded follows when it ends.
    void CommandFailing(const TCommandRun& run);

private:
    platform::TCallRecord& Slot(std::size_t row);
    // Observes while the ring records or a file is written.
    void Observe();

    std::vector<platform::TCallRecord> fSlots;
    std::size_t fHead = 0;
    std::size_t fSize = 0;
    std::uint64_t fFirstNumber = 0;
    std::uint64_t fDropped = 0;
    bool fRecording = false;
    std::atomic<bool> fQueueing{false}; // fRecording, for the reporting threads
    bool fPaused = false;
    QDateTime fKeptSince;
    bool fKeptSinceStart = true;
    bool fPausedSinceKept = false;
    TCommandRun fRun;        // the calls of the user-interface thread's command under way
    std::string fRunCommand; // the command of its newest call
    bool fRunFailureTold = false;

    std::mutex fFileLock;
    std::unique_ptr<class QFile> fFile; // guarded by fFileLock once set

    struct TCommandEnd {
        std::size_t at; // how many of the pending records came before it
        const char* name;
    };
    void PostDelivery(); // with fPendingLock held
    void AddToRing(std::deque<platform::TCallRecord> batch, std::uint64_t lost);
    std::mutex fPendingLock;
    std::deque<platform::TCallRecord> fPending; // guarded by fPendingLock
    std::vector<TCommandEnd> fPendingEnds;      // guarded by fPendingLock
    std::uint64_t fPendingDropped = 0;          // guarded by fPendingLock
    bool fDeliveryPosted = false;               // guarded by fPendingLock

    std::atomic<std::uint64_t> fCursorReads{0};
    std::atomic<std::uint64_t> fCursorFailures{0};
    std::atomic<std::uint64_t> fCounted{0};
    std::atomic<std::uint64_t> fCountedFailures{0};
};
