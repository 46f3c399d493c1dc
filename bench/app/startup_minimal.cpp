// The peer of the start-up benchmark: the least a Qt Widgets program does to show a window of
// the same size with a line of text in it (so that it sets up its fonts too), then out, printing
// the moment the window was up.
#include "bench/app/WindowUp.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Ormalin Demo"));
    window.resize(519, 254);
    window.show();
    ReportWhenShown(window);
    return 0;
}
