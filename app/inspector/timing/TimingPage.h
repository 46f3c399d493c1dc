// The Timing page: does an operation's time depend on its input? dudect's test on the key
// generator's AES-256 (and the lab's table-driven one, which leaks), Marvin's method on
// CryptDecrypt and the raw RSA operation under it, run live on a worker pinned to one core: the
// largest |t| against the measurements, each class's distribution and the intervals of its
// difference, a one-line verdict that says what was found, and the timings exported as CSV.
#pragma once

class QWidget;
class TPageContext;

QWidget* CreateTimingPage(TPageContext& context);
