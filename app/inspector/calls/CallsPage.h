// The Calls page: every CryptoAPI call and registry read the program makes, one row each, grouped
// under the command that made them; the selected call's buffers as a hex dump; a filter, pause,
// Clear, Copy and Save; and the count and rate of cursor reads, which are too many to list.
#pragma once

#include <QString>

#include <cstddef>

class QWidget;
class TPageContext;

// The page's first line: how many of the program's calls are kept and how many failed, with the
// last failure ("CryptDecrypt with NTE_BAD_DATA"; empty when none failed).
QString CallsVerdictText(std::size_t kept, std::size_t failed, const QString& lastFailure);

// The filter's count line: "1 of 13 shown", the calls it lets through of those kept.
QString CallsShownText(std::size_t shown, std::size_t kept);

// Builds the page; the Inspector's tab widget takes ownership.
QWidget* CreateCallsPage(TPageContext& context);
