// Shared end of both start-up programs: wait until the window is on screen, then print that
// moment on the monotonic clock, the clock the benchmark started the program by.
#pragma once

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>

inline void ReportWhenShown(QWidget& window) {
    while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // What follows (shutting down) is no part of start-up.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
}
