#include "app/inspector/CallLog.h"

#include "platform/rtl.h"

TCallLog::TCallLog() = default;

TCallLog::~TCallLog() {
    SetRecording(false);
}

std::size_t TCallLog::Size() const {
    return 0;
}

const platform::TCallRecord& TCallLog::At(std::size_t row) const {
    (void)row;
    throw Exception("The call log is empty");
}

std::uint64_t TCallLog::Dropped() const {
    return 0;
}

void TCallLog::Clear() {
    emit Cleared();
}

void TCallLog::SetRecording(bool recording) {
    (void)recording;
}

bool TCallLog::Recording() const {
    return false;
}
