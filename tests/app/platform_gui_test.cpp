#include "platform/gui/Anchors.h"
#include "platform/gui/AnsiText.h"
#include "platform/gui/Application.h"
#include "platform/observer.h"
#include "platform/rtl.h"
#include "platform/thread.h"
#include "platform/wincrypt.h"
#include "tests/support/Vectors.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using testsupport::FromHex;
using testsupport::LoadVectors;

namespace {

QString FromCodePoint(char32_t c) {
    return QString::fromUcs4(&c, 1);
}

std::string Bytes(const std::string& hex) {
    const auto bytes = FromHex(hex);
    return {bytes.begin(), bytes.end()};
}

} // namespace

TEST(AnsiText, CodePageTable) {
    const auto rows = LoadVectors("cp1252.txt");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row);
        const auto codePoint = static_cast<char32_t>(std::stoul(row.fields[0], nullptr, 16));
        const std::string ansi = Bytes(row.fields[1]);
        EXPECT_EQ(ToAnsi(FromCodePoint(codePoint)), ansi);
        if (row.fields[2] == "both") {
            EXPECT_EQ(FromAnsi(ansi), FromCodePoint(codePoint));
        }
    }
}

TEST(AnsiText, LineBreaks) {
    struct Case {
        QString widget;
        std::string ansi;
    };
    const Case toAnsi[] = {
        {QStringLiteral("a\nb"), "a\r\nb"},
        {QStringLiteral("a\r\nb"), "a\r\nb"},
        {QStringLiteral("a\rb"), "a\r\nb"},
        {QStringLiteral("a\n\nb\n"), "a\r\n\r\nb\r\n"},
        {QString::fromUtf16(u"a\u2029b\u2028c"), "a\r\nb\r\nc"},
        {QString(), ""},
    };
    for (const Case& c : toAnsi)
        EXPECT_EQ(ToAnsi(c.widget), c.ansi) << c.ansi;
    const Case fromAnsi[] = {
        {QStringLiteral("a\nb"), "a\r\nb"}, {QStringLiteral("a\nb"), "a\nb"},
        {QStringLiteral("a\nb"), "a\rb"},   {QStringLiteral("\n\n"), "\r\n\n"},
        {QStringLiteral("\n\n"), "\r\r\n"},
    };
    for (const Case& c : fromAnsi)
        EXPECT_EQ(FromAnsi(c.ansi), c.widget) << c.ansi;
}

// The bulk conversion takes eight characters at a time; texts of every length and mix, with
// special characters at every position of those blocks, must come out as converting one
// character at a time by the code page table gives.
TEST(AnsiText, BulkConversionMatchesCharacterByCharacter) {
    std::map<char32_t, char> table;
    for (const auto& row : LoadVectors("cp1252.txt"))
        table[static_cast<char32_t>(std::stoul(row.fields[0], nullptr, 16))] =
            Bytes(row.fields[1])[0];
    const std::vector<std::u32string> pieces = {
        U"a",      U"Z",      U" ",      U"?",      U"\n",         U"\r", U"\r\n",  U"\u2028",
        U"\u20AC", U"\u00E9", U"\u0080", U"\u4E2D", U"\U0001F600", U"\t", U"\u009D"};
    std::mt19937 random(1252);
    for (int round = 0; round < 2000; ++round) {
        std::u32string text;
        std::string expected;
        const int count = static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k) {
            const std::u32string& piece = pieces[random() % pieces.size()];
            text += piece;
        }
        for (std::size_t k = 0; k < text.size(); ++k) {
            const char32_t c = text[k];
            if (c == U'\r' || c == U'\n' || c == 0x2028) {
                expected += "\r\n";
                if (c == U'\r' && k + 1 < text.size() && text[k + 1] == U'\n')
                    ++k;
            } else if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
                expected += static_cast<char>(c);
            } else {
                const auto found = table.find(c);
                expected += found == table.end() ? '?' : found->second;
            }
        }
        const QString widgetText =
            QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
        ASSERT_EQ(ToAnsi(widgetText), expected) << "round " << round;
    }
    // Long runs of line breaks double the text's length.
    std::string crlfs;
    for (int k = 0; k < 5000; ++k)
        crlfs += "\r\n";
    EXPECT_EQ(ToAnsi(QString(5000, QChar(u'\n'))), crlfs);
}

