// The peer of the start-up benchmark: the least a Qt Widgets program does to show a window of
// the same size, then out, printing the moment the window was up.
#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(519, 254);
    window.show();
    while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The moment the window is up, on the clock the benchmark started the program by; what
    // follows (shutting down) is no part of start-up.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    return 0;
}
