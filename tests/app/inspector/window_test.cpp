// The Inspector window as a user meets it: opened and hidden by its keys from either window,
// placed beside the main window, closed with it, and every widget named for assistive tools.

#include "tests/app/inspector/Fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>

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
    // The offscreen screen is too narrow to put it beside: it goes below, on the screen.
    EXPECT_TRUE(inspector->screen()->availableGeometry().contains(inspector->frameGeometry()))
        << inspector->screen()->availableGeometry().width() << " x "
        << inspector->screen()->availableGeometry().height() << ", "
        << inspector->frameGeometry().width() << " x " << inspector->frameGeometry().height()
        << " at " << inspector->frameGeometry().x() << ", " << inspector->frameGeometry().y();
    EXPECT_FALSE(inspector->frameGeometry().intersects(form->frameGeometry()));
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

TEST(InspectorPlacement, WhereItDoesNotCoverTheMainWindow) {
    const QSize extra(2, 25), minimum(629, 268), wanted(1000, 600);
    // The main window's frame at the screen's top left, as it opens: 519 x 254 and its frame.
    const QRect form(0, 0, 521, 279);
    struct {
        const char* what;
        QRect screen, form;
        QPoint at;
        QSize size;
    } const cases[] = {
        {"room on the right", {0, 0, 1920, 1080}, form, {529, 0}, wanted},
        {"narrower on the right", {0, 0, 1280, 1024}, form, {529, 0}, {749, 600}},
        {"room only on the left", {0, 0, 1920, 1080}, {1300, 100, 521, 279}, {290, 100}, wanted},
        {"1024 x 768: below", {0, 0, 1024, 768}, form, {0, 287}, {1000, 456}},
        {"1024 x 768, main window low: above",
         {0, 0, 1024, 768},
         {0, 480, 521, 279},
         {0, 0},
         {1000, 447}},
        {"1024 x 768 with a panel at the top",
         {0, 30, 1024, 738},
         {0, 30, 521, 279},
         {0, 317},
         {1000, 426}},
        {"no room anywhere: on the screen", {0, 0, 640, 480}, form, {0, 0}, {638, 455}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TInspectorPlace place = PlaceInspector(c.form, extra, minimum, wanted, c.screen);
        EXPECT_EQ(place.frameTopLeft, c.at);
        EXPECT_EQ(place.size, c.size);
        const QRect frame(place.frameTopLeft, place.size + extra);
        EXPECT_TRUE(c.screen.contains(frame));
        if (c.screen.width() > 640) {
            EXPECT_FALSE(frame.intersects(c.form));
        }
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

namespace {

// At the Inspector's narrowest, as on a 1024 x 768 screen below the main window, every page's
// text wraps: no page needs a horizontal scroll bar, whatever its commands have shown.
TEST_F(InspectorWindow, EveryPageFitsTheNarrowestInspectorWithoutScrollingSideways) {
    ClickMain("btnKeyGen");
    ClickMain("btnEncrypt");
    ClickMain("btnDecrypt");
    inspector->Toggle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector.get()));
    inspector->resize(inspector->minimumSizeHint().width(), 456);
    auto* pages = inspector->findChild<QTabWidget*>(QStringLiteral("InspectorPages"));
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        auto* page = qobject_cast<QScrollArea*>(pages->widget(i));
        if (page == nullptr)
            continue;
        EXPECT_FALSE(page->horizontalScrollBar()->isVisible())
            << pages->widget(i)->objectName().toStdString() << ": its body needs "
            << page->widget()->minimumSizeHint().width() << " px, the page has "
            << page->viewport()->width();
    }
    EXPECT_EQ(inspector->width(), inspector->minimumSizeHint().width())
        << "a page made the Inspector wider";

    // The Key page's field pane, the modulus in it, keeps 16 bytes to a line while its sentences
    // wrap.
    inspector->ShowPage("pageKey");
    auto* fields = inspector->findChild<QTreeWidget*>(QStringLiteral("keyFields"));
    ASSERT_NE(fields, nullptr);
    fields->setCurrentItem(fields->topLevelItem(fields->topLevelItemCount() - 1));
    QCoreApplication::processEvents();
    auto* detail = inspector->findChild<QPlainTextEdit*>(QStringLiteral("keyFieldDetail"));
    ASSERT_NE(detail, nullptr);
    int hexLines = 0;
    for (QTextBlock block = detail->document()->begin(); block.isValid(); block = block.next())
        hexLines += block.text().size() == 47 && block.text().count(QLatin1Char(' ')) == 15;
    EXPECT_EQ(hexLines, 16) << "128 modulus bytes, twice, 16 a line";
    const int line = detail->fontMetrics().horizontalAdvance(QString(47, u'0'));
    // At the narrowest, where the pane stands under the dump, and at the opening size.
    for (const int width : {inspector->minimumSizeHint().width(), 1000}) {
        inspector->resize(width, 600);
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        EXPECT_GE(detail->viewport()->width() - 2 * detail->document()->documentMargin(), line)
            << "a line of 16 bytes wraps at an Inspector " << width << " px wide";
    }
}

// A newcomer reads each page's first line first: it is the page's verdict, one sentence short
// enough to take in at a glance, before any other text of the page.
TEST_F(InspectorWindow, EveryPageLeadsWithItsVerdict) {
    inspector->Toggle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector.get()));
    ClickMain("btnKeyGen");
    ClickMain("btnEncrypt");
    ClickMain("btnDecrypt");
    auto* pages = inspector->findChild<QTabWidget*>(QStringLiteral("InspectorPages"));
    ASSERT_NE(pages, nullptr);
    for (int i = 0; i < pages->count(); ++i) {
        QWidget* page = pages->widget(i);
        pages->setCurrentIndex(i);
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        SCOPED_TRACE(page->objectName().toStdString());
        const QWidget* first = nullptr;
        QPoint firstAt;
        QString firstText;
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            QString text;
            if (const auto* label = qobject_cast<QLabel*>(widget))
                text = label->text();
            else if (const auto* button = qobject_cast<QAbstractButton*>(widget))
                text = button->text();
            if (text.isEmpty() || !widget->isVisibleTo(page))
                continue;
            const QPoint at = widget->mapTo(page, QPoint(0, 0));
            if (first == nullptr || at.y() < firstAt.y() ||
                (at.y() == firstAt.y() && at.x() < firstAt.x())) {
                first = widget;
                firstAt = at;
                firstText = text;
            }
        }
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->objectName().endsWith(QLatin1String("Verdict")))
            << first->objectName().toStdString() << ": " << firstText.toStdString();
        EXPECT_FALSE(firstText.contains(u'\n')) << firstText.toStdString();
        EXPECT_LE(firstText.split(u' ', Qt::SkipEmptyParts).size(), 30) << firstText.toStdString();
    }
}

} // namespace
