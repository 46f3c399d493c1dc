/*
 * Builds a scrolling Qt page that takes PKCS#1 v1.5 blocks apart in linked views. A change in the
 * RSA commands schedules Refresh, which rewrites the summaries and lists the blocks. The current
 * row then goes through ShowBlock, which fills the fields, checks and two hex dumps, and on to
 * ShowField, which highlights bytes. A click in a dump travels back through PickByte to the field
 * list, so both dumps follow one selection. The steps share fShown, a pointer into the views that
 * fCommands holds. Selections made by code run with signals blocked and call the next step
 * directly, which keeps the remembered choices the user's own.
 */
#include "app/inspector/rsa/PaddingPage.h"

#include "app/inspector/PageContext.h"
#include "app/inspector/parts/CellColors.h"
#include "app/inspector/parts/ControlNames.h"
#include "app/inspector/parts/CountedWords.h"
#include "app/inspector/parts/DeferredRefresh.h"
#include "app/inspector/parts/HexDump.h"
#include "app/inspector/parts/HexSelections.h"
#include "app/inspector/parts/PageParts.h"
#include "app/inspector/parts/ThenAndNow.h"
#include "app/inspector/rsa/Pkcs1BlockText.h"
#include "app/inspector/rsa/RsaCommands.h"
#include "cryptoapi/OrmalinErrors.h"
#include "platform/bytes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using namespace inspector;

// One field of an encoded block: bytes [offset, offset + size) in RFC 8017's order.
struct TBlockField {
    // A size of 0 marks an empty field, such as a message of no bytes. It still gets a row, with
    // "none" for its bytes, but no click in a dump can land on it.
    std::size_t offset = 0, size = 0;
    QString name, value, meaning;
};

// The role of a block row's first column: the command (0 Encrypt, 1 Decrypt) and the view's
// index, as command * 2^32 + index.
constexpr int kBlockRole = Qt::UserRole;
// The row's index in fFieldList. It shares its number with kBlockRole without a clash, because the
// two roles are set on the items of different trees.
constexpr int kFieldRole = Qt::UserRole;
// The message is shown as text up to this many characters.
constexpr std::size_t kMessagePreview = 48;

// A list as tall as its header and this many rows.
void FitRows(QTreeWidget* tree, int rows) {
    // With a line spacing of 16 a row counts as 20 pixels, so 5 rows and the header take 6 * 20 =
    // 120, plus the frame on both sides and 4 to spare. The height is fixed: more rows than asked
    // for scroll inside the list.
    const int row = tree->fontMetrics().lineSpacing() + 4;
    tree->setFixedHeight(row * (rows + 1) + 2 * tree->frameWidth() + 4);
}

// The page's widget. Its constructor builds empty controls and connects them; the texts that
// depend on a command are written in Refresh and the methods it calls.
class TPaddingPage : public QScrollArea {
    Q_OBJECT

public:
    explicit TPaddingPage(TPageContext& context);

private:
    void MakeBlocksSection(QWidget* body, QVBoxLayout* layout);
    void MakeFieldsSection(QWidget* body, QVBoxLayout* layout);
    void MakeChecksSection(QWidget* body, QVBoxLayout* layout);
    void Refresh();
    void ShowSummaries();
    // Appends the rows of one command. kind becomes the upper half of the row's key, so it must be
    // 0 for Encrypt and 1 for Decrypt, as ViewOf reads it back.
    void AddBlockRows(const std::optional<TRsaCommand>& command, const QString& name, int kind);
    // Null for a null item, for a row without a key and for a key that no longer finds a view. The
    // result points into the command's own vector and must not be kept once that command is
    // replaced.
    const lab::TCipherBlockView* ViewOf(const QTreeWidgetItem* item) const;
    void ShowBlock(QTreeWidgetItem* item);
    void ShowField(QTreeWidgetItem* item);
    // Takes an index in RFC 8017's order; a caller with a position in the CryptoAPI dump converts
    // it first.
    void PickByte(std::size_t bigEndianIndex);
    std::vector<TBlockField> FieldsOf(const lab::TPkcs1Block& block) const;
    QString CopyText() const;
    // Empty for a command of the held pair; else which pair it was made for.
    QString ReplacedPair(const TRsaCommand& command) const;
    QString VerdictText() const;

