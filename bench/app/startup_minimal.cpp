// The peer of the start-up benchmark: the least a Qt Widgets program does to show a window of
// the same size, then out, printing the moment the window was up.
#include "bench/app/WindowUp.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(519, 254);
    window.show();
    ReportWhenShown(window);
    return 0;
}
