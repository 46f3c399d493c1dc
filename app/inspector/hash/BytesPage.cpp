/*
 * Shows which bytes a text box's digest is made of, and keeps that view in step with the box. The
 * constructor builds the widgets once and ties the text, the algorithm choice and Edit1 to one
 * deferred refresh. Refresh then converts the text with HashedBytesOf and derives the verdict,
 * digest, dump and shell command from that one result. A text too long for a command is kept in
 * fBytes, which SaveBytes writes to a file before it calls Refresh again to reword the note.
 */
#include "app/inspector/hash/BytesPage.h"

#include "app/inspector/PageContext.h"
#include "app/inspector/hash/HashedBytes.h"
#include "app/inspector/parts/ControlNames.h"
#include "app/inspector/parts/CountedWords.h"
#include "app/inspector/parts/DeferredRefresh.h"
#include "app/inspector/parts/HexDump.h"
#include "app/inspector/parts/HexSelections.h"
#include "app/inspector/parts/PageParts.h"
#include "app/inspector/parts/ThenAndNow.h"
#include "platform/bytes.h"
#include "platform/digests.h"

#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <span>

namespace {

using namespace inspector;

// Texts longer than this are looked at again at most every kLongTextPause milliseconds.
constexpr std::size_t kLongText = 65536;
constexpr int kLongTextPause = 100;

// The hex is in capitals, and Refresh compares it with Edit1's text case-sensitively, so a change
// of case here would make every comparison fail.
QString Digest(std::span<const std::uint8_t> bytes, bool sha1) {
    if (sha1) {
        const auto d = platform::Sha1(bytes);
        return QString::fromStdString(platform::HexUpper(d));
    }
    const auto d = platform::Md5(bytes);
    return QString::fromStdString(platform::HexUpper(d));
}

// The span borrows the string's memory: the string must outlive it and must not be changed while
// the span is in use.
std::span<const std::uint8_t> Span(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> Span(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// A path as a POSIX shell reads it whatever it holds: in single quotes, each quote closed,
// escaped and opened again.
QString ShellQuoted(QString path) {
    // The path it's.txt becomes 'it'\''s.txt'. The parameter is a copy, so replacing in place
    // leaves the caller's path alone.
    return QLatin1Char('\'') + path.replace(QLatin1String("'"), QLatin1String("'\\''")) +
           QLatin1Char('\'');
}

// Pads to four hex digits but does not cut longer values: 0x3B1 gives U+03B1 and 0x1F600 gives
// U+1F600.
QString CodePoint(char32_t c) {
    return QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QChar(u'0')).toUpper();
}

class TBytesPage : public QScrollArea {
    Q_OBJECT

public:
    explicit TBytesPage(TPageContext& context);

private:
    void Refresh();
    void RefreshVariants(const QString& text, const std::string& bytes, bool sha1);
    void SaveBytes();

    // The window's own controls, only read here. The page holds references, so they must outlive
    // it.
    const QPlainTextEdit& fMemo;
    const QRadioButton& fSha1;
    const QLineEdit& fEdit1;
    // Its callback goes through the label pointers below, which are null until the constructor's
    // body has filled them in, so it must not run before then.
    TDeferredRefresh fRefresh{*this, [this] { Refresh(); }};

    QLabel* fVerdict = nullptr;
    QLabel* fSummary = nullptr;
    QLabel* fDigest = nullptr;
    QLabel* fThenAndNow = nullptr;
    QLabel* fReplaced = nullptr;
    QPlainTextEdit* fHex = nullptr;
    QLineEdit* fCommand = nullptr;
    QLabel* fCommandNote = nullptr;
    QPushButton* fSaveBytes = nullptr;
    // The bytes the page shows, for Save; the note says where they were last saved.
    std::string fBytes;
    // Empty while the present bytes have not been saved. Refresh clears it when the bytes change,
    // so the note does not go on naming a file that was written from an earlier text.
    QString fSavedTo;
    QLabel* fVariants = nullptr;
    QToolButton* fShowVariants = nullptr;
    // What the dump shows now, so that an edit past its end does not lay it out again.
    std::string fDumped;
    // Compared beside the bytes because they cannot tell the whole story: a typed "?" and a
    // replaced character both give 3F, and only the second is marked.
    std::vector<std::size_t> fMarked;
};

TBytesPage::TBytesPage(TPageContext& context)
    : fMemo(context.Window().hashText), fSha1(context.Window().sha1),
      fEdit1(context.Window().digest) {
    Named(this, "pageBytes", tr("Bytes"),
          tr("The Windows-1252 bytes of the Hash page's text, which its digest is made of"));
    QWidget* body = ScrollingBody(this, "bytesBody");
    auto* layout = new QVBoxLayout(body);
    fVerdict = MakeVerdict(body, "bytesVerdict", tr("Whether Edit1 shows these bytes' digest"));
    layout->addWidget(fVerdict);
    layout->addWidget(MakeTitle(body, "bytesTitle", ControlName("Memo1"),
                                tr(", as the bytes the Hash page hashes")));
    fSummary = MakeLabel(body, "bytesSummary", tr("Byte count and line breaks"));
    layout->addWidget(fSummary);
    fDigest = MakeLabel(body, "bytesDigest", tr("Digest of the bytes"));
    layout->addWidget(fDigest);
    fThenAndNow = MakeLabel(body, "bytesThenAndNow", tr("The digest then and now"));
    layout->addWidget(fThenAndNow);
    fReplaced = MakeLabel(body, "bytesReplaced", tr("Characters that became a question mark"));
    layout->addWidget(fReplaced);
    fHex = MakeTextView(body, "bytesHex", tr("The bytes in hex, with their characters"), 10);
    FitHexDump(fHex);
    // The one row with a stretch factor, so the dump takes the page's spare height.
    layout->addWidget(fHex, 1);

    auto* commandRow = new QHBoxLayout();
    const QString commandTitle = tr("Same digest in a shell:");
    commandRow->addWidget(Named(new QLabel(commandTitle, body), "bytesCommandTitle", commandTitle,
                                tr("Shell command")));
    fCommand =
        Named(new QLineEdit(body), "bytesCommand", tr("Shell command that prints the same digest"));
    fCommand->setReadOnly(true);
    fCommand->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    commandRow->addWidget(fCommand, 1);
    // Takes a callback and not a string, because the command is still empty here and Refresh
    // rewrites it later.
    auto* copy = MakeCopyButton(
        body, "bytesCopyCommand", tr("the shell command"), [this] { return fCommand->text(); },
        TCopyRole::crMain);
    commandRow->addWidget(copy);
    layout->addLayout(commandRow);
    // Where no command line holds the bytes: the bytes to a file, for openssl to read.
    auto* saveRow = new QHBoxLayout();
    fCommandNote = MakeLabel(body, "bytesCommandNote", tr("Why there is no shell command"));
    saveRow->addWidget(fCommandNote, 1);
    fSaveBytes = Named(new QPushButton(tr("Save the bytes..."), body), "bytesSaveBytes",
                       tr("Save Memo1's bytes to a file"),
                       tr("The bytes the Hash page hashes, for openssl to read from the file"));
    connect(fSaveBytes, &QPushButton::clicked, this, &TBytesPage::SaveBytes);
    saveRow->addWidget(fSaveBytes, 0, Qt::AlignTop);
    layout->addLayout(saveRow);
    // Hidden until Refresh finds a text too long for a command; from then on it shows and hides
    // the two together.
    fCommandNote->hide();
    fSaveBytes->hide();

    fShowVariants =
        MakeExpander(body, "bytesShowVariants", tr("Why another tool's digest may differ"));
    layout->addWidget(fShowVariants);
    fVariants = MakeLabel(body, "bytesVariants", tr("Digests of the same text in other forms"));
    ExpandsTo(fShowVariants, fVariants);
    // Three more digests of the whole text: made only while someone looks at them.
    connect(fShowVariants, &QToolButton::toggled, this, [this](bool open) {
        // Refresh skips the variants while they are closed, so on opening they may be blank or
        // belong to an older text. Closing needs no work.
        if (open)
            fRefresh.Schedule();
    });
    layout->addWidget(fVariants);

    // A burst of edits is one refresh: at the end of the event loop's turn, or for a long text
    // at most every kLongTextPause, so that typing into it never waits for the page. Nothing is
    // read until the page is first shown.
    const auto schedule = [this] { fRefresh.Schedule(); };
    // Edit1 is watched too, since the verdict compares with it. The radio button's toggled signal
    // comes both when SHA-1 is chosen and when it is left, so the MD5 button needs no connection.
    connect(&fMemo, &QPlainTextEdit::textChanged, this, schedule);
    connect(&fSha1, &QRadioButton::toggled, this, schedule);
    connect(&fEdit1, &QLineEdit::textChanged, this, schedule);
}

// Reads the controls afresh each time and keeps no record of what changed, so it can be called at
// any moment after construction, as SaveBytes does directly.
void TBytesPage::Refresh() {
    // The raw text, as the Hash command reads it: no-break spaces kept, paragraphs as U+2029.
    const QString text = fMemo.document()->toRawText();
    const THashedBytes hashed = HashedBytesOf(text);
    const bool sha1 = fSha1.isChecked();
    fThenAndNow->setText(TThenAndNow::Digest(
        sha1, QString::fromStdString(platform::HexUpper(platform::Sha256(Span(hashed.bytes))))));
    // Set from the size just measured, so it governs the refreshes after this one. A text of
    // exactly 65536 bytes still has no pause.
    fRefresh.SetPause(hashed.bytes.size() > kLongText ? kLongTextPause : 0);
    const QString algorithm = sha1 ? QStringLiteral("SHA-1") : QStringLiteral("MD5");

    QString summary =
        tr("%1 in Windows-1252, %2 written as CR LF (0D 0A); the text %3 with a line break.")
            .arg(Counted(QT_TR_NOOP("%Ln byte(s)"), hashed.bytes.size()),
                 Counted(QT_TR_NOOP("%Ln line break(s)"), hashed.lineBreaks),
                 hashed.endsWithLineBreak ? tr("ends") : tr("does not end"));
    if (hashed.bytes.size() > kDumpLimit)
        summary += tr(" The dump shows the first %1.").arg(Number(kDumpLimit));
    fSummary->setText(summary);

    const QString digest = Digest(Span(hashed.bytes), sha1);
    // An MD5 digest has 32 hex digits and a SHA-1 digest 40, so switching the algorithm alone
    // makes this false until Edit1 gets a new digest.
    const bool same = fEdit1.text() == digest;
    fVerdict->setText(
        BytesVerdictText(algorithm, hashed.bytes.size(), same, hashed.replaced.size()));
    fDigest->setText(
        tr("%1 of these bytes: %2 — %3")
            .arg(algorithm, digest,
                 same ? tr("the digest Edit1 shows") : tr("Edit1 shows %1").arg(fEdit1.text())));

    // The verdict says when every character has its byte; the list is for those that have not.
    fReplaced->setVisible(!hashed.replaced.empty());
    if (hashed.replaced.empty()) {
        fReplaced->setText(
            tr("Every character has a Windows-1252 byte; no character became \"?\"."));
    } else {
        QStringList list;
        for (const TReplacedChar& r : hashed.replaced) {
            // With nine replaced characters the list names eight and ends in "…"; with exactly
            // eight the loop ends first and nothing is added.
            if (list.size() == 8) {
                list << tr("…");
                break;
            }
            // Built from the whole code point, so a character beyond U+FFFF, two units in the
            // QString, is shown as one.
            list << tr("%1 %2 at byte %3")
                        .arg(QString::fromUcs4(&r.character, 1), CodePoint(r.character))
                        .arg(r.byteOffset);
        }
        fReplaced->setText(
            tr("%1 no Windows-1252 byte and became \"?\" (3F), marked in the "
               "dump: %2.")
                .arg(Counted(QT_TR_NOOP("%Ln character(s) had"), hashed.replaced.size()),
                     list.join(QStringLiteral(", "))));
    }

    const std::size_t dumped = std::min(hashed.bytes.size(), kDumpLimit);
    std::vector<std::size_t> marked;
    for (const TReplacedChar& r : hashed.replaced) {
        // Stopping at the first offset outside the dump relies on HashedBytesOf listing the
        // characters in text order. An offset equal to dumped is already one past the last byte
        // shown.
        if (r.byteOffset >= dumped)
            break;
        marked.push_back(r.byteOffset);
    }
    const std::string_view head(hashed.bytes.data(), dumped);
    // Leaving an unchanged dump alone also keeps the reader's scroll position, which setPlainText
    // would lose.
    if (head != fDumped || marked != fMarked) {
        fHex->setPlainText(HexDump(Span(hashed.bytes), TTextColumn::Windows1252, kDumpLimit));
        // Marks go on after the text is set, because setPlainText replaces the content they belong
        // to.
        ShowByteSelections(*fHex, dumped, 0, 0, marked);
        fDumped = head;
        fMarked = std::move(marked);
    }

    // An empty result can only mean too long: even an empty text gives a command, printf '' |
    // openssl md5.
    const std::string command = ShellDigestCommand(hashed.bytes, sha1);
    fCommand->setText(QString::fromStdString(command));
    fCommand->setPlaceholderText(command.empty() ? tr("none: too long, see below") : QString());
    const bool tooLong = command.empty();
    // Must come before fBytes is overwritten. After a save the bytes are still equal and the path
    // survives; after an edit they differ and it goes.
    if (hashed.bytes != fBytes)
        fSavedTo.clear();
    // Held only while the Save button is on show; otherwise the page keeps no second copy of the
    // text.
    fBytes = tooLong ? hashed.bytes : std::string();
    if (tooLong) {
        const QString openssl =
            sha1 ? QStringLiteral("openssl sha1") : QStringLiteral("openssl md5");
        // The three values go in with a single arg call, which fills all places in one pass.
        // Chained calls would take a "%3" inside a file's path for a place to fill.
        fCommandNote->setText(
            fSavedTo.isEmpty()
                ? tr("The command would be longer than the %1 characters a command line takes: "
                     "save the bytes to a file and run %2 on it.")
                      .arg(Number(kCommandLineLimit), openssl)
                : tr("Saved the %1 bytes to %2: %3 %2 prints the same digest.")
                      .arg(Number(hashed.bytes.size()), ShellQuoted(fSavedTo), openssl));
    }
    fCommandNote->setVisible(tooLong);
    fSaveBytes->setVisible(tooLong);

    if (fShowVariants->isChecked())
        RefreshVariants(text, hashed.bytes, sha1);
}

void TBytesPage::SaveBytes() {
    auto* dialog = new QFileDialog(this, tr("Save Memo1's bytes"));
    dialog->setObjectName(QStringLiteral("bytesSaveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The dialog is on the heap because open() returns at once, while the user is still choosing.
    // It deletes itself when closed, or goes with the page, its parent.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->selectFile(QStringLiteral("memo1.txt"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        QFile file(path);
        const auto length = static_cast<qint64>(fBytes.size());
        // QFile buffers its writes, so a full disk may only show at the flush; the save counts as
        // done when all three steps succeed.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            file.write(fBytes.data(), length) == length && file.flush()) {
            // Set before Refresh, which words the note from it.
            fSavedTo = path;
            Refresh();
        } else {
            // Stays until the next Refresh rewords or hides the note.
            fCommandNote->setText(tr("Could not save %1: %2").arg(path, file.errorString()));
        }
    });
    dialog->open();
}

// The usual reasons another tool disagrees: it reads LF line ends, or UTF-8.
void TBytesPage::RefreshVariants(const QString& text, const std::string& bytes, bool sha1) {
    QString lfText = text;
    // Raw text marks line and paragraph ends with U+2028 and U+2029. Left in, each would become
    // three UTF-8 bytes and not a line feed.
    lfText.replace(QChar(0x2028), u'\n').replace(QChar(0x2029), u'\n');
    const QByteArray utf8Lf = lfText.toUtf8();
    QByteArray utf8CrLf = utf8Lf;
    // A text of a, line break, b is 61 0A 62 before this and 61 0D 0A 62 after it.
    utf8CrLf.replace("\n", "\r\n");
    std::string ansiLf = bytes;
    // Every CR in these bytes is half of a CR LF pair, so dropping them all leaves just the LF
    // line ends.
    std::erase(ansiLf, '\r');
    fVariants->setText(
        tr("The Hash page hashes Windows-1252 with CR LF line breaks. The same text\n"
           "  in Windows-1252 with LF line breaks (a file saved on Linux): %1\n"
           "  in UTF-8 with LF line breaks (most editors and terminals): %2\n"
           "  in UTF-8 with CR LF line breaks: %3")
            .arg(Digest(Span(ansiLf), sha1), Digest(Span(utf8Lf), sha1),
                 Digest(Span(utf8CrLf), sha1)));
}

} // namespace