    TRsaCommands fCommands;
    TDeferredRefresh fRefresh{*this, [this] { Refresh(); }};
    // Borrowed from the views of the last Encrypt or Decrypt, never owned. It can be set while its
    // block is empty, when the raw decryption gave nothing, so the code tests both before it reads
    // a block.
    const lab::TCipherBlockView* fShown = nullptr; // the block whose fields are listed
    // Runs parallel to the rows of fFields: entry i describes row i, and ShowBlock rebuilds both
    // together.
    std::vector<TBlockField> fFieldList;
    QString fChosenBlock; // the row the user chose, by its first two columns
    // The row of the field the user chose, -1 for none. Being a position and not a name, it is
    // checked against the row count before use, since another block may have fewer fields.
    int fChosenField = -1;

    QLabel* fVerdict = nullptr;
    QLabel* fEncryptSummary = nullptr;
    QLabel* fDecryptSummary = nullptr;
    QTreeWidget* fBlocks = nullptr;
    QLabel* fBlockVerdict = nullptr;
    QTreeWidget* fFields = nullptr;
    QPlainTextEdit* fRfc = nullptr;
    QPlainTextEdit* fLittle = nullptr;
    QTreeWidget* fChecks = nullptr;
};

// The sections are created in the order they appear. The block list's handler reaches fFields and
// fChecks, which are made after it, but cannot run before they exist because the list has no rows
// until Refresh.
TPaddingPage::TPaddingPage(TPageContext& context) : fCommands(context.Window(), true, this) {
    Named(this, "pagePadding", tr("Padding"),
          tr("The PKCS#1 v1.5 encoded block of each cipher block of the last Encrypt and "
             "Decrypt, field by field, with CryptDecrypt's checks"));
    QWidget* body = ScrollingBody(this, "paddingBody", tr("Padding page"));
    auto* layout = new QVBoxLayout(body);
    fVerdict = MakeVerdict(body, "paddingVerdict", tr("What CryptDecrypt made of the blocks"));
    layout->addWidget(fVerdict);
    MakeBlocksSection(body, layout);
    MakeFieldsSection(body, layout);
    MakeChecksSection(body, layout);
    layout->addStretch(1);

    connect(&fCommands, &TRsaCommands::Changed, this, [this] {
        // A new command drops the old choice. Otherwise a remembered "Decrypt" and "1" would match
        // the new command's first row too and win over a block that was refused.
        fChosenBlock.clear();
        fRefresh.Schedule();
    });
}

// The two commands' summaries, the padding then and now, and their cipher blocks, one row each.
void TPaddingPage::MakeBlocksSection(QWidget* body, QVBoxLayout* layout) {
    fEncryptSummary = MakeLabel(body, "paddingEncryptSummary", tr("The last Encrypt"));
    layout->addWidget(fEncryptSummary);
    fDecryptSummary = MakeLabel(body, "paddingDecryptSummary", tr("The last Decrypt"));
    layout->addWidget(fDecryptSummary);
    auto* thenAndNow = MakeLabel(body, "paddingThenAndNow", tr("The padding then and now"));
    thenAndNow->setText(TThenAndNow::Padding());
    layout->addWidget(thenAndNow);

    fBlocks = MakeTable(body, "paddingBlocks", tr("Cipher blocks"),
                        tr("Select a block to take its encoded block apart"),
                        {tr("Command"), tr("Block"), tr("CryptDecrypt"), tr("Verdict")});
    FitRows(fBlocks, 6);
    layout->addWidget(fBlocks);
    fBlockVerdict = MakeLabel(body, "paddingBlockVerdict", tr("Verdict on the selected block"));
    auto* verdictRow = new QHBoxLayout();
    verdictRow->addWidget(fBlockVerdict, 1);
    verdictRow->addWidget(MakeCopyButton(
        body, "paddingCopy", tr("the selected block: its verdict, fields, checks and hex"),
        [this] { return CopyText(); }, TCopyRole::crMain));
    layout->addLayout(verdictRow);
    connect(fBlocks, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Refresh blocks this signal, so a row it picks by itself is not taken for the user's.
        // Command and number together identify a row across a rebuild, when the old items are
        // gone.
        fChosenBlock = item != nullptr ? item->text(0) + item->text(1) : QString();
        // The chosen field belonged to the block being left; the new one starts at its field at
        // fault or its last field.
        fChosenField = -1;
        ShowBlock(item);
    });
}

