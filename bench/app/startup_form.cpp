// The program's start-up (application object, the window with its FormCreate) up to the first
// shown window, then out: the start-up benchmark times whole runs of this program.
#include "Application.h"
#include "OrmalinDemoUnit1.h"

#include <QApplication>
#include <QWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Application().Initialize();
    Application().MainFormOnTaskBar = true;
    TForm1 form;
    form.show();
    while (form.windowHandle() == nullptr || !form.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return 0;
}
