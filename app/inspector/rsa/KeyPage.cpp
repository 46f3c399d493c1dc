#include "app/inspector/rsa/KeyPage.h"

#include "app/inspector/PageContext.h"
#include "app/inspector/parts/ControlNames.h"
#include "app/inspector/parts/CountedWords.h"
#include "app/inspector/parts/DeferredRefresh.h"
#include "app/inspector/parts/HexDump.h"
#include "app/inspector/parts/HexSelections.h"
#include "app/inspector/parts/PageParts.h"
#include "app/inspector/parts/ThenAndNow.h"
#include "app/inspector/rsa/KeyDissection.h"
#include "platform/bytes.h"
#include "platform/gui/AnsiText.h"
#include "platform/keyblob.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

using namespace inspector;

// The held key pair is the one KeyGen makes: 1024 bits, so Decrypt reads 128-byte blocks.
constexpr std::size_t kHeldKeyBytes = 128;

// The dissection's texts are UTF-8 (all of them ASCII but the cipher "…").
QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Hex bytes, 16 a line, as the detail views show them: 16 pairs and 15 spaces.
constexpr int kSpacedHexLine = 16 * 3 - 1;
QString SpacedHex(const std::vector<std::uint8_t>& bytes) {
    return QString::fromStdString(platform::HexBytes(bytes, ' ', false, 16));
}

// The role of a field row's first column that holds the field's index in the dissection.
constexpr int kFieldRole = Qt::UserRole;

class TKeyPage : public QScrollArea {
    Q_OBJECT

public:
    explicit TKeyPage(TPageContext& context);

protected:
    // When the pointer leaves the fields, the highlight goes back to the selected one.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (fFields != nullptr && watched == fFields->viewport() && event->type() == QEvent::Leave)
            ShowField(fFields->currentItem());
        return QScrollArea::eventFilter(watched, event);
    }

private:
    void Refresh();
    void RefreshKey();
    void ShowVerdict();
    void ShowDump();
    void ShowFields();
    void ShowForms();
    void RefreshCipher();
    // The field a row of the tree shows; null for none.
    const TBlobField* FieldOf(const QTreeWidgetItem* item) const;
    void ShowField(QTreeWidgetItem* item);
    void ShowBlock(QTreeWidgetItem* item);
    QWidget* MakeBlobSection(QWidget* parent);
    QWidget* MakeFormsSection(QWidget* parent);
    void AddFingerprintRows(QGridLayout& grid, int& row);
    void AddKeyTextRows(QGridLayout& grid, int& row);
    QWidget* MakeCipherSection(QWidget* parent);

    const QPlainTextEdit& fPubKey;
    const QPlainTextEdit& fCipherText;
    TDeferredRefresh fRefresh{*this, [this] { Refresh(); }};
    TKeyDissection fKey;
    TCipherDissection fCipher;

    QLabel* fPageVerdict = nullptr;
    QLabel* fVerdict = nullptr;
    QLabel* fThenAndNow = nullptr;
    QTreeWidget* fFields = nullptr;
    int fChosenField = -1; // the row the user selected last, -1 for none
    QPlainTextEdit* fHex = nullptr;
    QPlainTextEdit* fFieldDetail = nullptr;
    QWidget* fForms = nullptr;
    QPlainTextEdit* fPem = nullptr;
    QLineEdit* fSsh = nullptr;
    QLabel* fSha256 = nullptr;
    QLabel* fSha256Source = nullptr;
    QLabel* fMd5 = nullptr;
    QLabel* fPin = nullptr;
    QLabel* fCipherSummary = nullptr;
    QTreeWidget* fBlocks = nullptr;
    QPlainTextEdit* fBlockWritten = nullptr;
    QPlainTextEdit* fBlockReversed = nullptr;
};

