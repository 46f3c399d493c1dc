#include "app/inspector/calls/CallLog.h"

#include "app/inspector/calls/CallText.h"
#include "platform/rtl.h"

#include <QFile>

#include <algorithm>
#include <optional>
#include <utility>

TCallLog::TCallLog() = default;

TCallLog::~TCallLog() {
    platform::SetCallObserver(nullptr);
    const std::lock_guard lock(fFileLock);
    if (fFile)
        fFile->close();
}

const platform::TCallRecord& TCallLog::At(std::size_t row) const {
    Assert(row < fSize, "Call log row out of range", __FILE__, __LINE__);
    return fSlots[(fHead + row) % kCapacity];
}

platform::TCallRecord& TCallLog::Slot(std::size_t row) {
    return fSlots[(fHead + row) % kCapacity];
}

void TCallLog::Clear() {
    {
        const std::lock_guard lock(fPendingLock);
        fPending.clear();
        fPendingDropped = 0;
        // The ends stay, at the front: the commands still end, without these calls.
        for (TCommandEnd& end : fPendingEnds)
            end.at = 0;
    }
    fKeptSince = QDateTime::currentDateTime();
    fKeptSinceStart = false;
    fPausedSinceKept = fPaused;
    fSlots.clear();
    // A full ring's 10,000 slots go back to the heap, not only their buffers.
    fSlots.shrink_to_fit();
    fHead = 0;
    fSize = 0;
    fFirstNumber = 0;
    fDropped = 0;
    emit Cleared();
}

void TCallLog::SetRecording(bool recording) {
    if (recording == fRecording)
        return;
    fRecording = recording;
    if (recording && fKeptSince.isNull())
        fKeptSince = QDateTime::currentDateTime();
    else if (!recording)
        fPausedSinceKept = true;
    fQueueing.store(recording, std::memory_order_relaxed);
    Observe();
}

void TCallLog::Observe() {
    bool file = false;
    {
        const std::lock_guard lock(fFileLock);
        file = fFile != nullptr;
    }
    platform::SetCallObserver(fRecording || file ? this : nullptr);
}

QString TCallLog::WriteTo(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return file->errorString();
    {
        const std::lock_guard lock(fFileLock);
        fFile = std::move(file);
    }
    Observe();
    return {};
}

void TCallLog::SetPaused(bool paused) {
    if (paused == fPaused)
        return;
    // What was reported before the pause is still kept.
    if (paused)
        Deliver();
    fPaused = paused;
    if (paused)
        fPausedSinceKept = true;
}

void TCallLog::PostDelivery() {
    if (!fDeliveryPosted) {
        fDeliveryPosted = true;
        QMetaObject::invokeMethod(this, &TCallLog::Deliver, Qt::QueuedConnection);
    }
}

void TCallLog::OnCall(const platform::TCallRecord& record) noexcept {
    try {
        {
            const std::lock_guard lock(fFileLock);
            // Unbuffered: each line is the system's as soon as the call has returned.
            if (fFile)
                fFile->write(CallJson(record) + '\n');
        }
        if (!fQueueing.load(std::memory_order_relaxed))
            return;
        // Copied before the lock, so the caller's wait is the copy, not another thread's.
        platform::TCallRecord copy = record;
        const std::lock_guard lock(fPendingLock);
        // A user-interface thread that does not come back to its event loop must not let the
        // queue grow without bound: the ring would drop these anyway.
        if (fPending.size() == kCapacity) {
            fPending.pop_front();
            ++fPendingDropped;
            for (TCommandEnd& end : fPendingEnds)
                end.at -= end.at > 0 ? 1 : 0;
        }
        fPending.push_back(std::move(copy));
        PostDelivery();
    } catch (...) {
        // Out of memory: the call goes unlogged rather than failing the program's own call.
    }
}

