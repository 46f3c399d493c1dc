#include "app/inspector/CallLog.h"

#include "app/inspector/CallText.h"
#include "platform/rtl.h"

#include <QFile>

#include <algorithm>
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
    }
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
        }
        fPending.push_back(std::move(copy));
        if (!fDeliveryPosted) {
            fDeliveryPosted = true;
            QMetaObject::invokeMethod(this, &TCallLog::Deliver, Qt::QueuedConnection);
        }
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

void TCallLog::Deliver() {
    std::deque<platform::TCallRecord> batch;
    std::uint64_t lost = 0;
    {
        const std::lock_guard lock(fPendingLock);
        batch.swap(fPending);
        lost = fPendingDropped;
        fPendingDropped = 0;
        fDeliveryPosted = false;
    }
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