TKeyPage::TKeyPage(TPageContext& context)
    : fPubKey(context.Window().publicKey), fCipherText(context.Window().cipherText) {
    Named(this, "pageKey", tr("Key"),
          tr("The public key blob of the RSA page and its cipher text, field by field"));
    QWidget* body = ScrollingBody(this, "keyBody", tr("Key page"));
    auto* layout = new QVBoxLayout(body);
    fPageVerdict = MakeVerdict(body, "keyPageVerdict", tr("Whether Encrypt can use the key"));
    layout->addWidget(fPageVerdict);
    layout->addWidget(MakeBlobSection(body));
    layout->addWidget(MakeFormsSection(body));
    layout->addWidget(MakeCipherSection(body));
    layout->addStretch(1);

    // Edits arrive a keystroke at a time; one dissection serves a burst of them. Nothing is read
    // until the page is first shown.
    const auto schedule = [this] { fRefresh.Schedule(); };
    connect(&fPubKey, &QPlainTextEdit::textChanged, this, schedule);
    connect(&fCipherText, &QPlainTextEdit::textChanged, this, schedule);
}

QWidget* TKeyPage::MakeBlobSection(QWidget* parent) {
    auto* section = Named(new QWidget(parent), "keyBlobSection", tr("Public key blob"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MakeTitle(section, "keyBlobTitle", ControlName("txtPubKey"),
                                tr(", decoded as Import decodes it")));
    fVerdict = MakeLabel(section, "keyVerdict", tr("Verdict on the blob"));
    layout->addWidget(fVerdict);
    fThenAndNow = MakeLabel(section, "keyThenAndNow", tr("The key length then and now"));
    layout->addWidget(fThenAndNow);

    fFields = MakeTable(section, "keyFields", tr("Fields of the blob"),
                        tr("Select a field to highlight its bytes in the hex view"),
                        {tr("Offset"), tr("Field"), tr("Value"), tr("Meaning")});
    fFields->setMouseTracking(true);
    fFields->setMinimumHeight(fFields->fontMetrics().lineSpacing() * 12);
    layout->addWidget(fFields);
    // The bytes as stored, the selected field highlighted, and beside them the field in full.
    auto* row = new QHBoxLayout();
    fHex = MakeTextView(section, "keyHex", tr("Bytes of the blob in hex"), 10);
    FitHexDump(fHex);
    row->addWidget(fHex);
    fFieldDetail = MakeTextView(section, "keyFieldDetail", tr("The selected field in full"), 10);
    fFieldDetail->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Its sentences wrap; its hex keeps 16 bytes a line.
    FitColumns(fFieldDetail, kSpacedHexLine);
    row->addWidget(fFieldDetail, 1);
    layout->addLayout(row);
    SideBySideWhenRoom(*this, *row);

    connect(fFields, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Only the user's choices reach here; a refresh picks its row with signals blocked.
        fChosenField = item != nullptr ? fFields->indexOfTopLevelItem(item) : -1;
        ShowField(item);
    });
    // Hovering shows a field's bytes for as long as the pointer is on it.
    connect(fFields, &QTreeWidget::itemEntered, this, [this](QTreeWidgetItem* item) {
        if (const TBlobField* field = FieldOf(item))
            ShowByteSelections(*fHex, std::min(fKey.bytes.size(), kDumpLimit), field->offset,
                               field->present);
    });
    fFields->viewport()->installEventFilter(this);
    // A click on a byte of the dump selects the field it belongs to.
    PicksBytes(
        *fHex, [this] { return std::min(fKey.bytes.size(), kDumpLimit); },
        [this](std::size_t byte) {
            for (std::size_t i = 0; i < fKey.fields.size(); ++i) {
                const TBlobField& field = fKey.fields[i];
                if (byte >= field.offset && byte < field.offset + field.present) {
                    fFields->setCurrentItem(fFields->topLevelItem(static_cast<int>(i)));
                    return;
                }
            }
        });
    return section;
}

QWidget* TKeyPage::MakeFormsSection(QWidget* parent) {
    fForms = Named(new QWidget(parent), "keyForms", tr("The key in other forms"));
    auto* grid = new QGridLayout(fForms);
    grid->setContentsMargins(0, 0, 0, 0);
    int row = 0;
    AddFingerprintRows(*grid, row);
    AddKeyTextRows(*grid, row);
    grid->setColumnStretch(1, 1);
    return fForms;
}

