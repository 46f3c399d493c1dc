// The basic types of the platform the program was written for, the calling thread's last error
// and the system's message texts for error codes, so that library code reads as it would there.
#pragma once

#ifdef _WIN32
// Windows itself has all of this.
#include <windows.h>
#else
#include <cstdarg>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using HRESULT = LONG;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;

// Some C libraries define these as macros of the same values; then theirs stand.
#ifndef TRUE
inline constexpr BOOL TRUE = 1;
#endif
#ifndef FALSE
inline constexpr BOOL FALSE = 0;
#endif

// 64-bit value with its halves, laid out as on the platform (low half first).
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

struct POINT {
    LONG x;
    LONG y;
};

// System error codes.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// The HRESULT form of a system error code (facility 7, failure bit set).
constexpr DWORD HRESULT_FROM_WIN32(DWORD code) {
    return code == 0 || (code & 0x80000000u) != 0 ? code : (code & 0xFFFFu) | 0x80070000u;
}

// The calling thread's last error: every failing platform call sets it, a successful call
// leaves it as it was. Each thread has its own, starting at ERROR_SUCCESS.
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// FormatMessageA flags. Only FORMAT_MESSAGE_FROM_SYSTEM is served, and inserts are never
// expanded, so FORMAT_MESSAGE_IGNORE_INSERTS must accompany it.
inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

// Writes the system's text for dwMessageId (a system error code or its HRESULT form), ending
// in CR LF and a terminating zero, into lpBuffer of nSize characters, and returns the number
// of characters written without the zero. lpSource must be null, dwLanguageId 0 (default) and
// Arguments null. Returns 0 and sets the last error when the code is unknown
// (ERROR_MR_MID_NOT_FOUND), the buffer too small (ERROR_INSUFFICIENT_BUFFER) or the request
// one this stand-in does not serve (ERROR_INVALID_PARAMETER).
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, std::va_list* Arguments);

#endif // _WIN32
