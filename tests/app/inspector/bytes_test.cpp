// The Bytes page: the Windows-1252 bytes the Hash page hashes, their line breaks, the characters
// that became "?", and a shell command that gives the same digest.
#include "tests/app/inspector/PageFixture.h"

#include "app/inspector/hash/HashedBytes.h"
#include "app/inspector/parts/HexDump.h"

#include <QCryptographicHash>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// Checks that the bytes shown on the Inspector's Bytes page are the ones the main window hashes.
// The fixture opens the page, and each test then types into Memo1, lets events run, and compares
// the page's dump, labels and command with Edit1, which holds the main window's own digest. Where
// a shell and openssl are installed, the offered command is also run and its digest compared. Two
// groups need no window: they call ShellDigestCommand and HashedBytesOf directly, for awkward
// bytes, the length limit and large texts.
class BytesPage : public InspectorPage {
protected:
    void SetUp() override {
        InspectorPage::SetUp();
        Open("pageBytes");
    }

    // Replaces the whole text of the box, then settles; without the settling the labels could
    // still describe the previous text.
    void Type(const QString& text) {
        Main<QPlainTextEdit>("Memo1").setPlainText(text);
        Settle();
    }
    std::string Edit1() { return Main<QLineEdit>("Edit1").text().toStdString(); }
    std::vector<std::string> Marked() { return Highlighted("bytesHex"); }
};

// What the shell prints for the command, as upper-case hex; "" when there is no openssl.
std::string RunInShell(const std::string& command, const QString& program = QStringLiteral("sh")) {
    const QString path = QStandardPaths::findExecutable(program);
    // An empty result tells the caller there is nothing to compare, so a machine without openssl
    // or this shell passes over the check instead of failing it.
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty() || path.isEmpty())
        return {};
    QProcess shell;
    // The command travels as one argument after -c, so the shell itself interprets its quotes,
    // escapes and pipe, as it would for a user.
    shell.start(path, {QStringLiteral("-c"), QString::fromStdString(command)});
    // A fatal ASSERT cannot be used in a function that returns a value, so a timeout is recorded
    // here and the function goes on.
    EXPECT_TRUE(shell.waitForFinished(10000));
    // "MD5(stdin)= 961f..." in OpenSSL 3.
    const QString out = QString::fromLatin1(shell.readAllStandardOutput()).trimmed();
    // Takes what follows the last space, which drops a label such as "MD5(stdin)= "; output with
    // no space is kept whole.
    return out.section(u' ', -1).toUpper().toStdString();
}

TEST_F(BytesPage, CafeIsFourBytesWithE9AndTheShellCommandGivesItsDigest) {
    Type(QStringLiteral("café"));
    // rfind with position 0 can match only at the start, so comparing with 0 is a prefix test; the
    // rest of the dump line is left open.
    EXPECT_EQ(View("bytesHex").rfind("00000000  63 61 66 E9", 0), 0u) << View("bytesHex");
    EXPECT_NE(View("bytesHex").find("café"), std::string::npos);
    EXPECT_EQ(Label("bytesSummary").rfind("4 bytes in Windows-1252, 0 line breaks", 0), 0u);
    EXPECT_NE(Label("bytesSummary").find("does not end with a line break"), std::string::npos);
    EXPECT_EQ(Edit1(), "961F50F6282239D09E48F812C1CA7276");
    EXPECT_EQ(Label("bytesDigest"),
              "MD5 of these bytes: 961F50F6282239D09E48F812C1CA7276 — the digest Edit1 shows");
    EXPECT_NE(Label("bytesReplaced").find("no character became"), std::string::npos);
    EXPECT_TRUE(Marked().empty());
    // SHA-256 of the same four bytes, as printf 'caf\351' | openssl sha256 prints it.
    EXPECT_TRUE(Label("bytesThenAndNow")
                    .ends_with("SHA-256 of the same bytes: "
                               "DAFD66C0B98965E688BE1FC12942C09F0350E6BE0685017C3F234E97D0ADC92E"))
        << Label("bytesThenAndNow");

    // E9 is 233, or 351 in octal (3*64 + 5*8 + 1), hence the escape; the C++ literal doubles the
    // backslash.
    EXPECT_EQ(Line("bytesCommand"), "printf 'caf\\351' | openssl md5");
    const std::string shell = RunInShell(Line("bytesCommand"));
    if (!shell.empty()) {
        EXPECT_EQ(shell, Edit1());
    }

    // With SHA-1 checked the page follows the Hash page.
    Click("btnSHA1");
    EXPECT_EQ(Line("bytesCommand"), "printf 'caf\\351' | openssl sha1");
    // Edit1 is read again here, after the click, so this compares with the new SHA-1 digest and
    // not the MD5 one above.
    EXPECT_EQ(Label("bytesDigest").rfind("SHA-1 of these bytes: " + Edit1(), 0), 0u);
    EXPECT_EQ(Label("bytesThenAndNow").rfind("Then and now: SHA-1 ", 0), 0u);
}