// The selected block's fields, and its bytes in both orders, where a click picks a field.
void TPaddingPage::MakeFieldsSection(QWidget* body, QVBoxLayout* layout) {
    fFields = MakeTable(body, "paddingFields", tr("Fields of the encoded block"),
                        tr("Select a field to highlight its bytes in both byte orders"),
                        {tr("Bytes"), tr("Field"), tr("Value"), tr("Meaning")});
    FitRows(fFields, 5);
    layout->addWidget(fFields);

    auto* orders = new QGridLayout();
    auto* rfcTitle = MakeLabel(body, "paddingRfcTitle", tr("RFC 8017's order"));
    rfcTitle->setText(tr("RFC 8017's order: EM[0] first, as OpenSSL writes the block"));
    orders->addWidget(rfcTitle, 0, 0);
    auto* littleTitle = MakeLabel(body, "paddingLittleTitle", tr("CryptoAPI's order"));
    littleTitle->setText(tr("CryptoAPI's order: least significant byte first, EM[0] last"));
    orders->addWidget(littleTitle, 0, 1);
    // Side by side the two dumps share the width: each shows its offsets and hex, and scrolls to
    // its text column where the Inspector is narrow.
    fRfc = MakeTextView(body, "paddingRfcHex", tr("The encoded block in RFC 8017's order"), 8);
    fLittle =
        MakeTextView(body, "paddingLittleHex", tr("The encoded block in CryptoAPI's order"), 8);
    orders->addWidget(fRfc, 1, 0);
    orders->addWidget(fLittle, 1, 1);
    orders->setColumnStretch(0, 1);
    orders->setColumnStretch(1, 1);
    layout->addLayout(orders);

    connect(fFields, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        fChosenField = item != nullptr ? fFields->indexOfTopLevelItem(item) : -1;
        ShowField(item);
    });
    // Asked for as a callable and not as a number, because the handlers are connected once while
    // the block on show changes. It gives 0 when there is no block to click in.
    const auto dumped = [this] {
        return fShown != nullptr && fShown->block ? fShown->block->k : 0;
    };
    PicksBytes(*fRfc, dumped, [this](std::size_t byte) { PickByte(byte); });
    // A click here counts from the least significant byte, while fFieldList counts from EM[0]. The
    // conversion is its own inverse: with k = 128, byte 125 of this dump is EM[2], and EM[2] is
    // byte 125 here.
    PicksBytes(*fLittle, dumped, [this](std::size_t byte) {
        if (fShown != nullptr && fShown->block)
            PickByte(fShown->block->LittleEndianIndex(byte));
    });
}

// CryptDecrypt's checks on the selected block, and in the details what the block is and where
// it comes from.
void TPaddingPage::MakeChecksSection(QWidget* body, QVBoxLayout* layout) {
    fChecks = MakeTable(body, "paddingChecks", tr("CryptDecrypt's checks"),
                        tr("The checks a decryption makes, in order, each with its verdict"),
                        {tr("Check"), tr("Verdict"), tr("Byte"), tr("Why")});
    FitRows(fChecks, 5);
    layout->addWidget(fChecks);
    QVBoxLayout* details =
        AddDetails(body, layout, "paddingDetails", tr("How these blocks are read"));
    details->addWidget(MakeTitle(body, "paddingTitle", tr("The encoded block"),
                                 tr(" (EM = 00 02 padding 00 message) behind each cipher block of "
                                    "the last Encrypt and Decrypt, as the held key pair's private "
                                    "half decrypts it")));
    auto* source = MakeLabel(body, "paddingSource", tr("Where the block comes from"));
    // The same words that BlockSourceText gives to callers outside this page, so the two cannot
    // drift apart.
    source->setText(BlockSourceText());
    details->addWidget(source);
}

