// The log of the Calls page: the platform's call observer, feeding a bounded ring of the last
// 10,000 call records. Calls may come from any thread; they reach the ring, and the signals, only
// through the event loop of the thread that owns the log (the user-interface thread).
#pragma once

#include <QObject>

#include <cstddef>
#include <cstdint>

namespace platform {
struct TCallRecord;
}

class TCallLog : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kCapacity = 10000;

    TCallLog();
    // Removes the observer first, so no thread reports into a log that is gone.
    ~TCallLog() override;

    // Rows kept, oldest first; at most kCapacity.
    std::size_t Size() const;
    const platform::TCallRecord& At(std::size_t row) const;
    // How many records fell off the front of the ring since the last Clear.
    std::uint64_t Dropped() const;
    void Clear();

    // Whether calls are observed. Off, the platform pays one atomic load a call.
    void SetRecording(bool recording);
    bool Recording() const;

signals:
    // Around the removal of the oldest rows [0, count) when the ring is full.
    void AboutToDrop(std::size_t count);
    void DroppedRows(std::size_t count);
    // Around the addition of count rows at the end.
    void AboutToAppend(std::size_t count);
    void Appended(std::size_t count);
    void Cleared();
};
