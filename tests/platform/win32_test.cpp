#include "platform/win32.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>

namespace {

// What FormatMessageA gives, or nothing.
std::string SystemText(DWORD code, DWORD size = 256) {
    std::string buffer(size, '\0');
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, buffer.data(), size, nullptr);
    return buffer.substr(0, n);
}

struct MessageCase {
    DWORD code;
    const char* text;
};

void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << "code " << c.code;
}

} // namespace

class SystemMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(SystemMessages, PlainAndHresultFormsGiveTheText) {
    const MessageCase& c = GetParam();
    const std::string expected = std::string(c.text) + "\r\n";
    EXPECT_EQ(SystemText(c.code), expected);
    EXPECT_EQ(SystemText(HRESULT_FROM_WIN32(c.code)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Win32, SystemMessages,
    testing::Values(
        MessageCase{ERROR_SUCCESS, "The operation succeeded."},
        MessageCase{ERROR_FILE_NOT_FOUND, "No file of that name could be found."},
        MessageCase{ERROR_ACCESS_DENIED, "Access was refused."},
        MessageCase{ERROR_INVALID_HANDLE, "The handle given is not valid."},
        MessageCase{ERROR_NOT_ENOUGH_MEMORY, "There is too little memory to finish the operation."},
        MessageCase{ERROR_INVALID_PARAMETER, "A parameter given to the call is not valid."},
        MessageCase{ERROR_INSUFFICIENT_BUFFER, "The buffer given is too small for the data."},
        MessageCase{ERROR_MORE_DATA, "There is more data than the buffer given can hold."}),
    [](const auto& row) { return std::to_string(row.param.code); });

TEST(Win32, UnknownCodesAndUnservedRequestsGiveNothing) {
    char buffer[256];
    for (DWORD code : {1u, 317u, 0x80090003u, 0x80070000u, 0x80070001u, 0xFFFFFFFFu}) {
        SetLastError(0);
        EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, buffer, sizeof buffer, nullptr),
                  0u)
            << std::hex << code;
        EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND) << std::hex << code;
    }
    // Too small for the text and its terminating zero.
    const std::string text = SystemText(ERROR_ACCESS_DENIED);
    EXPECT_EQ(SystemText(ERROR_ACCESS_DENIED, static_cast<DWORD>(text.size())), "");
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(SystemText(ERROR_ACCESS_DENIED, static_cast<DWORD>(text.size() + 1)), text);

    EXPECT_EQ(
        FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "text", 0, 0, buffer, sizeof buffer, nullptr),
        0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                             5, 0, buffer, sizeof buffer, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Win32, LastErrorBelongsToTheThread) {
    SetLastError(ERROR_MORE_DATA);
    DWORD seen = 1;
    std::thread other([&] {
        seen = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
    });
    other.join();
    EXPECT_EQ(seen, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
}