// Rebuilds the page from the last two commands. The order matters: the old rows and fShown go
// first, then the new rows come, then one of them is made current and shown.
void TPaddingPage::Refresh() {
    ShowSummaries();
    // Clearing the list and setting its current row would both emit currentItemChanged, whose
    // handler would overwrite fChosenBlock and fChosenField with a choice the user did not make.
    const QSignalBlocker block(fBlocks);
    fBlocks->clear();
    // The old pointer may lead into a command that has been replaced, so it is dropped before the
    // new rows are read.
    fShown = nullptr;
    AddBlockRows(fCommands.LastEncrypt(), tr("Encrypt"), 0);
    AddBlockRows(fCommands.LastDecrypt(), tr("Decrypt"), 1);
    // The user's row, else the first block CryptDecrypt refuses, else the first.
    QTreeWidgetItem* current = nullptr;
    // An empty fChosenBlock means no choice and matches nothing. Both loops stop once current is
    // set, so the second one runs only if the user's row was not found.
    for (int i = 0; i < fBlocks->topLevelItemCount() && current == nullptr; ++i) {
        QTreeWidgetItem* item = fBlocks->topLevelItem(i);
        if (!fChosenBlock.isEmpty() && item->text(0) + item->text(1) == fChosenBlock)
            current = item;
    }
    for (int i = 0; i < fBlocks->topLevelItemCount() && current == nullptr; ++i) {
        const lab::TCipherBlockView* view = ViewOf(fBlocks->topLevelItem(i));
        // Rows without a view, such as the single row for another key's Encrypt, are passed over
        // here but can still become current as the first row.
        if (view != nullptr && view->decryptError != ERROR_SUCCESS)
            current = fBlocks->topLevelItem(i);
    }
    if (current == nullptr)
        current = fBlocks->topLevelItem(0);
    if (current != nullptr)
        fBlocks->setCurrentItem(current);
    // Called directly because the signal is blocked. With no rows current is null, and ShowBlock
    // then empties the fields, checks and dumps.
    ShowBlock(current);
}

// Writes the page's verdict and one summary for each command. The Decrypt part returns early when
// there has been none, so code added after it would not run in that case.
void TPaddingPage::ShowSummaries() {
    fVerdict->setText(VerdictText());
    const auto& encrypt = fCommands.LastEncrypt();
    // Staleness is asked only of an Encrypt for the held pair: one for a foreign key was not made
    // with the pair KeyGen replaces, and falls to its own text below.
    if (encrypt && encrypt->heldKey && fCommands.Stale(*encrypt)) {
        fEncryptSummary->setText(
            tr("Encrypt: %Ln block(s) made for %1, which KeyGen has replaced: the verdicts below "
               "are that pair's; the held pair now refuses these blocks. Encrypt again to see the "
               "new pair's.",
               nullptr, static_cast<int>(encrypt->blockCount))
                .arg(ReplacedPair(*encrypt)));
    } else if (!encrypt) {
        fEncryptSummary->setText(tr("Encrypt: none yet since the Inspector started; the page "
                                    "takes apart the blocks of the next one."));
    } else if (!encrypt->heldKey) {
        fEncryptSummary->setText(
            tr("Encrypt: %1 for a public key whose private half the program does not hold (%2 "
               "is not the held pair's). Only that key's owner can see the encoded blocks: that "
               "is the point of the scheme. Decrypt, which uses the held pair, cannot read them.")
                .arg(Counted(QT_TR_NOOP("%Ln byte(s)"), encrypt->cipher.size()),
                     ControlName("txtPubKey")));
    } else {
        fEncryptSummary->setText(
            tr("Encrypt: %Ln block(s) of %1 bytes for the held pair's public half (%2, 64 a "
               "block, then the closing block of no text).",
               nullptr, static_cast<int>(encrypt->blockCount))
                .arg(
                    inspector::Number(encrypt->keyBytes),
                    inspector::Counted(QT_TR_NOOP("%Ln text byte(s)"), encrypt->plainText.size())));
    }
    const auto& decrypt = fCommands.LastDecrypt();
    if (!decrypt) {
        fDecryptSummary->setText(tr("Decrypt: none yet since the Inspector started."));
        return;
    }
    QString text = tr("Decrypt: read %Ln block(s) from %1 of %2.", nullptr,
                      static_cast<int>(decrypt->blockCount))
                       .arg(inspector::Counted(QT_TR_NOOP("%Ln byte(s)"), decrypt->cipher.size()),
                            inspector::ControlName("txtCipherText"));
    // Replaces the sentence built above as a whole; the outcome of the blocks is appended to
    // whichever of the two stands.
    if (fCommands.Stale(*decrypt))
        text = tr("Decrypt, with %1 (KeyGen has replaced it since): read %Ln block(s) from %2 "
                  "of %3.",
                  nullptr, static_cast<int>(decrypt->blockCount))
                   .arg(ReplacedPair(*decrypt),
                        inspector::Counted(QT_TR_NOOP("%Ln byte(s)"), decrypt->cipher.size()),
                        inspector::ControlName("txtCipherText"));
    const auto refused = std::find_if(
        decrypt->views.begin(), decrypt->views.end(),
        [](const lab::TCipherBlockView& view) { return view.decryptError != ERROR_SUCCESS; });
    // Tested first, since an empty cipher text has no refused view and would otherwise fall
    // through to the claim that every block was accepted.
    if (decrypt->cipher.empty())
        text += tr(" An empty cipher text decrypts to an empty text.");
    else if (refused != decrypt->views.end())
        text += tr(" CryptDecrypt refused block %1 with NTE_BAD_DATA and Decrypt stopped there: "
                   "%2")
                    .arg(refused->index + 1)
                    .arg(TPkcs1BlockText::Verdict(*refused));
    else if (decrypt->views.size() < decrypt->blockCount)
        text += tr(" The first %1 are taken apart here.").arg(decrypt->views.size());
    else
        text += tr(" CryptDecrypt accepted every block.");
    fDecryptSummary->setText(text);
}

