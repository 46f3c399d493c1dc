// The Calls page: every CryptoAPI call and registry read the program makes, one row each, grouped
// under the command that made them; the selected call's buffers as a hex dump; a filter, pause,
// Clear, Copy and Save; and the count and rate of cursor reads, which are too many to list.
#pragma once

class QWidget;
class TPageContext;

// Builds the page; the Inspector's tab widget takes ownership.
QWidget* CreateCallsPage(TPageContext& context);
