// The Entropy page: the entropy pool's true state, live, and what each source delivered.
#pragma once

class QWidget;
class TInspectorContext;

// Builds the page; the Inspector's tab widget takes ownership.
QWidget* CreateEntropyPage(TInspectorContext& context);
