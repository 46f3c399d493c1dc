// The program's entry: the application object, the main window and its message loop. On Linux a
// SIGTERM (or SIGINT) closes the window as the user would, so the window's shut-down still runs.
// Without a display to show the window on, the program says so in one line and ends with status 1.
// An X server that no longer answers never keeps the program from ending: a stop that finds it so
// ends the event loop without closing the windows, and once the window's own shut-down has run
// the program ends within a second whatever Qt still waits for.
#include "app/CommandLine.h"
#include "app/ExitWatchdog.h"
#include "app/Headless.h"
#include "app/OrmalinDemoUnit1.h"
#include "app/SourceSamples.h"
#include "app/StopSignals.h"
#include "app/inspector/Window.h"
#include "app/inspector/calls/CallLog.h"
#include "assess/SampleStore.h"
#include "entropy/EntropyWell.h"
#include "platform/gui/Application.h"
#include "platform/gui/Fonts.h"
#include "platform/wincrypt.h"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include "platform/registry_seed.h"
#endif

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

bool gStopRequested = false;
// The X server did not answer when the stop came: no window is closed or taken down before the
// program's own shut-down has run, since Qt would wait for the server at every step.
bool gDisplayGone = false;

} // namespace

int main(int argc, char* argv[]) {
#ifdef _WIN32
    // Lines end in LF on both systems, as scripts reading the JSON lines expect.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const TCommandLine line = ParseCommandLine(argc, argv);
    if (line.action == TCommandLine::TAction::OracleLab)
        return RunOracleLab(line);
    if (line.action == TCommandLine::TAction::Assess)
        return RunAssess(line);
    if (line.action == TCommandLine::TAction::TestBytes)
        return RunTestBytes(line);
    if (line.action == TCommandLine::TAction::TimingLab)
        return RunTimingLab(line);
    if (line.action != TCommandLine::TAction::Run) {
        std::fputs(line.text.c_str(), line.exitStatus == 0 ? stdout : stderr);
        return line.exitStatus;
    }
    if (const std::string problem = DisplayProblem(line.platform, line.display); !problem.empty()) {
        std::fprintf(stderr, "ormalin-demo: %s\n", problem.c_str());
        return 1;
    }
    // The font set-up and the window's first key pair are begun on workers now, so that they are
    // done while Qt and the window are set up rather than after them; the fonts first, since the
    // window waits for them soonest.
    BeginFontSetUp();
#ifndef _WIN32
    // The system's provider makes its pairs when asked; the stand-in can start early.
    CryptPrestartKeyGeneration();
#endif
    CatchStopSignals();
    // Made before the QApplication, so that it also bounds the closing of the display connection.
    TExitWatchdog watchdog(std::chrono::seconds(1));
    int status = 0;
    // Qt reads only its own options; the program's were read above.
    std::vector<char*> qtArguments = line.qtArguments;
    int qtCount = static_cast<int>(qtArguments.size()) - 1;
    QApplication app(qtCount, qtArguments.data());
    QApplication::setApplicationName(QStringLiteral("ormalin-demo"));
    // No display name: Qt would add it to every other window's title ("Ormalin Inspector -
    // Ormalin Demo"); each window carries its own full title.
    QApplication::setDesktopFileName(QStringLiteral("ormalin-demo"));
    Application().Initialize();
    Application().MainFormOnTaskBar = true;
    Application().Title = "Ormalin Demo";

    DeliverStopSignals(&app, [] {
        gStopRequested = true;
        gDisplayGone = !DisplayAnswers(std::chrono::milliseconds(500));
        // Closing every window also ends an error box still open from start-up. Without an
        // answering server every event loop just ends (quit would close the windows too).
        if (gDisplayGone) {
            QCoreApplication::exit(0);
            return;
        }
        QApplication::closeAllWindows();
        QApplication::quit();
    });

    // The log outlives the window, whose mouse thread may report calls until it is gone. It
    // records from before the window is made, so that the Inspector, opened whenever, shows the
    // whole session.
    TCallLog calls;
    calls.SetRecording(true);
    if (!line.callsLog.empty()) {
        if (const QString problem = calls.WriteTo(QString::fromLocal8Bit(line.callsLog));
            !problem.isEmpty()) {
            std::fprintf(stderr, "ormalin-demo: cannot write the calls log %s: %s\n",
                         line.callsLog.c_str(), problem.toLocal8Bit().constData());
            return 1;
        }
    }
    // Every sample the pool's sources deliver, kept for their measurement; it outlives the window,
    // whose key generator feeds it.
    TSampleStore samples(kSampleSourceCount);
    TForm1 form;
    const TInspectedWindow inspected = ConnectSampleStore(form, samples);
    // Once FormDestroy has freed the key, the provider, the key generator with its mouse thread
    // and ISAAC, what is left is Qt taking the window down.
    QObject::connect(&form, &TForm1::FormDestroyDone,
                     [&watchdog, &status] { watchdog.Arm(status); });
    // A stop that came while a start-up error box was open ended only that box's loop.
    if (gStopRequested)
        return 0;
    auto inspector = std::make_unique<TInspectorWindow>(inspected, calls);
    form.show();
    if (line.inspect)
        inspector->Toggle();
        // A damaged hive that the provider's seed upkeep set aside while the window was made is
        // told once, with the names of the kept file and of the fresh one.
#ifndef _WIN32
    if (const auto notice = TakeRegistryNotice())
        ShowMessage(*notice);
#endif
    status = app.exec();
    // The Inspector goes before the form, whose shut-down is ours; with a server that no longer
    // answers, the Inspector's window (which waits for it) is left to the end of the process.
    if (gDisplayGone && inspector->testAttribute(Qt::WA_WState_Created))
        (void)inspector.release();
    return status;
}