// The SHA256 fingerprint, and behind an expander the MD5 one and the SPKI pin, each with what it
// hashes.
void TKeyPage::AddFingerprintRows(QGridLayout& grid, int& row) {
    grid.addWidget(Named(new QLabel(tr("<b>Fingerprint</b>"), fForms), "keyFingerprintTitle",
                         tr("Fingerprint")),
                   row++, 0, 1, 3);
    fSha256 = MakeLabel(fForms, "keySha256", tr("OpenSSH SHA256 fingerprint"));
    fSha256->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    grid.addWidget(fSha256, row, 0, 1, 2);
    grid.addWidget(MakeCopyButton(
                       fForms, "keyCopySha256", tr("the SHA256 fingerprint"),
                       [this] { return fSha256->text(); }, TCopyRole::crMain),
                   row++, 2);
    fSha256Source = MakeLabel(fForms, "keySha256Source", tr("What the fingerprint hashes"));
    fSha256Source->setText(
        tr("SHA-256 over the key in OpenSSH's wire format (string \"ssh-rsa\", mpint e, mpint "
           "n: the Base64 of the OpenSSH line), unpadded Base64, as ssh-keygen -l prints it."));

    auto* showMore = MakeExpander(fForms, "keyMoreFingerprints",
                                  tr("What the fingerprint hashes; MD5 and SPKI pin"));
    grid.addWidget(showMore, row++, 0, 1, 3);
    auto* more = new QWidget(fForms);
    more->setObjectName(QStringLiteral("keyOtherFingerprints"));
    more->setAccessibleName(tr("Other fingerprints"));
    auto* moreLayout = new QVBoxLayout(more);
    moreLayout->setContentsMargins(16, 0, 0, 0);
    moreLayout->addWidget(fSha256Source);
    fMd5 = MakeLabel(more, "keyMd5", tr("OpenSSH MD5 fingerprint"));
    fMd5->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    moreLayout->addWidget(fMd5);
    auto* md5Source = MakeLabel(more, "keyMd5Source", tr("What the MD5 fingerprint hashes"));
    moreLayout->addWidget(md5Source);
    md5Source->setText(
        tr("MD5 over the same OpenSSH wire-format bytes, colon hex, as ssh-keygen -l -E "
           "md5 prints it."));
    fPin = MakeLabel(more, "keySpkiPin", tr("SPKI pin"));
    fPin->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    moreLayout->addWidget(fPin);
    auto* pinSource = MakeLabel(more, "keySpkiPinSource", tr("What the SPKI pin hashes"));
    moreLayout->addWidget(pinSource);
    pinSource->setText(tr("SHA-256 over the DER SubjectPublicKeyInfo (the bytes inside the PEM), "
                          "padded Base64, as used for public key pinning."));
    ExpandsTo(showMore, more);
    grid.addWidget(more, row++, 0, 1, 3);
}

// The key as an OpenSSH line and as PEM, and the commands that check it.
void TKeyPage::AddKeyTextRows(QGridLayout& grid, int& row) {
    grid.addWidget(Named(new QLabel(tr("<b>OpenSSH</b>"), fForms), "keySshTitle", tr("OpenSSH"),
                         tr("OpenSSH public key line")),
                   row, 0);
    fSsh = Named(new QLineEdit(fForms), "keySsh", tr("OpenSSH public key line"));
    fSsh->setReadOnly(true);
    fSsh->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    grid.addWidget(fSsh, row, 1);
    grid.addWidget(MakeCopyButton(
                       fForms, "keyCopySsh", tr("the OpenSSH line"),
                       [this] { return fSsh->text(); }, TCopyRole::crOther),
                   row++, 2);

    auto* showPem = MakeExpander(fForms, "keyShowPem", tr("PEM (SubjectPublicKeyInfo)"));
    grid.addWidget(showPem, row, 0, 1, 2);
    grid.addWidget(MakeCopyButton(
                       fForms, "keyCopyPem", tr("the PEM"), [this] { return fPem->toPlainText(); },
                       TCopyRole::crOther),
                   row++, 2);
    fPem = MakeTextView(fForms, "keyPem", tr("The key as PEM (SubjectPublicKeyInfo)"), 7);
    ExpandsTo(showPem, fPem);
    grid.addWidget(fPem, row++, 0, 1, 3);

    auto* showCommands = MakeExpander(fForms, "keyShowCommands",
                                      tr("Commands that check it with OpenSSL and ssh-keygen"));
    grid.addWidget(showCommands, row++, 0, 1, 3);
    auto* commands = MakeTextView(fForms, "keyCommands", tr("Commands that check the key"), 14);
    commands->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    commands->setPlainText(KeyCommandsText());
    ExpandsTo(showCommands, commands);
    grid.addWidget(commands, row++, 0, 1, 3);
}

