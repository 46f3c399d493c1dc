// Pastes into the text boxes of both windows. With nobody owning the X clipboard or selection, a
// paste hands over data with no format at all; Qt's own box ends the program on it. Every box of
// both windows is the program's guarded box, which takes such a paste as nothing to insert and
// every other paste as Qt does.
#include "platform/gui/TextBox.h"
#include "tests/app/inspector/Fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <set>

namespace {

class Paste : public testsupport::InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        Open();
        // Every page built, so that every box exists.
        for (int page = 0; page < pages().count(); ++page) {
            pages().setCurrentIndex(page);
            Settle();
        }
    }
    void TearDown() override {
        QGuiApplication::clipboard()->clear();
        InspectorTest::TearDown();
    }
    QTabWidget& pages() { return Find<QTabWidget>("InspectorPages"); }

    // Every multi-line text box of both windows, plain or rich.
    std::vector<QWidget*> TextBoxes() {
        std::vector<QWidget*> boxes;
        for (QWidget* window :
             {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(inspector.get())})
            for (QWidget* widget : window->findChildren<QWidget*>())
                if (qobject_cast<QPlainTextEdit*>(widget) != nullptr ||
                    qobject_cast<QTextEdit*>(widget) != nullptr)
                    boxes.push_back(widget);
        return boxes;
    }
    // Brings the box to the front of its window, with the caret at its end.
    QPlainTextEdit& Front(const char* name) {
        auto& box = Find<QPlainTextEdit>(name);
        for (QWidget* page = &box; page->parentWidget() != nullptr; page = page->parentWidget())
            if (auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget());
                tabs != nullptr && tabs->indexOf(page) >= 0)
                tabs->setCurrentWidget(page);
        box.window()->activateWindow();
        box.setFocus();
        box.moveCursor(QTextCursor::End);
        return box;
    }
};

// The boxes a user can type into; every other box is read-only.
const std::set<QString> kEditable{
    "Memo1",           "txtPlainText",  "txtPubKey",         "txtCipherText",
    "txtDecipherText", "txtRegEntropy", "txtEntropyWellKey", "oraclePaste"};

TEST_F(Paste, EveryTextBoxOfBothWindowsIsGuarded) {
    std::set<QString> editable;
    const std::vector<QWidget*> boxes = TextBoxes();
    EXPECT_GE(boxes.size(), kEditable.size() + 8);
    for (QWidget* box : boxes) {
        // A read-only box can be made editable later; all of them are guarded.
        EXPECT_TRUE(IsPasteGuarded(*box))
            << box->objectName().toStdString() << " is Qt's own box: make it a TTextBox";
        const auto* plain = qobject_cast<QPlainTextEdit*>(box);
        const auto* rich = qobject_cast<QTextEdit*>(box);
        if (plain != nullptr ? !plain->isReadOnly() : !rich->isReadOnly())
            editable.insert(box->objectName());
    }
    // The table of the tests below holds every box a user can paste into.
    EXPECT_EQ(editable, kEditable);
}

TEST_F(Paste, DataWithNoFormatInsertsNothingAndTextStillPastes) {
    for (const QString& name : kEditable) {
        SCOPED_TRACE(name.toStdString());
        QPlainTextEdit& box = Front(name.toLatin1().constData());
        ASSERT_TRUE(box.isEnabled());
        const QString before = box.toPlainText();
        for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::Paste)) {
            SCOPED_TRACE(keys.toString().toStdString());
            QGuiApplication::clipboard()->setMimeData(new QMimeData);
            ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->formats().isEmpty());
            QTest::keySequence(&box, keys);
            EXPECT_EQ(box.toPlainText(), before);
        }
        box.paste();
        EXPECT_EQ(box.toPlainText(), before);

        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        QTest::keySequence(&box, QKeySequence::Paste);
        EXPECT_EQ(box.toPlainText(), before + QStringLiteral("pasted"));
    }
    errors.clear();
}

// The rich box takes the same pastes the same way; no window has one yet.
TEST(RichTextBox, DataWithNoFormatInsertsNothingAndHtmlStillPastes) {
    TRichTextBox box;
    box.setPlainText(QStringLiteral("text"));
    box.moveCursor(QTextCursor::End);
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    box.paste();
    EXPECT_EQ(box.toPlainText(), QStringLiteral("text"));
    auto* html = new QMimeData;
    html->setHtml(QStringLiteral("<b>bold</b>"));
    QGuiApplication::clipboard()->setMimeData(html);
    box.paste();
    EXPECT_EQ(box.toPlainText(), QStringLiteral("textbold"));
    EXPECT_TRUE(IsPasteGuarded(box));
    QGuiApplication::clipboard()->clear();
}

} // namespace
