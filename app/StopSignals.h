// SIGTERM and SIGINT as events of the event loop: the handler only writes a byte to a socket
// pair, and a notifier on the other end calls the program back from the loop, where it may close
// windows. Caught from before the QApplication exists, so a stop during start-up is not lost.
#pragma once

#include <functional>

class QObject;

// Catches SIGTERM and SIGINT from now on. Without a socket pair the signals keep their defaults.
void CatchStopSignals();

// Once the application object exists: calls onStop from the event loop for every stop signal
// caught, the ones that came before this call included. The notifier belongs to owner.
void DeliverStopSignals(QObject* owner, std::function<void()> onStop);