TEST(AnsiText, WidgetsGiveAndTakeCrLfText) {
    const std::string text = "line one\r\n\x80 two\r\n\r\nthree \xE9";
    QPlainTextEdit memo;
    SetText(memo, text);
    EXPECT_EQ(GetText(memo), text);
    EXPECT_EQ(memo.toPlainText(), QString::fromUtf16(u"line one\n\u20AC two\n\nthree \u00E9"));
    QLineEdit edit;
    SetText(edit, "\x93quoted\x94");
    EXPECT_EQ(edit.text(), QString::fromUtf16(u"\u201Cquoted\u201D"));
    EXPECT_EQ(GetText(edit), "\x93quoted\x94");
    QListWidget list;
    AddItem(list, "first");
    AddItem(list, "second \x80");
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(GetItem(list, 1), "second \x80");
    EXPECT_EQ(GetItem(list, 2), "");
}

TEST(ErrorBox, FullStopAfterLastCharacterAboveTheFullStop) {
    struct Case {
        std::string message, shown;
    };
    const Case cases[] = {
        {"NTE_BAD_KEY", "NTE_BAD_KEY."},
        {"Bad key.", "Bad key."},
        {"Assertion failure (CryptoKey.pas, line 113)",
         "Assertion failure (CryptoKey.pas, line 113)"},
        {"ends in a dash -", "ends in a dash -"},
        {"ends in a slash /", "ends in a slash /."},
        {"ends in a digit 7", "ends in a digit 7."},
        {"ends in \xE9", "ends in \xE9."},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TApplication::ErrorText(c.message), c.shown) << c.message;
}

class ApplicationBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        Application().SetErrorBox([this](const std::string& title, const std::string& text) {
            errors.push_back(title + "|" + text);
        });
        Application().SetMessageBox([this](const std::string& title, const std::string& text) {
            messages.push_back(title + "|" + text);
        });
    }
    void TearDown() override {
        Application().SetErrorBox(nullptr);
        Application().SetMessageBox(nullptr);
    }
    std::vector<std::string> errors, messages;
};

TEST_F(ApplicationBoxes, CommandFailuresAreShownAndTheProgramGoesOn) {
    bool after = false;
    Application().Run([] { throw Exception("NTE_BAD_DATA"); });
    Application().Run([] { throw std::runtime_error("plain library failure"); });
    Application().Run([] { throw 42; });
    Application().Run([&] { after = true; });
    EXPECT_TRUE(after);
    const std::vector<std::string> expected = {"Ormalin Demo|NTE_BAD_DATA.",
                                               "Ormalin Demo|plain library failure.",
                                               "Ormalin Demo|Unknown failure."};
    EXPECT_EQ(errors, expected);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ApplicationBoxes, SignalsReachCommandsThroughTheBoundary) {
    struct TReceiver : QObject {
        std::vector<QObject*> senders;
        void Fail(QObject* sender) {
            senders.push_back(sender);
            throw Exception("Key did not survive get/set/get cycle.");
        }
    } receiver;
    QLineEdit edit;
    ConnectEvent(&edit, &QLineEdit::textChanged, &receiver, &TReceiver::Fail, "editChange");
    edit.setText(QStringLiteral("x"));
    ASSERT_EQ(receiver.senders.size(), 1u);
    EXPECT_EQ(receiver.senders[0], &edit);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Ormalin Demo|Key did not survive get/set/get cycle.");
}

// The platform calls a command makes are reported under its handler's name, as the user
// interface thread's; outside a command they have no command.
TEST_F(ApplicationBoxes, CommandsReportTheirCallsUnderTheHandlersName) {
    struct TCalls : platform::ICallObserver {
        std::vector<platform::TCallRecord> records;
        void OnCall(const platform::TCallRecord& record) noexcept override {
            if (record.function == "CryptReleaseContext")
                records.push_back(record);
        }
    } calls;
    struct TReceiver : QObject {
        void Release(QObject*) { CryptReleaseContext(0, 0); }
    } receiver;
    QLineEdit edit;
    ConnectEvent(&edit, &QLineEdit::textChanged, &receiver, &TReceiver::Release, "editChange");
    platform::SetCallObserver(&calls);
    edit.setText(QStringLiteral("x"));
    Application().Run("FormCreate", [] { CryptReleaseContext(0, 0); });
    CryptReleaseContext(0, 0);
    platform::SetCallObserver(nullptr);
    ASSERT_EQ(calls.records.size(), 3u);
    EXPECT_EQ(calls.records[0].command, "editChange");
    EXPECT_EQ(calls.records[1].command, "FormCreate");
    EXPECT_EQ(calls.records[2].command, "");
    for (const auto& record : calls.records)
        EXPECT_EQ(record.thread, platform::TCallThread::UserInterface);
}

