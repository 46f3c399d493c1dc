// The program's start-up (application object, the window with its FormCreate) up to the first
// shown window, then out. It prints the moment the window was up, so that the benchmark times
// start-up alone.
#include "Application.h"
#include "OrmalinDemoUnit1.h"

#include <QApplication>

#include <QWindow>

#include <cstdio>
#include <ctime>
#include <string>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Application().Initialize();
    // A start-up failure (say, no seed in the hive yet) is reported, not left waiting for a click.
    Application().SetErrorBox([](const std::string&, const std::string& text) {
        std::fprintf(stderr, "error box: %s\n", text.c_str());
    });
    Application().MainFormOnTaskBar = true;
    TForm1 form;
    form.show();
    while (form.windowHandle() == nullptr || !form.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The moment the window is up, on the clock the benchmark started the program by; what
    // follows (shutting down) is no part of start-up.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    return 0;
}
