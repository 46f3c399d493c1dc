/*
 * Keeps one error code per thread and turns error codes into English text from a fixed table.
 * FormatMessageA checks the request first, then looks up the row, then checks the room, and writes
 * to the caller's buffer only once all three have passed. Each refusal goes through Fail, which
 * stores the reason where GetLastError reads it; success leaves the stored code alone.
 */
#include "platform/win32.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {

thread_local DWORD tLastError = ERROR_SUCCESS;

struct TMessageRow {
    DWORD code;
    std::string_view text;
};

// This program's own wording for the system errors its platform calls report.
static constexpr std::array kMessages{
    TMessageRow{ERROR_SUCCESS, "The operation succeeded."},
    TMessageRow{ERROR_FILE_NOT_FOUND, "No file of that name could be found."},
    TMessageRow{ERROR_ACCESS_DENIED, "Access was refused."},
    TMessageRow{ERROR_INVALID_HANDLE, "The handle given is not valid."},
    TMessageRow{ERROR_NOT_ENOUGH_MEMORY, "There is too little memory to finish the operation."},
    TMessageRow{ERROR_INVALID_PARAMETER, "A parameter given to the call is not valid."},
    TMessageRow{ERROR_INSUFFICIENT_BUFFER, "The buffer given is too small for the data."},
    TMessageRow{ERROR_MORE_DATA, "There is more data than the buffer given can hold."},
};

constexpr DWORD kLangNeutralDefault = 0x0400; // neutral language, default sublanguage
constexpr DWORD kLangEnglishUs = 0x0409;
constexpr DWORD kErrorResourceLangNotFound = 15100;

// FormatMessageA returns this FALSE as its DWORD result, so a failure reads as zero characters
// written.
BOOL Fail(DWORD code) {
    tLastError = code;
    return FALSE;
}

// 0x80070005 is looked up as 5, while 0x80070000 stays whole and matches no row. The pointer
// returned is into static storage, so it stays valid.
const TMessageRow* FindMessage(DWORD code) {
    // An HRESULT of facility 7 (other than 0x80070000 itself) stands for the system error in
    // its low word.
    if ((code & 0xFFFF0000u) == 0x80070000u && (code & 0xFFFFu) != 0)
        code &= 0xFFFFu;
    for (const TMessageRow& row : kMessages) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

} // namespace

DWORD GetLastError() {
    return tLastError;
}

void SetLastError(DWORD dwErrCode) {
    tLastError = dwErrCode;
}

DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, std::va_list* Arguments) {
    constexpr DWORD kServed =
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    // The width mask bits are accepted but change nothing: the text is never rewrapped.
    if ((dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (dwFlags & ~kServed) != 0 ||
        lpSource != nullptr || Arguments != nullptr || lpBuffer == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwLanguageId != 0 && dwLanguageId != kLangNeutralDefault && dwLanguageId != kLangEnglishUs)
        return Fail(kErrorResourceLangNotFound);
    const TMessageRow* row = FindMessage(dwMessageId);
    if (row == nullptr)
        return Fail(ERROR_MR_MID_NOT_FOUND);
    // System texts end with a line break, as the platform's message table stores them.
    const std::size_t length = row->text.size() + 2;
    // nSize must also cover the terminating zero: "Access was refused." has 19 characters, so
    // length is 21 and the buffer needs 22.
    if (length + 1 > nSize)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(lpBuffer, row->text.data(), row->text.size());
    // Three bytes take in the literal's own zero, which ends the string; the string_view text
    // brings none.
    std::memcpy(lpBuffer + row->text.size(), "\r\n", 3);
    return static_cast<DWORD>(length);
}