void TCallLog::OnCursorRead(bool succeeded) noexcept {
    fCursorReads.fetch_add(1, std::memory_order_relaxed);
    if (!succeeded)
        fCursorFailures.fetch_add(1, std::memory_order_relaxed);
}

void TCallLog::OnCountedCall(const char* function, bool succeeded) noexcept {
    (void)function;
    fCounted.fetch_add(1, std::memory_order_relaxed);
    if (!succeeded)
        fCountedFailures.fetch_add(1, std::memory_order_relaxed);
}

void TCallLog::OnCommandEnded(const char* name) noexcept {
    try {
        const std::lock_guard lock(fPendingLock);
        fPendingEnds.push_back({fPending.size(), name});
        PostDelivery();
    } catch (...) {
        // Out of memory: the strip misses this command.
    }
}

void TCallLog::Deliver() {
    std::deque<platform::TCallRecord> batch;
    std::vector<TCommandEnd> ends;
    std::uint64_t lost = 0;
    {
        const std::lock_guard lock(fPendingLock);
        batch.swap(fPending);
        ends.swap(fPendingEnds);
        lost = fPendingDropped;
        fPendingDropped = 0;
        fDeliveryPosted = false;
    }
    // The runs of the commands that ended in this batch, told after the calls are in the ring.
    std::vector<TCommandRun> ended;
    std::size_t nextEnd = 0;
    const auto endRunsAt = [&](std::size_t at) {
        for (; nextEnd < ends.size() && ends[nextEnd].at <= at; ++nextEnd) {
            fRun.command = ends[nextEnd].name;
            ended.push_back(std::move(fRun));
            fRun = TCommandRun();
            fRunFailureTold = false;
        }
    };
    for (std::size_t i = 0; i < batch.size(); ++i) {
        endRunsAt(i);
        const platform::TCallRecord& record = batch[i];
        if (record.thread == platform::TCallThread::UserInterface && !record.command.empty()) {
            fRun.Add(record);
            fRunCommand = record.command;
        }
    }
    endRunsAt(batch.size());
    std::optional<TCommandRun> failing;
    if (fRun.firstFailure && !fRunFailureTold) {
        fRunFailureTold = true;
        failing = fRun;
        failing->command = fRunCommand;
    }
    if (fPaused)
        batch.clear();
    AddToRing(std::move(batch), lost);
    for (const TCommandRun& run : ended)
        emit CommandEnded(run);
    if (failing)
        emit CommandFailing(*failing);
}

void TCallLog::AddToRing(std::deque<platform::TCallRecord> batch, std::uint64_t lost) {
    fDropped += lost;
    if (batch.empty())
        return;
    if (fSlots.size() < kCapacity)
        fSlots.reserve(kCapacity);

    const std::size_t overflow =
        fSize + batch.size() > kCapacity ? fSize + batch.size() - kCapacity : 0;
    const std::size_t fromRing = std::min(overflow, fSize);
    if (fromRing > 0) {
        emit AboutToDrop(fromRing);
        fHead = (fHead + fromRing) % kCapacity;
        fSize -= fromRing;
        fDropped += fromRing;
        fFirstNumber += fromRing;
    }
    // A batch larger than the whole ring keeps only its newest records.
    const std::size_t fromBatch = overflow - fromRing;
    fDropped += fromBatch;

    const std::size_t count = batch.size() - fromBatch;
    for (std::size_t i = fromBatch; i < batch.size(); ++i) {
        if (fSlots.size() < kCapacity) {
            fSlots.push_back(std::move(batch[i]));
        } else {
            Slot(fSize) = std::move(batch[i]);
        }
        ++fSize;
        // The row that just left the newest kDataKept gives its buffers back.
        if (fSize > kDataKept) {
            platform::TCallRecord& old = Slot(fSize - kDataKept - 1);
            std::vector<std::uint8_t>().swap(old.dataIn.head);
            std::vector<std::uint8_t>().swap(old.dataOut.head);
        }
    }
    emit Appended(count);
}