// The cursor shown now: the override's shape, or none.
std::optional<Qt::CursorShape> Overridden() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? std::optional(cursor->shape()) : std::nullopt;
}

// A window's command shows the wait cursor while it runs and takes it away however it ends,
// before its error box opens; a box it opens itself has the arrow over the wait cursor.
TEST_F(ApplicationBoxes, CommandsShowTheWaitCursorWhileTheyRunAndNeverLeaveIt) {
    std::vector<std::optional<Qt::CursorShape>> inBoxes;
    Application().SetErrorBox(
        [&](const std::string&, const std::string&) { inBoxes.push_back(Overridden()); });
    Application().SetMessageBox(
        [&](const std::string&, const std::string&) { inBoxes.push_back(Overridden()); });
    const struct {
        const char* name;
        void (*command)();
        std::optional<Qt::CursorShape> inBox; // none: no box opens
    } cases[] = {
        {"returns", [] {}, std::nullopt},
        {"raises", [] { throw Exception("NTE_BAD_DATA"); }, std::nullopt},
        {"raises a non-exception", [] { throw 42; }, std::nullopt},
        {"tells the user", [] { ShowMessage("Key pool empty."); }, Qt::ArrowCursor},
        {"nests a command", [] { Application().Run("inner", [] {}); }, std::nullopt},
    };
    struct TReceiver : QObject {
        void (*command)() = nullptr;
        std::optional<Qt::CursorShape> during;
        void Handle(QObject*) {
            during = Overridden();
            command();
        }
    } receiver;
    QLineEdit edit;
    ConnectEvent(&edit, &QLineEdit::textChanged, &receiver, &TReceiver::Handle, "editChange");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inBoxes.clear();
        receiver.command = c.command;
        edit.setText(QString::fromLatin1(c.name));
        EXPECT_EQ(receiver.during, Qt::WaitCursor);
        EXPECT_EQ(Overridden(), std::nullopt);
        if (c.inBox)
            EXPECT_EQ(inBoxes, std::vector{c.inBox});
        else
            for (const auto& shape : inBoxes) // an error box: the command has ended
                EXPECT_EQ(shape, std::nullopt);
    }
    EXPECT_EQ(errors.size() + messages.size(), 0u); // the recorders above took every box
}

TEST_F(ApplicationBoxes, PlainMessageKeepsItsText) {
    ShowMessage("Key pool empty.  Need more entropy / time.");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Ormalin Demo|Key pool empty.  Need more entropy / time.");
    EXPECT_TRUE(errors.empty());
}

// The default boxes themselves: owned by the main window and centred on it, as wide as their
// title needs beside a window manager's buttons, their text selectable; Ctrl+C copies the
// selection, or with none the whole box.
TEST(DefaultBoxes, BelongToTheMainWindowAndCopyTheirText) {
    QWidget form;
    Application().RegisterMainForm(form);
    form.setGeometry(40, 60, 519, 254);
    form.show();
    struct Seen {
        QWidget* parent = nullptr;
        QPoint centre;
        int width = 0;
        bool selectable = false;
        QString whole, selected;
    };
    Seen seen;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen.parent = box->parentWidget();
        // Frame against frame: a window manager's title bar moves the client area down.
        seen.centre = box->frameGeometry().center();
        seen.width = box->width();
        const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        seen.selectable = label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
        box->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(box));
        QTest::keySequence(box, QKeySequence::Copy);
        seen.whole = QGuiApplication::clipboard()->text();
        const_cast<QLabel*>(label)->setSelection(4, 3);
        QTest::keySequence(box, QKeySequence::Copy);
        seen.selected = QGuiApplication::clipboard()->text();
        box->accept();
    });
    Application().ShowException("NTE_BAD_DATA");
    EXPECT_EQ(seen.parent, &form);