void TPaddingPage::AddBlockRows(const std::optional<TRsaCommand>& command, const QString& name,
                                int kind) {
    if (!command)
        return;
    // The views of such a command cannot be read here, so one row stands for all its blocks,
    // whatever their number.
    if (!command->heldKey) {
        auto* item = new QTreeWidgetItem(
            fBlocks, {name, tr("all"), tr("cannot be read here"),
                      tr("made for another key's public half: only its owner sees the blocks")});
        // An invalid value is the mark ViewOf looks for. Without it a missing key would read as 0,
        // which is the first block of Encrypt.
        item->setData(0, kBlockRole, QVariant());
        return;
    }
    const QString replaced = ReplacedPair(*command);
    for (const lab::TCipherBlockView& view : command->views) {
        const bool accepted = view.decryptError == ERROR_SUCCESS;
        QString verdict = TPkcs1BlockText::Verdict(view);
        QString answer =
            accepted ? tr("accepts") : QString::fromStdString(ErrorName(view.decryptError));
        // For a replaced pair the answer is put in the past tense and the verdict names the pair,
        // as neither need hold for the pair in use now.
        if (!replaced.isEmpty()) {
            answer = tr("%1 (replaced pair)").arg(accepted ? tr("accepted") : answer);
            verdict = tr("made for %1: %2").arg(replaced, verdict);
        }
        auto* item =
            new QTreeWidgetItem(fBlocks, {name, QString::number(view.index + 1), answer, verdict});
        item->setToolTip(3, verdict);
        // The 1 is widened to 64 bits before the shift, which an int could not hold. Block 3 of
        // Decrypt has index 2 and gets 4294967296 + 2 = 4294967298. ViewOf uses the index as a
        // position, so view.index must equal the view's place in command->views.
        item->setData(0, kBlockRole,
                      QVariant::fromValue<qulonglong>((qulonglong{1} << 32) * kind + view.index));
    }
}

// Picks one line by priority: nothing run yet, a refused block in the last Decrypt, blocks of a
// replaced pair, an Encrypt for another key, and last the good news. A refusal comes before
// staleness because it names the block and the reason, and that holds whichever pair was used.
QString TPaddingPage::VerdictText() const {
    const auto& encrypt = fCommands.LastEncrypt();
    const auto& decrypt = fCommands.LastDecrypt();
    if (!encrypt && !decrypt)
        return tr("No Encrypt or Decrypt yet: click one on the RSA page to see its blocks here.");
    if (decrypt) {
        const auto refused = std::find_if(
            decrypt->views.begin(), decrypt->views.end(),
            [](const lab::TCipherBlockView& view) { return view.decryptError != ERROR_SUCCESS; });
        if (refused != decrypt->views.end())
            return tr("The last Decrypt failed at block %1: %2")
                .arg(refused->index + 1)
                .arg(TPkcs1BlockText::Verdict(*refused));
    }
    if ((encrypt && fCommands.Stale(*encrypt)) || (decrypt && fCommands.Stale(*decrypt)))
        return tr("These blocks were made for a key pair KeyGen has replaced: Encrypt again to "
                  "see the held pair's.");
    if (encrypt && !encrypt->heldKey)
        return tr("The last Encrypt was for another key: only its owner can see its blocks.");
    return tr("Every block shown passes CryptDecrypt's checks.");
}

