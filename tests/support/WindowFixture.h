// The one base of every test that opens the real main window on the offscreen platform: the
// error and message boxes replaced by recorders, the seed read from a fixture hive when a test
// names one (on Windows the fixture's key in the system's registry), and the window's controls
// found by their object names. The Inspector's fixtures derive from it.
#pragma once

#include "app/OrmalinDemoUnit1.h"
#include "platform/gui/AnsiText.h"
#include "platform/gui/Application.h"
#include "tests/support/Vectors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

#ifdef _WIN32
// On Windows the window reads the system's registry: a fixture's RNG key takes the place of the
// system's (regedit imports the file) until the test ends, when the system's is put back.
inline constexpr char kRngKey[] = "SOFTWARE\\Microsoft\\Cryptography\\RNG";

inline std::optional<std::vector<BYTE>>& SavedSystemSeed() {
    static std::optional<std::vector<BYTE>> seed;
    return seed;
}

inline void UseHive(const std::string& name) {
    if (!SavedSystemSeed()) {
        std::vector<BYTE> seed(4096);
        DWORD size = static_cast<DWORD>(seed.size());
        const bool read = RegGetValueA(HKEY_LOCAL_MACHINE, kRngKey, "Seed", RRF_RT_ANY, nullptr,
                                       seed.data(), &size) == ERROR_SUCCESS;
        seed.resize(read ? size : 0);
        SavedSystemSeed() = seed;
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRngKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kRngKey);
    ASSERT_EQ(QProcess::execute(
                  QStringLiteral("regedit"),
                  {QStringLiteral("/S"), QString::fromStdString(DataPath("hives/" + name))}),
              0);
}

inline void RestoreSystemSeed() {
    if (!SavedSystemSeed())
        return;
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRngKey);
    const std::vector<BYTE>& seed = *SavedSystemSeed();
    if (!seed.empty())
        RegSetKeyValueA(HKEY_LOCAL_MACHINE, kRngKey, "Seed", REG_BINARY, seed.data(),
                        static_cast<DWORD>(seed.size()));
    SavedSystemSeed().reset();
}
#else
// The window reads the seed from this file of tests/data/hives from now on.
inline void UseHive(const std::string& name) {
    qputenv("ORMALIN_REGISTRY_HIVE", DataPath("hives/" + name).c_str());
}
#endif

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Application().SetErrorBox([this](const std::string& title, const std::string& text) {
            CheckTitle(title);
            errors.push_back(text);
        });
        Application().SetMessageBox([this](const std::string& title, const std::string& text) {
            CheckTitle(title);
            messages.push_back(text);
        });
    }
    void TearDown() override {
        CloseWindows();
        qunsetenv("ORMALIN_REGISTRY_HIVE");
#ifdef _WIN32
        RestoreSystemSeed();
#endif
        Application().SetErrorBox(nullptr);
        Application().SetMessageBox(nullptr);
    }
    // Frees the windows, the newest first; a fixture that adds windows frees them here.
    virtual void CloseWindows() {
        form.reset();
    }

    // Makes the main window and shows it.
    TForm1& OpenForm() {
        form = std::make_unique<TForm1>();
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return *form;
    }

    template <class T> T& Main(const char* name) {
        T* control = form->findChild<T*>(QString::fromLatin1(name));
        if (control == nullptr)
            throw std::runtime_error(std::string("no control ") + name);
        return *control;
    }
    void ClickMain(const char* name) {
        QTest::mouseClick(&Main<QAbstractButton>(name), Qt::LeftButton);
    }
    // The text of a text box or line of the main window, as the window's commands read it.
    std::string MainText(const char* name) {
        if (auto* memo = form->findChild<QPlainTextEdit*>(QString::fromLatin1(name)))
            return GetText(*memo);
        return GetText(Main<QLineEdit>(name));
    }

    // When not empty, every box must carry this title.
    std::string expectedTitle;
    std::unique_ptr<TForm1> form;
    std::vector<std::string> errors;
    std::vector<std::string> messages;

private:
    void CheckTitle(const std::string& title) const {
        if (!expectedTitle.empty()) {
            EXPECT_EQ(title, expectedTitle);
        }
    }
};

} // namespace testsupport
