// The Inspector from the keyboard alone: Tab reaches every control of the Calls and Entropy pages,
// the Calls page's filter, pause, rows and copy answer keys, and Alt+C presses the one main Copy
// button that every page has, whichever page is in front.
#include "app/inspector/calls/CallModel.h"
#include "tests/app/inspector/Fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include <map>
#include <set>
#include <vector>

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
    const int all = Find<QAbstractItemView>("callsView").model()->rowCount();
    ASSERT_GT(all, 4);

    // Ctrl+F from anywhere on the page puts the caret in the filter.
    auto& filter = Find<QLineEdit>("callsFilter");
    auto& view = Find<QAbstractItemView>("callsView");
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), &filter);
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

// The mnemonic of a button, or of a label that gives the focus to its buddy; empty for none.
QKeySequence MnemonicOf(const QWidget& widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return QKeySequence::mnemonic(button->text());
    if (const auto* label = qobject_cast<const QLabel*>(&widget); label && label->buddy())
        return QKeySequence::mnemonic(label->text());
    return {};
}

TEST_F(InspectorKeyboard, AltCPressesTheOneMainCopyButtonOfEveryPage) {
    Open();
    inspector->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(inspector.get()));
    // A key pair for the Key page and a block for the Padding page, and their calls to copy,
    // selected on the Calls page.
    QTest::mouseClick(&Find<QPushButton>("btnKeyGen"), Qt::LeftButton);
    QTest::mouseClick(&Find<QPushButton>("btnEncrypt"), Qt::LeftButton);
    inspector->ShowPage("pageCalls");
    Settle();
    Find<QAbstractItemView>("callsView").selectAll();

    // What each page's main Copy gives, in part (every page not listed here still needs one).
    const std::map<QString, std::vector<QString>> contains{
        {QStringLiteral("pagePadding"),
         {QStringLiteral("Block 1, "), QStringLiteral("Bytes\tField\tValue\tMeaning"),
          QStringLiteral("Check\tVerdict\tByte\tWhy"), QStringLiteral("\tpassed\t"),
          QStringLiteral("00000000  00 02 ")}},
        {QStringLiteral("pageOracleLab"),
         {QStringLiteral("Step: not started"),
          QStringLiteral("ormalin-demo --oracle-lab --oracle platform --seed 1 ")}},
        {QStringLiteral("pageSeed"),
         {QStringLiteral(" hive"), QStringLiteral("80 bytes, read now"),
          QStringLiteral("\n00000040  "), QStringLiteral("Next Isaac line: ")}},
        {QStringLiteral("pageGenerators"),
         {QStringLiteral("Figure\tCryptGenRandom\tISAAC\tPool keys\tSame number from\n"),
          QStringLiteral("\nBlocks passed, failed\t")}},
    };

    const QKeySequence altC(Qt::ALT | Qt::Key_C);
    const QString before = QStringLiteral("(what was on the clipboard)");
    auto& pages = Find<QTabWidget>("InspectorPages");
    for (int index = 0; index < pages.count(); ++index) {
        pages.setCurrentIndex(index);
        Settle();
        QWidget& page = *pages.widget(index);
        SCOPED_TRACE(page.objectName().toStdString());
        // No two of the page's buttons and labels share a mnemonic: Alt with it would only move
        // the focus between them.
        std::map<QString, QString> mnemonics;
        std::vector<QPushButton*> main;
        for (QWidget* widget : page.findChildren<QWidget*>()) {
            const QKeySequence mnemonic = MnemonicOf(*widget);
            if (!mnemonic.isEmpty()) {
                const auto [other, added] =
                    mnemonics.emplace(mnemonic.toString(), widget->objectName());
                EXPECT_TRUE(added)
                    << mnemonic.toString().toStdString() << " on "
                    << widget->objectName().toStdString() << " and " << other->second.toStdString();
            }
            auto* button = qobject_cast<QPushButton*>(widget);
            if (button != nullptr && mnemonic == altC &&
                button->text().remove(u'&').startsWith(QLatin1String("Copy")))
                main.push_back(button);
        }
        // Each page copies what it is for with Alt+C, and with one button only.
        ASSERT_EQ(main.size(), 1u) << "Copy buttons that answer Alt+C";

        QApplication::clipboard()->setText(before);
        pages.setFocus();
        QTest::keyClick(&pages, Qt::Key_C, Qt::AltModifier);
        // A mnemonic presses its button as a click is shown: the click comes a moment later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::clipboard()->text() != before; }));
        const QString copied = QApplication::clipboard()->text();
        EXPECT_FALSE(copied.isEmpty());
        // What the button copies when clicked.
        QApplication::clipboard()->setText(before);
        QTest::mouseClick(main.front(), Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), copied);
        if (const auto parts = contains.find(page.objectName()); parts != contains.end()) {
            for (const QString& part : parts->second)
                EXPECT_TRUE(copied.contains(part)) << part.toStdString() << " not in:\n"
                                                   << copied.toStdString();
        }
    }
    QApplication::clipboard()->clear();
}

} // namespace