#ifdef _WIN32
    // Under Wine the X window manager's frame is not the one Windows reports: a few pixels off.
    EXPECT_LE((seen.centre - form.frameGeometry().center()).manhattanLength(), 16);
#else
    EXPECT_LE((seen.centre - form.frameGeometry().center()).manhattanLength(), 4);
#endif
    QFont bold = form.font();
    bold.setBold(true);
    EXPECT_GT(seen.width,
              QFontMetrics(bold).horizontalAdvance(QStringLiteral("Ormalin Demo")) + 100);
    EXPECT_TRUE(seen.selectable);
    const QString rule = QStringLiteral("---------------------------\n");
    EXPECT_EQ(seen.whole,
              rule + "Ormalin Demo\n" + rule + "NTE_BAD_DATA.\n" + rule + "OK   \n" + rule);
    EXPECT_EQ(seen.selected, QStringLiteral("BAD"));
}

// A worker's hand-over runs on the main thread as soon as the event loop turns, with nobody
// calling CheckSynchronize by hand.
TEST(MainThreadWakeup, HandOverRunsFromTheEventLoop) {
    struct TWorker : TThread {
        std::atomic<bool> ranOnMain{false};
        void Execute() override {
            Synchronize([this] { ranOnMain = IsMainThread(); });
        }
    } worker;
    worker.Start();
    QElapsedTimer clock;
    clock.start();
    while (!worker.ranOnMain && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(worker.ranOnMain);
    worker.WaitFor();
}

// The smallest parent keeps every control inside, none over another it was clear of, and none
// stretched below its minimum.
TEST(Anchors, MinimumSizeStopsWhereControlsWouldMeet) {
    using enum TAnchorKind;
    QWidget parent;
    parent.resize(200, 100);
    SetDesignSize(parent, QSize(200, 100));
    QWidget top(&parent), stretched(&parent), bottom(&parent), centred(&parent);
    Anchor(top, {10, 5, 50, 20}, {akLeft, akTop});
    Anchor(stretched, {10, 30, 180, 30}, {akLeft, akTop, akRight, akBottom});
    Anchor(bottom, {100, 70, 60, 20}, {akLeft, akBottom});
    Anchor(centred, {0, 0, 500, 500}, {}); // placed by its centre: not counted
    // Width: "bottom" reaches x = 160; height: "stretched" may shrink to nothing, then "bottom"
    // would rise into it.
    EXPECT_EQ(MinimumLayoutSize(parent), QSize(160, 70));
    stretched.setMinimumSize(0, 12);
    EXPECT_EQ(MinimumLayoutSize(parent), QSize(160, 82));
    stretched.setMinimumSize(175, 0);
    EXPECT_EQ(MinimumLayoutSize(parent).width(), 195);
}

TEST(Anchors, EdgesKeepTheirDesignedDistances) {
    struct Case {
        TAnchors anchors;
        QRect expected; // in a 300 x 200 parent designed as 200 x 100
    };
    using enum TAnchorKind;
    const QRect design(10, 20, 50, 30);
    const Case cases[] = {
        {{akLeft, akTop}, {10, 20, 50, 30}},
        {{akLeft, akTop, akRight, akBottom}, {10, 20, 150, 130}},
        {{akLeft, akBottom}, {10, 120, 50, 30}},
        {{akRight, akBottom}, {110, 120, 50, 30}},
        {{akLeft, akRight, akBottom}, {10, 120, 150, 30}},
        {{}, {27, 55, 50, 30}},
    };
    for (const Case& c : cases) {
        QWidget parent;
        SetDesignSize(parent, {200, 100});
        parent.resize(200, 100);
        auto* control = new QWidget(&parent);
        Anchor(*control, design, c.anchors);
        EXPECT_EQ(control->geometry(), design);
        EXPECT_EQ(AnchorsOf(*control), c.anchors);
        parent.resize(300, 200);
        QApplication::sendPostedEvents();
        parent.show();
        EXPECT_EQ(control->geometry(), c.expected);
    }
}
