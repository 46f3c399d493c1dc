// The Calls page: every CryptoAPI call and registry read the program makes, one row each.
#pragma once

class QWidget;
class TInspectorContext;

// Builds the page; the Inspector's tab widget takes ownership.
QWidget* CreateCallsPage(TInspectorContext& context);