QString TPaddingPage::ReplacedPair(const TRsaCommand& command) const {
    if (!fCommands.Stale(command))
        return {};
    // The pair numbers are compared by distance: a command made with pair 4 is from "the previous
    // key pair" while pair 5 is held, and from "an earlier" one once pair 6 is.
    return fCommands.KeyPair() - command.keyPair == 1 ? tr("the previous key pair")
                                                      : tr("an earlier key pair");
}

const lab::TCipherBlockView* TPaddingPage::ViewOf(const QTreeWidgetItem* item) const {
    if (item == nullptr || !item->data(0, kBlockRole).isValid())
        return nullptr;
    // Splits the key again: 4294967298 gives 1 above, so Decrypt, and 2 below, its third view. The
    // bounds check after it covers a row that has outlived its command's views.
    const qulonglong key = item->data(0, kBlockRole).toULongLong();
    const auto& command = (key >> 32) == 0 ? fCommands.LastEncrypt() : fCommands.LastDecrypt();
    const std::size_t index = key & 0xFFFFFFFFu;
    if (!command || index >= command->views.size())
        return nullptr;
    return &command->views[index];
}

// Turns the spans of lab::BlockFields into display rows, in the order they come. The meaning of a
// field depends on whether its value is the required one, so a bad block is explained in the same
// table as a good one.
std::vector<TBlockField> TPaddingPage::FieldsOf(const lab::TPkcs1Block& b) const {
    const auto hex = [](std::uint8_t value) {
        return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    };
    std::vector<TBlockField> fields;
    for (const lab::TFieldSpan& span : lab::BlockFields(b)) {
        TBlockField f{span.offset, span.length, {}, {}, {}};
        switch (span.field) {
        case lab::TBlockField::bfLeading:
            f.name = tr("Leading byte");
            f.value = hex(b.firstByte);
            f.meaning = b.firstByte == 0 ? tr("00: keeps the block's value below the modulus")
                                         : tr("must be 00");
            break;
        case lab::TBlockField::bfType:
            f.name = tr("Block type");
            f.value = hex(b.blockType);
            f.meaning = b.blockType == 2 ? tr("02: a block for encryption (random padding)")
                                         : tr("must be 02, the block type of encryption");
            break;
        case lab::TBlockField::bfPadding:
            f.name = tr("Padding string");
            f.value = tr("%1 bytes").arg(b.paddingLength);
            // The missing separator is tested before the length: without one the padding is simply
            // the rest of the block, and even a long run of it is no valid padding.
            f.meaning =
                !b.separator ? tr("no 00 follows: the padding runs to the end, no message")
                : b.paddingLength >= lab::kMinPadding
                    ? tr("random bytes, none of them 00 (the first 00 would end them); at least 8")
                    : tr("none of them 00, but fewer than the 8 a block needs");
            break;
        case lab::TBlockField::bfSeparator:
            f.name = tr("Separator");
            f.value = QStringLiteral("00");
            f.meaning = tr("the first 00 after EM[1]");
            break;
        case lab::TBlockField::bfMessage: {
            const auto message = b.Message();
            f.name = tr("Message");
            f.value = tr("%1 bytes").arg(message.size());
            if (!message.empty()) {
                QString preview;
                // Bytes outside printable ASCII become dots, so control characters cannot disturb
                // the table. A message of 64 bytes shows its first 48.
                for (const std::uint8_t byte :
                     message.first(std::min(message.size(), kMessagePreview)))
                    preview += byte < 0x20 || byte > 0x7E ? QLatin1Char('.')
                                                          : QLatin1Char(static_cast<char>(byte));
                f.value +=
                    QStringLiteral(": \"%1\"%2")
                        .arg(preview)
                        .arg(message.size() > kMessagePreview ? QStringLiteral("…") : QString());
            }
            // The 11 bytes are 00, 02, at least 8 of padding and the 00 separator; a 128-byte
            // block leaves room for 117.
            f.meaning =
                tr("what CryptDecrypt hands back; at most k - 11 = %1 bytes").arg(b.MessageLimit());
            break;
        }
        }
        fields.push_back(std::move(f));
    }
    return fields;
}

