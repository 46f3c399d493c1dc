// What a screen reader and a tired eye get, read the way assistive technology reads it (Qt's
// accessibility interface): every focusable widget and every list or table of both windows has a
// name to speak, every label gives the text it shows (a label that shows a value gives that value
// and its caption), and marks and highlights stand out from their background in a light and a
// dark palette.
#include "app/inspector/calls/CallModel.h"
#include "app/inspector/parts/CellColors.h"
#include "app/inspector/parts/PageParts.h"
#include "tests/app/inspector/Fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QTreeWidget>

namespace {

using inspector::ContrastRatio;

class ScreenReader : public testsupport::InspectorTest {
protected:
    void Click(const char* name) {
        QTest::mouseClick(&Find<QAbstractButton>(name), Qt::LeftButton);
        Settle();
    }
    void ShowEveryPage() {
        for (const char* page :
             {"pageCalls", "pageKey", "pagePadding", "pageOracleLab", "pageTiming", "pageEntropy",
              "pageBytes", "pageSeed", "pageGenerators"}) {
            inspector->ShowPage(page);
            Settle();
        }
    }
    // Every section a page folds away, unfolded, so that what it shows is there to be read.
    void OpenEverySection() {
        for (auto* expander : inspector->findChildren<QToolButton*>())
            if (expander->isCheckable() && !expander->isChecked())
                QTest::mouseClick(expander, Qt::LeftButton);
        Settle();
    }
    // The widgets of the window, without Qt's inner parts (scroll bars, headers, a page control's
    // tab bar, a line edit's clear button), which speak for themselves.
    static std::vector<QWidget*> Widgets(QWidget& window) {
        std::vector<QWidget*> widgets;
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            if (widget->objectName().startsWith(QLatin1String("qt_")) ||
                qobject_cast<QScrollBar*>(widget) != nullptr ||
                qobject_cast<QHeaderView*>(widget) != nullptr ||
                qobject_cast<QTabBar*>(widget) != nullptr ||
                (qobject_cast<QAbstractButton*>(widget) != nullptr &&
                 widget->objectName().isEmpty()))
                continue;
            widgets.push_back(widget);
        }
        return widgets;
    }
    // The text a label shows, as a reader of the screen sees it: without markup, and without the
    // marker of the mnemonic of a label that gives the focus to its buddy.
    static QString Shown(const QLabel& label) {
        QString text = label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText &&
                                                              Qt::mightBeRichText(label.text()))
                           ? QTextDocumentFragment::fromHtml(label.text()).toPlainText()
                           : label.text();
        if (label.buddy() != nullptr)
            text.remove(QLatin1Char('&'));
        return text;
    }
};

TEST_F(ScreenReader, EveryWidgetOfBothWindowsHasANameAndEveryLabelIsHeardAsShown) {
    Open();
    // A key pair and a text encrypted and decrypted with it, so that the pages show values.
    Click("btnKeyGen");
    Click("btnEncrypt");
    Click("btnDecrypt");
    OpenEverySection();
    ShowEveryPage();
    int labels = 0;
    int focusable = 0;
    for (QWidget* window :
         {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(inspector.get())}) {
        for (QWidget* widget : Widgets(*window)) {
            SCOPED_TRACE(widget->objectName().toStdString());
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(accessible, nullptr);
            const QString name = accessible->text(QAccessible::Name);
            const bool focus = widget->focusPolicy() != Qt::NoFocus;
            focusable += focus ? 1 : 0;
            if (focus || qobject_cast<QAbstractItemView*>(widget) != nullptr) {
                EXPECT_FALSE(name.isEmpty()) << widget->metaObject()->className() << " has no name";
            }
            // The object name is the field name, kept for the program's code and tests; a
            // control whose caption is its field name says in its description what it does.
            if (focus && name == widget->objectName()) {
                EXPECT_FALSE(accessible->text(QAccessible::Description).isEmpty());
            }
            if (const auto* label = qobject_cast<QLabel*>(widget)) {
                // What the label shows reaches the screen reader, whatever it is (a caption may
                // leave its colon unspoken): a caption set as its name would hide a value.
                const QString shown = Shown(*label);
                if (!shown.isEmpty() && name + u':' != shown) {
                    EXPECT_EQ(name.toStdString(), shown.toStdString());
                }
                // A label that Tab reaches shows a value: that value, and what it is.
                if (!focus)
                    continue;
                ++labels;
                if (!label->text().isEmpty()) {
                    EXPECT_EQ(accessible->text(QAccessible::Value).toStdString(),
                              label->text().toStdString());
                }
                EXPECT_FALSE(accessible->text(QAccessible::Description).isEmpty());
            } else if (const auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
                ASSERT_NE(accessible->textInterface(), nullptr);
                EXPECT_EQ(accessible->textInterface()->text(
                              0, accessible->textInterface()->characterCount()),
                          edit->toPlainText());
            }
        }
    }
    EXPECT_GE(focusable, 24);
    EXPECT_GE(labels, 27) << "the Inspector's labels that show a value";

    // The example a user reported: the fingerprint itself, not only its caption.
    QAccessibleInterface* sha256 =
        QAccessible::queryAccessibleInterface(&Find<QLabel>("keySha256"));
    EXPECT_TRUE(sha256->text(QAccessible::Name).startsWith(QLatin1String("SHA256:")))
        << sha256->text(QAccessible::Name).toStdString();
    EXPECT_EQ(sha256->text(QAccessible::Description), QStringLiteral("OpenSSH SHA256 fingerprint"));
}

