// The Calls and Entropy pages from the keyboard alone: Tab reaches every control on them, and the
// Calls page's filter, pause, rows and copy answer keys.
#include "app/inspector/CallModel.h"
#include "tests/app/inspector/Fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <set>

namespace {

class InspectorKeyboard : public testsupport::InspectorTest {
protected:
    // The page's widgets that Tab reaches, starting from the Inspector's page tabs.
    std::set<QString> Reached(QWidget& page) {
        std::set<QString> reached;
        QWidget* start = QApplication::focusWidget();
        for (int i = 0; i < 60; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (focus == nullptr)
                break;
            if (page.isAncestorOf(focus))
                reached.insert(focus->objectName());
            QTest::keyClick(focus, Qt::Key_Tab);
            if (QApplication::focusWidget() == start)
                break;
        }
        return reached;
    }
    std::set<QString> Focusable(QWidget& page) {
        std::set<QString> names;
        for (QWidget* widget : page.findChildren<QWidget*>())
            if (widget->isVisibleTo(&page) && widget->isEnabled() &&
                (widget->focusPolicy() & Qt::TabFocus) && !widget->objectName().isEmpty() &&
                !widget->objectName().startsWith(QLatin1String("qt_")))
                names.insert(widget->objectName());
        return names;
    }
};

TEST_F(InspectorKeyboard, TabReachesEveryControlOfTheCallsAndEntropyPages) {
    Open();
    inspector->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(inspector.get()));
    for (const char* name : {"pageCalls", "pageEntropy"}) {
        SCOPED_TRACE(name);
        inspector->ShowPage(name);
        Settle();
        auto& page = Find<QWidget>(name);
        Find<QWidget>("InspectorPages").setFocus();
        const std::set<QString> focusable = Focusable(page);
        EXPECT_GE(focusable.size(), 5u);
        const std::set<QString> reached = Reached(page);
        for (const QString& widget : focusable)
            EXPECT_TRUE(reached.count(widget)) << widget.toStdString() << " not reached by Tab";
    }
}

TEST_F(InspectorKeyboard, CallsAreFilteredPausedAndReadFromTheKeyboard) {
    Open();
    inspector->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(inspector.get()));
    inspector->ShowPage("pageCalls");
    QTest::mouseClick(&Find<QPushButton>("callsClear"), Qt::LeftButton);
    QTest::mouseClick(&Find<QPushButton>("btnKeyGen"), Qt::LeftButton);
    QTest::mouseClick(&Find<QPushButton>("Button6"), Qt::LeftButton);
    Settle();
    auto& view = Find<QAbstractItemView>("callsView");
    const int all = view.model()->rowCount();
    ASSERT_GT(all, 4);

    auto& filter = Find<QLineEdit>("callsFilter");
    filter.setFocus();
    QTest::keyClicks(&filter, QStringLiteral("cryptgenrandom"));
    // The keystrokes of a burst are filtered once, when the typing pauses.
    EXPECT_EQ(view.model()->rowCount(), all);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.model()->rowCount() == 2; }))
        << "the heading and its one call";
    QTest::keyClick(&filter, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&filter, Qt::Key_Backspace);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.model()->rowCount() == all; }));

    // Down the rows with the arrow keys: the buffers of the call reached show below.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_TRUE(Find<QPlainTextEdit>("callsData").toPlainText().contains(QLatin1String("Data in")));

    // Ctrl+C in the table copies the selected calls whole, with the heading line.
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    const QStringList copied =
        QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 1 + static_cast<int>(calls->Size()));
    EXPECT_TRUE(copied.back().contains(QLatin1String("CryptGenRandom(")));

    // Space on the focused Pause button pauses.
    auto& pause = Find<QPushButton>("callsPause");
    pause.setFocus();
    QTest::keyClick(&pause, Qt::Key_Space);
    EXPECT_TRUE(Find<QPushButton>("callsPause").isChecked());
    EXPECT_TRUE(calls->Paused());
}

} // namespace