// A mismatch is reported first and without the replaced characters, which the page lists in a
// label of its own. As a free function it borrows TBytesPage::tr, which keeps its texts in the
// page's translation context.
QString BytesVerdictText(const QString& algorithm, std::size_t bytes, bool edit1Shows,
                         std::size_t replaced) {
    if (!edit1Shows)
        return TBytesPage::tr(
                   "%1 does not show the %2 of Memo1's %3 as they stand: the text changed "
                   "since the last Hash, or none was made.")
            .arg(ControlName("Edit1"), algorithm, Counted(QT_TR_NOOP("%Ln byte(s)"), bytes));
    if (replaced == 0)
        return TBytesPage::tr("%1 shows the %2 of Memo1's %3 in Windows-1252; every character has "
                              "its byte.")
            .arg(ControlName("Edit1"), algorithm, Counted(QT_TR_NOOP("%Ln byte(s)"), bytes));
    return TBytesPage::tr("%1 shows the %2 of Memo1's %3 in Windows-1252, where characters it has "
                          "no byte for became \"?\" (%4 of them).")
        .arg(ControlName("Edit1"), algorithm, Counted(QT_TR_NOOP("%Ln byte(s)"), bytes),
             Number(replaced));
}

// Made without a parent, so the caller has to take ownership.
QWidget* CreateBytesPage(TPageContext& context) {
    return new TBytesPage(context);
}

#include "BytesPage.moc"