QWidget* TKeyPage::MakeCipherSection(QWidget* parent) {
    auto* section = Named(new QWidget(parent), "keyCipherSection", tr("Cipher text blocks"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MakeTitle(section, "keyCipherTitle", ControlName("txtCipherText"),
                                tr(", in the blocks Decrypt reads")));
    fCipherSummary = MakeLabel(section, "keyCipherSummary", tr("Cipher text summary"));
    layout->addWidget(fCipherSummary);
    fBlocks = MakeTable(section, "keyBlocks", tr("Blocks of the cipher text"),
                        tr("Select a block to see it in both byte orders"),
                        {tr("Block"), tr("Offset"), tr("Bytes"), tr("Decrypt takes it"),
                         tr("As CryptoAPI wrote it (least significant first)")});
    fBlocks->setMinimumHeight(fBlocks->fontMetrics().lineSpacing() * 5);
    layout->addWidget(fBlocks);
    // The selected block in both byte orders, side by side.
    auto* orders = new QGridLayout();
    auto* writtenTitle = MakeLabel(section, "keyBlockWrittenTitle", tr("As CryptoAPI returns it"));
    writtenTitle->setText(writtenTitle->accessibleName());
    orders->addWidget(writtenTitle, 0, 0);
    auto* reversedTitle =
        MakeLabel(section, "keyBlockReversedTitle", tr("Reversed, as OpenSSL reads it"));
    reversedTitle->setText(reversedTitle->accessibleName());
    orders->addWidget(reversedTitle, 0, 1);
    fBlockWritten = MakeTextView(section, "keyBlockWritten",
                                 tr("The selected block as CryptoAPI returns it"), 8);
    fBlockReversed = MakeTextView(section, "keyBlockReversed",
                                  tr("The selected block reversed, as OpenSSL reads it"), 8);
    orders->addWidget(fBlockWritten, 1, 0);
    orders->addWidget(fBlockReversed, 1, 1);
    layout->addLayout(orders);
    connect(fBlocks, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { ShowBlock(item); });
    return section;
}

void TKeyPage::Refresh() {
    RefreshKey();
    RefreshCipher();
}

void TKeyPage::RefreshKey() {
    fKey = DissectPublicKey(GetText(fPubKey));
    ShowVerdict();
    ShowDump();
    ShowFields();
    ShowForms();
}

void TKeyPage::ShowVerdict() {
    fThenAndNow->setText(fKey.key ? TThenAndNow::KeyLength(static_cast<int>(fKey.key->bits))
                                  : QString());
    fThenAndNow->setVisible(fKey.key.has_value());
    QString counts =
        tr("%1 from %2")
            .arg(Counted(QT_TR_NOOP("%Ln byte(s)"), fKey.bytes.size()),
                 Counted(QT_TR_NOOP("%Ln Base64 character(s)"), fKey.base64Characters));
    if (fKey.skippedCharacters != 0)
        counts += tr(" (%1 skipped)")
                      .arg(Counted(QT_TR_NOOP("%Ln other character(s)"), fKey.skippedCharacters));
    fPageVerdict->setText(
        fKey.fault ? tr("%1 holds no key Encrypt can use: the import refuses it with %2.")
                         .arg(ControlName("txtPubKey"), FromUtf8(fKey.fault->errorName))
        : fKey.encryptFault
            ? tr("%1 holds a key the import takes, but Encrypt fails with %2.")
                  .arg(ControlName("txtPubKey"), FromUtf8(fKey.encryptFault->errorName))
            : tr("%1 holds a %2-bit RSA public key, ready for Encrypt.")
                  .arg(ControlName("txtPubKey"), Number(fKey.key->bits)));
    if (fKey.fault) {
        const TBlobFault& f = *fKey.fault;
        fVerdict->setText(tr("Not a key the import takes: %1. %2\n%3.")
                              .arg(FromUtf8(f.errorName), FromUtf8(f.rule), counts));
    } else if (fKey.encryptFault) {
        const TBlobFault& f = *fKey.encryptFault;
        fVerdict->setText(tr("The import takes it, but no block can be encrypted for it: Encrypt "
                             "fails with %1. %2\n%3.")
                              .arg(FromUtf8(f.errorName), FromUtf8(f.rule), counts));
    } else {
        fVerdict->setText(tr("A %1-bit RSA public key blob, as Import takes it: %2.")
                              .arg(fKey.key->bits)
                              .arg(counts));
    }
}

void TKeyPage::ShowDump() {
    const std::size_t dumped = std::min(fKey.bytes.size(), kDumpLimit);
    QString hex = HexDump(fKey.bytes, TTextColumn::Ascii, kDumpLimit);
    if (dumped < fKey.bytes.size())
        hex += tr("\n(the first %1 of %2 bytes)").arg(dumped).arg(fKey.bytes.size());
    fHex->setPlainText(hex);
}

void TKeyPage::ShowFields() {
    const QSignalBlocker block(fFields);
    fFields->clear();
    const TBlobFault* fault = fKey.FirstFault();
    for (std::size_t i = 0; i < fKey.fields.size(); ++i) {
        const TBlobField& field = fKey.fields[i];
        const QString offset =
            field.size > 1
                ? QStringLiteral("%1-%2").arg(field.offset).arg(field.offset + field.size - 1)
                : QString::number(field.offset);
        auto* item = new QTreeWidgetItem(fFields, {offset, FromUtf8(field.name),
                                                   FromUtf8(field.value), FromUtf8(field.meaning)});
        item->setToolTip(3, FromUtf8(field.meaning));
        // The item carries its field's index; the field itself says where its bytes are.
        item->setData(0, kFieldRole, QVariant::fromValue<qulonglong>(i));
        if (fault != nullptr && fault->field == i) {
            item->setText(3, item->text(3) +
                                 tr(" (breaks the rule: %1)").arg(FromUtf8(fault->errorName)));
            QFont font = item->font(3);
            font.setBold(true);
            for (int c = 0; c < 4; ++c)
                item->setFont(c, font);
        }
    }
    // A fault shows its field; otherwise the field the user chose, else the modulus.
    QTreeWidgetItem* current = nullptr;
    if (fault != nullptr && fault->field < fKey.fields.size())
        current = fFields->topLevelItem(static_cast<int>(fault->field));
    if (current == nullptr && fChosenField >= 0 && fChosenField < fFields->topLevelItemCount())
        current = fFields->topLevelItem(fChosenField);
    if (current == nullptr && platform::kBlobModulus < fKey.fields.size())
        current = fFields->topLevelItem(static_cast<int>(platform::kBlobModulus));
    if (current != nullptr)
        fFields->setCurrentItem(current);
    ShowField(current);
}

void TKeyPage::ShowForms() {
    fForms->setEnabled(fKey.key.has_value());
    if (fKey.key) {
        const TKeyForms& k = *fKey.key;
        fSha256->setText(FromUtf8(k.sha256Fingerprint));
        fMd5->setText(FromUtf8(k.md5Fingerprint));
        fPin->setText(FromUtf8(k.spkiPin));
        fSsh->setText(FromUtf8(k.sshLine));
        fSsh->setCursorPosition(0);
        fPem->setPlainText(FromUtf8(k.pem).trimmed());
    } else {
        const QString none = tr("(no valid key)");
        for (QLabel* label : {fSha256, fMd5, fPin})
            label->setText(none);
        fSsh->setText(none);
        fPem->setPlainText(none);
    }
}

const TBlobField* TKeyPage::FieldOf(const QTreeWidgetItem* item) const {
    if (item == nullptr)
        return nullptr;
    const auto index = static_cast<std::size_t>(item->data(0, kFieldRole).toULongLong());
    return index < fKey.fields.size() ? &fKey.fields[index] : nullptr;
}

void TKeyPage::ShowField(QTreeWidgetItem* item) {
    const std::size_t dumped = std::min(fKey.bytes.size(), kDumpLimit);
    const TBlobFault* fault = fKey.FirstFault();
    const TBlobField* field = FieldOf(item);
    if (field == nullptr) {
        ShowByteSelections(*fHex, dumped, 0, 0);
        fFieldDetail->setPlainText(fault != nullptr ? FromUtf8(fault->rule) : QString());
        return;
    }
    ShowByteSelections(*fHex, dumped, field->offset, field->present);
    // A field the blob ends before has no bytes (and its offset may lie past the end).
    std::vector<std::uint8_t> stored;
    if (field->present != 0)
        stored.assign(fKey.bytes.begin() + static_cast<std::ptrdiff_t>(field->offset),
                      fKey.bytes.begin() +
                          static_cast<std::ptrdiff_t>(field->offset + field->present));
    QString detail = tr("%1, bytes %2\n").arg(item->text(1), item->text(0));
    if (field - fKey.fields.data() == static_cast<std::ptrdiff_t>(platform::kBlobModulus)) {
        const std::vector<std::uint8_t> reversed(stored.rbegin(), stored.rend());
        detail += tr("Most significant byte first, as OpenSSL and other tools print it:\n") +
                  SpacedHex(reversed) +
                  tr("\n\nAs stored (highlighted beside), least significant byte first:\n") +
                  SpacedHex(stored);
    } else {
        detail += tr("Bytes as stored: ") + SpacedHex(stored);
    }
    if (fault != nullptr)
        detail += QStringLiteral("\n\n") + FromUtf8(fault->rule);
    fFieldDetail->setPlainText(detail);
}

void TKeyPage::RefreshCipher() {
    fCipher = DissectCipherText(GetText(fCipherText), kHeldKeyBytes);
    std::size_t whole = 0;
    for (const TCipherBlock& block : fCipher.blocks)
        whole += block.matchesKey ? 1 : 0;
    QString summary = tr("%1: %2 of %3 bytes, the held key's length (1024 bits, as KeyGen makes "
                         "it).")
                          .arg(Counted(QT_TR_NOOP("%Ln byte(s)"), fCipher.totalBytes),
                               Counted(QT_TR_NOOP("%Ln block(s)"), whole), Number(kHeldKeyBytes));
    if (whole != fCipher.blocks.size())
        summary +=
            tr(" The last %1 bytes make no whole block: Decrypt refuses them (NTE_BAD_DATA).")
                .arg(fCipher.blocks.back().asWritten.size());
    if (fCipher.totalBytes == 0)
        summary = tr("No cipher text: the box decodes to no bytes.");
    fCipherSummary->setText(summary);

    const QSignalBlocker block(fBlocks);
    fBlocks->clear();
    int number = 1;
    for (const TCipherBlock& b : fCipher.blocks) {
        const std::vector<std::uint8_t> head(
            b.asWritten.begin(),
            b.asWritten.begin() +
                static_cast<std::ptrdiff_t>(std::min<std::size_t>(8, b.asWritten.size())));
        new QTreeWidgetItem(fBlocks, {QString::number(number++), QString::number(b.offset),
                                      QString::number(b.asWritten.size()),
                                      b.matchesKey ? tr("yes") : tr("no: not the key's length"),
                                      SpacedHex(head) + QStringLiteral(" …")});
    }
    if (fBlocks->topLevelItemCount() > 0)
        fBlocks->setCurrentItem(fBlocks->topLevelItem(0));
    ShowBlock(fBlocks->currentItem());
}

void TKeyPage::ShowBlock(QTreeWidgetItem* item) {
    if (item == nullptr) {
        fBlockWritten->clear();
        fBlockReversed->clear();
        return;
    }
    const auto& b = fCipher.blocks[static_cast<std::size_t>(fBlocks->indexOfTopLevelItem(item))];
    const QString where = tr("Block %1, bytes %2-%3, ")
                              .arg(item->text(0))
                              .arg(b.offset)
                              .arg(b.offset + b.asWritten.size() - 1);
    fBlockWritten->setPlainText(where + tr("least significant byte first:\n") +
                                SpacedHex(b.asWritten));
    fBlockReversed->setPlainText(where + tr("most significant byte first:\n") +
                                 SpacedHex(b.reversed));
}

} // namespace

QString KeyCommandsText() {
    QString text;
    for (const TKeyCommand& command : KeyCommands())
        text += FromUtf8(command.purpose) + QStringLiteral("\n    ") + FromUtf8(command.command) +
                u'\n';
    return text.trimmed();
}

QWidget* CreateKeyPage(TPageContext& context) {
    return new TKeyPage(context);
}

#include "KeyPage.moc"