// Fills the fields, checks and dumps for a row, or empties them and says why there is no block.
// ShowField comes last, since it needs the new fFieldList, the new dumps and the current field.
void TPaddingPage::ShowBlock(QTreeWidgetItem* item) {
    fShown = ViewOf(item);
    // Held to the end of the method, so that neither the clearing nor the selection below reaches
    // the handler that records fChosenField. A refresh can therefore return to the user's field.
    const QSignalBlocker blockFields(fFields);
    fFields->clear();
    fChecks->clear();
    fFieldList.clear();
    if (fShown == nullptr || !fShown->block) {
        fBlockVerdict->setText(item == nullptr ? QString()
                               : fShown != nullptr
                                   ? TPkcs1BlockText::Verdict(*fShown)
                                   : tr("The program does not hold the private half of the key "
                                        "this cipher text was made for, so nobody here can see "
                                        "its encoded blocks: only their owner can."));
        fRfc->clear();
        fLittle->clear();
        return;
    }
    const lab::TPkcs1Block& b = *fShown->block;
    // item is not null here, because ViewOf gives no view for a null one. The row's verdict is
    // filled in last, so that a percent sign in it is not taken for a place marker.
    fBlockVerdict->setText(
        tr("Block %1, %2 bytes (k = %2): %3").arg(fShown->index + 1).arg(b.k).arg(item->text(3)));
    // ASCII in the text column: the padding is random bytes, no text, and a screen reader
    // hears a dump's characters as they stand.
    fRfc->setPlainText(HexDump(b.bigEndian, TTextColumn::Ascii));
    fLittle->setPlainText(HexDump(b.littleEndian, TTextColumn::Ascii));

    fFieldList = FieldsOf(b);
    // No field contains SIZE_MAX, so a block without a failure, or with one that names no byte,
    // leaves faultField at -1.
    std::size_t fault = SIZE_MAX;
    if (b.firstFailure && b.checks[*b.firstFailure].faultByte)
        fault = *b.checks[*b.firstFailure].faultByte;
    int faultField = -1;
    for (std::size_t i = 0; i < fFieldList.size(); ++i) {
        const TBlockField& f = fFieldList[i];
        // A field at offset 2 with 8 bytes reads "2-9", both ends included, while the field itself
        // is a half-open range.
        const QString bytes = f.size > 1
                                  ? QStringLiteral("%1-%2").arg(f.offset).arg(f.offset + f.size - 1)
                              : f.size == 1 ? QString::number(f.offset)
                                            : tr("none");
        auto* row = new QTreeWidgetItem(fFields, {bytes, f.name, f.value, f.meaning});
        row->setToolTip(3, f.meaning);
        row->setData(0, kFieldRole, static_cast<int>(i));
        // An empty field counts as one byte wide, so a fault at its offset can still find it. The
        // loop keeps the last match: if an empty padding and the separator both start at 2, a
        // fault at byte 2 selects the separator.
        if (fault >= f.offset && fault < f.offset + std::max<std::size_t>(f.size, 1))
            faultField = static_cast<int>(i);
    }

    const QColor failure = FailureColor(fChecks->palette());
    for (const lab::TCheckVerdict& check : b.checks) {
        QString where;
        // Gives the position in both orders, so it can be found in either dump: in a block of 128
        // bytes, byte 1 is CryptoAPI's 126.
        if (check.faultByte)
            where = tr("%1 (CryptoAPI's %2)")
                        .arg(*check.faultByte)
                        .arg(b.LittleEndianIndex(*check.faultByte));
        const QString explanation = TPkcs1BlockText::Explanation(b, check);
        auto* row = new QTreeWidgetItem(fChecks, {TPkcs1BlockText::Rule(check.check),
                                                  check.passed ? tr("passed") : tr("failed"), where,
                                                  explanation});
        row->setToolTip(3, explanation);
        if (!check.passed) {
            QFont font = row->font(0);
            font.setBold(true);
            for (int c = 0; c < 4; ++c) {
                row->setFont(c, font);
                row->setForeground(c, failure);
            }
        }
    }
    // The field at fault, else the one the user chose, else the message.
    int current = faultField;
    if (current < 0 && fChosenField >= 0 && fChosenField < fFields->topLevelItemCount())
        current = fChosenField;
    // With no rows this stays -1 and nothing is selected.
    if (current < 0)
        current = fFields->topLevelItemCount() - 1;
    if (current >= 0)
        fFields->setCurrentItem(fFields->topLevelItem(current));
    // Called directly, since fFields is still blocked and its handler will not run.
    ShowField(fFields->currentItem());
}

