// The peer of the start-up benchmark: the least a Qt Widgets program does to show a window of
// the same size, then out.
#include <QApplication>
#include <QWidget>
#include <QWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(519, 254);
    window.show();
    while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return 0;
}
