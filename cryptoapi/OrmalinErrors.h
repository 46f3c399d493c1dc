// Names and English descriptions of the CryptoAPI error codes, for the messages of the
// wrappers' exception. Codes the table does not know get the system's own message text.
#pragma once

#include <cstdint>
#include <string>

// The symbolic name of a CryptoAPI error code ("NTE_BAD_KEY" for 0x80090003). For a code outside
// the table: "System Error.  Code: <code>.\r\n<system text>", the code as a signed decimal and the
// system text without its trailing blanks, control characters and full stops (empty when the
// system knows no text for the code).
std::string CryptoErrorName(std::int32_t code);

// The description of a CryptoAPI error code ("Bad key." for 0x80090003); the same default text
// as CryptoErrorName for a code outside the table.
std::string CryptoErrorMessage(std::int32_t code);