// Highlights one field in both dumps and marks the byte of the first failed check. The mark does
// not depend on the selected field, so the fault stays visible while the user looks through the
// others.
void TPaddingPage::ShowField(QTreeWidgetItem* item) {
    if (fShown == nullptr || !fShown->block)
        return;
    const lab::TPkcs1Block& b = *fShown->block;
    std::vector<std::size_t> rfcMarks, littleMarks;
    if (b.firstFailure) {
        if (const auto fault = b.checks[*b.firstFailure].faultByte) {
            rfcMarks.push_back(*fault);
            littleMarks.push_back(b.LittleEndianIndex(*fault));
        }
    }
    std::size_t first = 0, count = 0;
    if (item != nullptr) {
        const auto index = static_cast<std::size_t>(item->data(0, kFieldRole).toInt());
        if (index < fFieldList.size()) {
            first = fFieldList[index].offset;
            count = fFieldList[index].size;
        }
    }
    ShowByteSelections(*fRfc, b.k, first, count, rfcMarks);
    // The same bytes in reverse: RFC bytes [first, first + count) are CryptoAPI's
    // [k - first - count, k - first).
    ShowByteSelections(*fLittle, b.k, count == 0 ? 0 : b.k - first - count, count, littleMarks);
}

// The selected block taken apart as the page shows it, else what the page says instead.
QString TPaddingPage::CopyText() const {
    QStringList parts;
    if (fShown == nullptr || !fShown->block) {
        for (const QLabel* label : {fVerdict, fEncryptSummary, fDecryptSummary, fBlockVerdict})
            if (!label->text().isEmpty())
                parts << label->text();
        return parts.join(QLatin1Char('\n'));
    }
    // The fields' offsets count in RFC 8017's order, as this dump does.
    parts << fBlockVerdict->text() << TableText(*fFields) << TableText(*fChecks)
          << fRfc->toPlainText();
    return parts.join(QStringLiteral("\n\n"));
}

// Finds the field that holds the byte and makes it current; the list's signal then records the
// choice and highlights the bytes. A byte outside the listed fields changes nothing.
void TPaddingPage::PickByte(std::size_t byte) {
    for (std::size_t i = 0; i < fFieldList.size(); ++i) {
        const TBlockField& f = fFieldList[i];
        if (byte >= f.offset && byte < f.offset + f.size) {
            fFields->setCurrentItem(fFields->topLevelItem(static_cast<int>(i)));
            return;
        }
    }
}

} // namespace

// Uses the page class's tr, so the text belongs to the same translation context as the rest of the
// page although this function stands outside the class.
QString BlockSourceText() {
    return TPaddingPage::tr(
        "The block is the raw private-key operation on the cipher block (what openssl "
        "pkeyutl -decrypt -pkeyopt rsa_padding_mode:none prints for a key it holds); the "
        "provider never exports the private half, so only this program, the holder, can "
        "show it. The checks are CryptDecrypt's own, in its order: a block that passes them "
        "all is exactly one it accepts.");
}

QWidget* CreatePaddingPage(TPageContext& context) {
    // The page is created without a parent, so the caller has to put it into a widget or layout
    // that owns it, or delete it.
    return new TPaddingPage(context);
}

#include "PaddingPage.moc"
