// The Inspector window as a user meets it: opened and hidden by its keys from either window,
// placed beside the main window, closed with it, and every widget named for assistive tools.

#include "tests/app/inspector/Fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class InspectorWindow : public testsupport::InspectorFixture {
protected:
    void SetUp() override {
        InspectorFixture::SetUp();
        OpenWithInspector(false);
    }
};

TEST_F(InspectorWindow, BothKeysShowAndHideItFromEitherWindow) {
    EXPECT_FALSE(inspector->isVisible());
    EXPECT_EQ(inspector->windowTitle(), QStringLiteral("Ormalin Inspector"));
    EXPECT_TRUE(inspector->isWindow());
    EXPECT_FALSE(inspector->testAttribute(Qt::WA_QuitOnClose));

    QTest::keyClick(form.get(), Qt::Key_F12);
    EXPECT_TRUE(inspector->isVisible());
    EXPECT_TRUE(inspector->Context().Shown());
    // The offscreen screen is too narrow to put it beside: it stays on the screen.
    EXPECT_TRUE(inspector->screen()->availableGeometry().contains(inspector->frameGeometry()));
    QTest::keyClick(inspector.get(), Qt::Key_F12);
    EXPECT_FALSE(inspector->isVisible());
    EXPECT_FALSE(inspector->Context().Shown());

    QTest::keyClick(form.get(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(inspector->isVisible());
    QTest::keyClick(inspector.get(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(inspector->isVisible());

    // Its own close button only hides it; the keys bring it back.
    inspector->Toggle();
    inspector->close();
    EXPECT_FALSE(inspector->isVisible());
    inspector->Toggle();
    EXPECT_TRUE(inspector->isVisible());
}

TEST(InspectorPlacement, BesideTheMainWindowOnTheScreen) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize frame(780, 540);
    struct {
        const char* what;
        QRect form;
        QPoint expected;
    } const cases[] = {
        {"room on the right", {0, 0, 527, 282}, {535, 0}},
        {"room only on the left", {1300, 100, 527, 282}, {1300 - 8 - 780, 100}},
        {"room on neither side", {500, 10, 900, 282}, {1920 - 780, 10}},
        {"main window low on the screen", {0, 900, 527, 282}, {535, 1080 - 540}},
        {"main window above the screen", {0, -50, 527, 282}, {535, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlaceBeside(c.form, frame, screen), c.expected);
        EXPECT_TRUE(screen.contains(QRect(PlaceBeside(c.form, frame, screen), frame)));
    }
}

TEST_F(InspectorWindow, ClosingTheMainWindowClosesIt) {
    inspector->Toggle();
    ASSERT_TRUE(inspector->isVisible());
    form->close();
    EXPECT_FALSE(inspector->isVisible());
}

TEST_F(InspectorWindow, PagesInOrderAndEveryWidgetNamed) {
    auto* pages = inspector->findChild<QTabWidget*>(QStringLiteral("InspectorPages"));
    ASSERT_NE(pages, nullptr);
    const char* const expected[] = {"pageCalls",     "pageKey",    "pagePadding",
                                    "pageOracleLab", "pageTiming", "pageEntropy",
                                    "pageBytes",     "pageSeed",   "pageGenerators"};
    ASSERT_EQ(pages->count(), 9);
    for (int i = 0; i < pages->count(); ++i)
        EXPECT_EQ(pages->widget(i)->objectName().toStdString(), expected[i]);
    inspector->ShowPage("pageSeed");
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("pageSeed"));

    for (const char* page : expected) {
        inspector->ShowPage(page);
        QCoreApplication::processEvents();
    }
    // What a screen reader hears: every widget the pages make is named (labels by their text).
    // Qt's own inner parts (scroll bars and their frames, viewports, headers, splitter handles)
    // are left out.
    for (QWidget* widget : inspector->findChildren<QWidget*>()) {
        if (widget->objectName().startsWith(QLatin1String("qt_")) ||
            qobject_cast<QScrollBar*>(widget) != nullptr ||
            qobject_cast<QHeaderView*>(widget) != nullptr ||
            (qobject_cast<QAbstractButton*>(widget) != nullptr && widget->objectName().isEmpty()))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
            << widget->metaObject()->className() << " '" << widget->objectName().toStdString()
            << "' in '"
            << (widget->parentWidget() != nullptr ? widget->parentWidget()->objectName()
                                                  : QString())
                   .toStdString()
            << "' has no accessible name";
    }
}

} // namespace
