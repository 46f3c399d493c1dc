// Qt's own options on the program's command line: Qt takes them, wherever they stand and with
// their values, before the program reads its own; the program refuses none of them and reads
// none of their values as its own.
#include "tests/support/Program.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testsupport::TProgramRun;

TEST(QtOptions, EveryOneQtDocumentsIsTakenWithItsValueWhereverItStands) {
    // Each before and after the program's own option, with a value that looks like an option.
    const QStringList options[] = {
        {"-platform", "offscreen"},
        {"--platform", "offscreen"},
        {"-platformpluginpath", "/nowhere"},
        {"-platformtheme", "--help"},
        {"-plugin", "none"},
        {"-display", ":1"},
        {"-geometry", "600x300+10+10"},
        {"-qwindowgeometry", "600x300"},
        {"-qwindowicon", "icon.svg"},
        {"-qwindowtitle", "--inspect"},
        {"-reverse"},
        {"--reverse"},
        {"-session", "abc"},
        {"-style", "Fusion"},
        {"-style=Fusion"},
        {"--style=Fusion"},
        {"-stylesheet", "look.qss"},
        {"-stylesheet=look.qss"},
        {"-widgetcount"},
        {"-qmljsdebugger=port:3768,block"},
    };
    for (const QStringList& option : options) {
        for (const bool first : {true, false}) {
            const QStringList arguments =
                first ? option + QStringList{"--version"} : QStringList{"--version"} + option;
            SCOPED_TRACE(arguments.join(u' ').toStdString());
            const TProgramRun run = testsupport::RunWithoutDisplay(arguments);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out.rfind("ormalin-demo ", 0), 0u) << run.out;
        }
    }
}

TEST(QtOptions, WithoutTheirValueOrInAnotherFormTheyAreRefused) {
    const struct {
        QStringList arguments;
        int status;
        std::string said;
    } cases[] = {
        {{"-platform"}, 1, "ormalin-demo: -platform needs a value (it is Qt's option)\n"},
        {{"--version", "-style"}, 1, "ormalin-demo: -style needs a value (it is Qt's option)\n"},
        // Forms Qt does not read are no options of Qt's, nor of the program's.
        {{"--platform=offscreen"}, 2, "ormalin-demo: unknown argument '--platform=offscreen'\n"},
        {{"-qmljsdebugger"}, 2, "ormalin-demo: unknown argument '-qmljsdebugger'\n"},
        {{"-reverse=1"}, 2, "ormalin-demo: unknown argument '-reverse=1'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const TProgramRun run = testsupport::RunWithoutDisplay(c.arguments);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_EQ(run.err.substr(0, c.said.size()), c.said);
    }
}

// Qt gets them: without any display in the environment the window shows on the platform that
// -platform names, and what Qt says of a style, a style sheet, a plugin and the widget count
// shows that it read each option with its value.
#ifndef _WIN32
// Qt's offscreen platform and X's -display are Linux's; on Windows Qt's warnings go to the
// debugger, not to standard error.
TEST(QtOptions, QtActsOnThem) {
    QTemporaryDir state;
    QFile sheet(state.filePath(QStringLiteral("broken.qss")));
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    sheet.write("{{{ not a style sheet");
    sheet.close();
    const struct {
        QStringList arguments;
        const char* said; // what Qt says, or "" for nothing to look for
    } cases[] = {
        {{}, ""},
        {{"-style", "NoSuchStyle"}, "invalid style override 'NoSuchStyle'"},
        {{"--inspect", "-style=NoSuchStyle"}, "invalid style override 'NoSuchStyle'"},
        {{"-stylesheet", sheet.fileName()}, "Could not parse application stylesheet"},
        // Qt's own words before the plugin's name: it looked for the plugin and found none.
        {{"-plugin", "NoSuchPlugin"}, "No such plugin for "},
        {{"-widgetcount"}, "Widgets left: "},
    };
    for (const auto& c : cases) {
        const QStringList arguments = QStringList{"-platform", "offscreen"} + c.arguments;
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const TProgramRun run =
            testsupport::RunThenStop(testsupport::WithoutDisplay(state.path()), arguments);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

TEST(QtOptions, DisplayNamesTheXServerInsteadOfTheEnvironment) {
    const TProgramRun run = testsupport::RunWithoutDisplay({"-display", ":987"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "ormalin-demo: cannot open the X display \":987\": name a running X server "
                       "with -display\n");
}

#endif

} // namespace
