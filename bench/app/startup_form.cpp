// The program's start-up (application object, the window with its FormCreate) up to the first
// shown window, then out. It prints the moment the window was up, so that the benchmark times
// start-up alone. With "inspector" it also makes the call log and the hidden Inspector as the
// program does; with "recording" as well, the log records from before the window is made.
#include "app/OrmalinDemoUnit1.h"
#include "app/SourceSamples.h"
#include "app/inspector/Window.h"
#include "app/inspector/calls/CallLog.h"
#include "assess/SampleStore.h"
#include "entropy/EntropyWell.h"
#include "platform/gui/Application.h"
#include "platform/gui/Fonts.h"
#include "platform/wincrypt.h"

#include "bench/app/WindowUp.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

int main(int argc, char* argv[]) {
    BeginFontSetUp();
    CryptPrestartKeyGeneration();
    QApplication app(argc, argv);
    Application().Initialize();
    // A start-up failure (say, no seed in the hive yet) is reported, not left waiting for a click.
    Application().SetErrorBox([](const std::string&, const std::string& text) {
        std::fprintf(stderr, "error box: %s\n", text.c_str());
    });
    Application().MainFormOnTaskBar = true;
    const bool inspector = argc > 1 && std::strcmp(argv[1], "inspector") == 0;
    const bool recording = argc > 2 && std::strcmp(argv[2], "recording") == 0;
    TCallLog calls;
    calls.SetRecording(recording);
    TSampleStore samples(kSampleSourceCount);
    TForm1 form;
    std::unique_ptr<TInspectorWindow> window;
    if (inspector)
        window = std::make_unique<TInspectorWindow>(ConnectSampleStore(form, samples), calls);
    form.show();
    ReportWhenShown(form);
    return 0;
}