TEST_F(BytesPage, TwoLinesAreJoinedByCrLfShownInTheDump) {
    Type(QStringLiteral("Hello\nWorld"));
    EXPECT_EQ(Label("bytesSummary").rfind("12 bytes in Windows-1252, 1 line break written", 0), 0u);
    EXPECT_NE(Label("bytesSummary").find("does not end with a line break"), std::string::npos);
    // The box's single newline becomes 0D 0A, so 5 + 2 + 5 gives 12 bytes, with the arrows
    // standing for those two. The four unused cells are filled with spaces, three columns each, to
    // keep the text column in place.
    EXPECT_EQ(View("bytesHex"),
              "00000000  48 65 6C 6C 6F 0D 0A 57  6F 72 6C 64              Hello←↓World");
    EXPECT_EQ(Edit1(), "28DDD8F0325E5F254D69D950F21CDD88");
    EXPECT_EQ(Line("bytesCommand"), "printf 'Hello\\r\\nWorld' | openssl md5");
    const std::string shell = RunInShell(Line("bytesCommand"));
    if (!shell.empty()) {
        EXPECT_EQ(shell, Edit1());
    }

    // The closing newline adds one more CR LF pair: 12 + 2 = 14 bytes and a second break.
    Type(QStringLiteral("Hello\nWorld\n"));
    EXPECT_EQ(Label("bytesSummary").rfind("14 bytes in Windows-1252, 2 line breaks", 0), 0u);
    EXPECT_NE(Label("bytesSummary").find("ends with a line break"), std::string::npos);

    // Other tools' line ends and encodings give other digests; the page names them.
    auto& variants = Page<QToolButton>("bytesShowVariants");
    variants.setFocus();
    QTest::keyClick(&variants, Qt::Key_Space);
    Settle();
    EXPECT_TRUE(Page<QLabel>("bytesVariants").isVisibleTo(inspector.get()));
    // MD5 of "Hello\nWorld\n" with LF line ends.
    EXPECT_NE(Label("bytesVariants")
                  .find("LF line breaks (a file saved on Linux): "
                        "F41121A903EAFADF258962ABC57C8644"),
              std::string::npos)
        << Label("bytesVariants");
}

TEST_F(BytesPage, LineBreaksAndTabsAreShownInGlyphsTheDumpsFontHas) {
    const QFontMetrics metrics(Page<QPlainTextEdit>("bytesHex").font());
    for (const std::uint8_t control : {'\r', '\n', '\t'}) {
        const QChar shown = inspector::VisibleAnsiChar(control);
        EXPECT_TRUE(metrics.inFont(shown)) << "U+" << std::hex << int{shown.unicode()};
        // 0x01 stands in for the control characters that have no glyph of their own.
        EXPECT_NE(shown, inspector::VisibleAnsiChar(0x01)) << "told apart from other controls";
    }
}

TEST_F(BytesPage, CharactersWithoutAWindows1252ByteAreMarked) {
    // "ł" has no Windows-1252 byte, "€" has (80), an emoji is one "?", a typed "?" is itself.
    Type(QString::fromUtf8("a?ł€\xF0\x9F\x98\x80\nb"));
    // By offset: a 0, the typed ? 1, ł 2, € 3, emoji 4, CR LF 5 and 6, b 7. The emoji is two
    // UTF-16 units in the QString but must yield one byte, or what follows would shift.
    const std::string dump = View("bytesHex");
    EXPECT_EQ(dump.rfind("00000000  61 3F 3F 80 3F 0D 0A 62", 0), 0u) << dump;
    EXPECT_EQ(Label("bytesReplaced"),
              "2 characters had no Windows-1252 byte and became \"?\" (3F), marked in the dump: "
              "ł U+0142 at byte 2, \xF0\x9F\x98\x80 U+1F600 at byte 4.");
    // Each replaced byte is marked twice, in the hex cells and in the text column. Bytes 2 and 4
    // give four marks; the typed "?" at byte 1 gets none.
    EXPECT_EQ(Marked(), (std::vector<std::string>{"3F", "?", "3F", "?"}));
}

