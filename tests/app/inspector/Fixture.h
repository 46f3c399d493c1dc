// One real TForm1 and its Inspector on the offscreen platform, on the shared window fixture (the
// two boxes replaced by recorders). InspectorTest reads the seed from a fixture hive; tests that
// need their own cursor install it before Open(), since the window's start-up starts the mouse
// thread.
#pragma once

#include "app/SourceSamples.h"
#include "app/inspector/PageContext.h"
#include "app/inspector/Window.h"
#include "app/inspector/calls/CallLog.h"
#include "assess/SampleStore.h"
#include "entropy/EntropyWell.h"
#include "tests/support/WindowFixture.h"

#include <QTabWidget>

#include <memory>

namespace testsupport {

// The main window and its Inspector, and the log the Inspector shows.
class InspectorFixture : public WindowFixture {
protected:
    void CloseWindows() override {
        inspector.reset();
        WindowFixture::CloseWindows();
        calls.reset();
        sampleStore.reset();
    }

    // Makes the window and its Inspector; the Inspector shown when asked.
    void OpenWithInspector(bool showInspector) {
        calls = std::make_unique<TCallLog>();
        // As the program does: recording from before the window is made.
        calls->SetRecording(true);
        // As main does: the store outlives the window that feeds it.
        sampleStore = std::make_unique<TSampleStore>(kSampleSourceCount);
        OpenForm();
        inspector =
            std::make_unique<TInspectorWindow>(ConnectSampleStore(*form, *sampleStore), *calls);
        if (showInspector) {
            inspector->Toggle();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector.get()));
        }
    }

    // A widget of the Inspector's, else a control of the main window's, by its object name.
    template <class T> T* FindAnywhere(const char* name) {
        T* widget = inspector->findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr)
            widget = form->findChild<T*>(QString::fromLatin1(name));
        return widget;
    }

    std::unique_ptr<TCallLog> calls;
    std::unique_ptr<TSampleStore> sampleStore;
    std::unique_ptr<TInspectorWindow> inspector;
};

class InspectorTest : public InspectorFixture {
protected:
    void SetUp() override {
        InspectorFixture::SetUp();
        UseHive("packing_utf8.reg");
    }

    void Open(bool showInspector = true) { OpenWithInspector(showInspector); }

    template <class T> T& Find(const char* name) {
        T* widget = FindAnywhere<T>(name);
        EXPECT_NE(widget, nullptr) << name;
        return *widget;
    }
    // Lets the pages catch up: queued call records delivered, one tick of the live pages.
    void Settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        emit inspector->Context().Tick();
    }
};

} // namespace testsupport