// A dark palette as a user's desktop theme gives it.
QPalette DarkPalette() {
    QPalette dark;
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x2A, 0x2A, 0x2A);
    for (const auto& [role, color] : std::initializer_list<std::pair<QPalette::ColorRole, QColor>>{
             {QPalette::Window, window},
             {QPalette::WindowText, Qt::white},
             {QPalette::Base, base},
             {QPalette::AlternateBase, window},
             {QPalette::ToolTipBase, Qt::white},
             {QPalette::ToolTipText, Qt::black},
             {QPalette::Text, Qt::white},
             {QPalette::Button, window},
             {QPalette::ButtonText, Qt::white},
             {QPalette::Highlight, QColor(0x2A, 0x82, 0xDA)},
             {QPalette::HighlightedText, Qt::white}})
        dark.setColor(role, color);
    return dark;
}

TEST_F(ScreenReader, MarksHighlightsAndFailuresStandOutInALightAndADarkPalette) {
    Open();
    const QPalette light = QApplication::style()->standardPalette();
    for (const auto& [what, palette] :
         {std::pair{"light", light}, std::pair{"dark", DarkPalette()}}) {
        SCOPED_TRACE(what);
        QApplication::setPalette(palette);
        Settle();
        // A character outside Windows-1252 becomes "?", which the Bytes page marks.
        inspector->ShowPage("pageBytes");
        Find<QPlainTextEdit>("Memo1").setPlainText(QStringLiteral("ab\u0100cd"));
        Settle();
        auto& bytes = Find<QPlainTextEdit>("bytesHex");
        ASSERT_FALSE(bytes.extraSelections().isEmpty());
        // A field picked on the Key page is highlighted in its dump.
        Click("btnKeyGen");
        inspector->ShowPage("pageKey");
        Settle();
        auto& fields = Find<QTreeWidget>("keyFields");
        ASSERT_GT(fields.topLevelItemCount(), 1);
        fields.setCurrentItem(fields.topLevelItem(1));
        auto& key = Find<QPlainTextEdit>("keyHex");
        ASSERT_FALSE(key.extraSelections().isEmpty());
        for (QPlainTextEdit* view : {&bytes, &key}) {
            const QColor base = view->palette().color(QPalette::Base);
            for (const QTextEdit::ExtraSelection& cell : view->extraSelections()) {
                const QColor back = cell.format.background().color();
                const QColor text = cell.format.foreground().color();
                EXPECT_GE(ContrastRatio(back, base), 3.0) << back.name().toStdString();
                EXPECT_GE(ContrastRatio(text, back), 3.0) << text.name().toStdString();
            }
        }
        // A failed call's text on the Calls page: a box that holds no key fails its import.
        Find<QPlainTextEdit>("txtPubKey").setPlainText(QStringLiteral("txtPubKey"));
        Click("btnEncrypt");
        inspector->ShowPage("pageCalls");
        Settle();
        auto& callsView = Find<QTableView>("callsView");
        QColor failure;
        for (int row = 0; row < callsView.model()->rowCount() && !failure.isValid(); ++row)
            if (callsView.model()->index(row, ccResult).data().toString() == QLatin1String("FALSE"))
                failure = callsView.model()
                              ->index(row, ccResult)
                              .data(Qt::ForegroundRole)
                              .value<QColor>();
        ASSERT_TRUE(failure.isValid());
        EXPECT_GE(ContrastRatio(failure, callsView.palette().color(QPalette::Base)), 4.5);
        errors.clear();
    }
    QApplication::setPalette(light);
}

} // namespace