TEST(ShellDigestCommand, EveryByteReachesOpenSSLAsItIs) {
    // Each text holds something printf or the shell would treat specially: a format sign, escapes,
    // a leading dash, quotes. The NUL text passes its length, 8, because construction from a plain
    // literal would stop at the NUL.
    const std::string texts[] = {
        "it's 100% done",          "back\\slash \\n not a newline",
        "-n leading dash",         "tab\there",
        "quote ' and \" both",     std::string("nul\0byte", 8),
        "\x80\x9F\xFF high bytes", "",
    };
    // Without this skip each digest would come back empty and the test would pass having compared
    // nothing.
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    for (const std::string& bytes : texts) {
        SCOPED_TRACE(bytes);
        const std::string command = inspector::ShellDigestCommand(bytes, false);
        // Qt computes the expected digest from the raw bytes, independently of the command's
        // quoting.
        const QByteArray expected =
            QCryptographicHash::hash(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                     QCryptographicHash::Md5);
        // The printf of the POSIX shell (dash here) and bash's built-in one.
        for (const char* program : {"sh", "bash"}) {
            const std::string digest = RunInShell(command, QString::fromLatin1(program));
            if (!digest.empty()) {
                EXPECT_EQ(digest, expected.toHex().toUpper().toStdString())
                    << program << ": " << command;
            }
        }
    }
    // "printf '" and "' | openssl md5" round the bytes: 23 characters.
    using inspector::kCommandLineLimit;
    // Exactly at the limit a command is still given; one byte more, on the next check, gives an
    // empty string.
    EXPECT_EQ(inspector::ShellDigestCommand(std::string(kCommandLineLimit - 23, 'a'), false).size(),
              kCommandLineLimit);
    EXPECT_EQ(inspector::ShellDigestCommand(std::string(kCommandLineLimit - 22, 'a'), false), "");
    // Fewer bytes than the limit, but each written as four characters.
    EXPECT_EQ(inspector::ShellDigestCommand(std::string(kCommandLineLimit / 4, '\x01'), false), "");
}

TEST_F(BytesPage, BytesTooLongForACommandLineAreOfferedToBeSaved) {
    auto& save = Page<QPushButton>("bytesSaveBytes");
    // A page of text still makes a command, and no offer.
    Type(QString(2000, u'a') + QStringLiteral("\nb"));
    EXPECT_EQ(Line("bytesCommand").rfind("printf 'aaa", 0), 0u);
    EXPECT_FALSE(save.isVisibleTo(inspector.get()));

    QString text;
    // Each line takes 39 bytes plus the digits of its number, CR LF included: 41,890 bytes in all.
    for (int line = 0; line < 1000; ++line)
        text += QStringLiteral("line %1: %2\n").arg(line).arg(QString(30, u'x'));
    Type(text);
    EXPECT_EQ(Line("bytesCommand").find("too long for a command line"), std::string::npos)
        << "the line box says nothing it cannot show";
    // The number is formatted through QLocale because the note shows it that way, with whatever
    // digit grouping the locale uses.
    const std::string limit =
        QLocale().toString(static_cast<qulonglong>(inspector::kCommandLineLimit)).toStdString();
    EXPECT_NE(Label("bytesCommandNote").find("longer than the " + limit + " characters"),
              std::string::npos)
        << Label("bytesCommandNote");
    ASSERT_TRUE(save.isVisibleTo(inspector.get()));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("memo1.bin"));
    QTest::mouseClick(&save, Qt::LeftButton);
    // The click returns with the dialog still open, so it can be found by its object name and
    // answered from here.
    auto* dialog = inspector->findChild<QFileDialog*>(QStringLiteral("bytesSaveDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(path);
    // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
    Settle();
    const std::string saved = testsupport::ReadFile(path.toStdString());
    EXPECT_EQ(saved, inspector::HashedBytesOf(text).bytes);
    // Ties the file to the main window: hashing what was saved must give the digest Edit1 shows.
    EXPECT_EQ(QCryptographicHash::hash(QByteArray::fromStdString(saved), QCryptographicHash::Md5)
                  .toHex()
                  .toUpper()
                  .toStdString(),
              Edit1());
    EXPECT_NE(Label("bytesCommandNote").find("openssl md5 "), std::string::npos);
}

TEST(HashedBytes, LargeTextsAreWalkedInStepWithTheConversion) {
    // 1 MiB of text with a replaced character near its end: found at its byte.
    QString text(1 << 20, u'x');
    // Breaks stand at 100, 1100 and so on up to 1,048,100, which makes 1049. Each grows to two
    // bytes, so byte offsets run ahead of character positions by up to 1049.
    for (int i = 100; i < text.size(); i += 1000)
        text[i] = u'\n';
    text[text.size() - 5] = QChar(0x0142);
    const auto hashed = inspector::HashedBytesOf(text);
    // Fatal on purpose, since the next lines index the first element.
    ASSERT_EQ(hashed.replaced.size(), 1u);
    EXPECT_EQ(hashed.bytes[hashed.replaced[0].byteOffset], '?');
    // No break follows the replaced character, so it is five from the end in bytes as in
    // characters: byte 1,049,620 for character 1,048,571. A walk that ignored the CR LF growth
    // would miss it by 1049.
    EXPECT_EQ(hashed.replaced[0].byteOffset, hashed.bytes.size() - 5);
    // Adding 999 before dividing rounds up, so the break at position 100 is counted too: 1,049,475
    // / 1000 gives 1049.
    EXPECT_EQ(hashed.lineBreaks, static_cast<std::size_t>((text.size() - 100 + 999) / 1000));
}

} // namespace
