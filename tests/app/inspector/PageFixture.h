// One real main window and its Inspector (the shared fixture), shown on the page under test, for
// the page tests: finding the page's widgets by name, setting the main window's boxes and letting
// the page catch up, and reading what a hex dump highlights.
#pragma once

#include "app/inspector/parts/HexDump.h"
#include "platform/gui/AnsiText.h"
#include "tests/app/inspector/Fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class InspectorPage : public testsupport::InspectorFixture {
protected:
    // Opens the window with the hive the test names (a file in tests/data/hives), or the
    // default one, and shows the Inspector on the page.
    void Open(const char* page, const char* hive = nullptr) {
        if (hive != nullptr)
            testsupport::UseHive(hive);
        OpenWithInspector(true);
        inspector->ShowPage(page);
        Settle();
    }

    // The pages catch up with edits after the event loop's current turn.
    static void Settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    template <class T> T& Page(const char* name) {
        T* widget = inspector->findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr)
            throw std::runtime_error(std::string("no widget ") + name);
        return *widget;
    }
    void SetBox(const char* name, std::string_view text) {
        SetText(Main<QPlainTextEdit>(name), text);
        Settle();
    }
    void Click(const char* name) {
        ClickMain(name);
        Settle();
    }
    std::string Label(const char* name) { return Page<QLabel>(name).text().toStdString(); }
    std::string View(const char* name) {
        return Page<QPlainTextEdit>(name).toPlainText().toStdString();
    }
    std::string Line(const char* name) { return Page<QLineEdit>(name).text().toStdString(); }
    // The text a hex dump view highlights or marks, one string a selection.
    std::vector<std::string> Highlighted(const char* view) {
        std::vector<std::string> parts;
        for (const auto& s : Page<QPlainTextEdit>(view).extraSelections())
            parts.push_back(s.cursor.selectedText().toStdString());
        return parts;
    }
    // Clicks the hex cell of a byte in a hex dump view, as a user picks it.
    void ClickByte(const char* view, std::size_t offset) {
        auto& dump = Page<QPlainTextEdit>(view);
        QTextCursor at(dump.document());
        at.setPosition(inspector::HexDumpCells(offset).hex);
        const QRect cell = dump.cursorRect(at);
        const QPoint point(cell.left() + dump.fontMetrics().horizontalAdvance(u'0') / 4,
                           cell.center().y());
        QTest::mouseClick(dump.viewport(), Qt::LeftButton, {}, point);
        Settle();
    }
};
