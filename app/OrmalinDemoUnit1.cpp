#include "app/OrmalinDemoUnit1.h"

#include "cryptoapi/CryptoHash.h"
#include "cryptoapi/CryptoKey.h"
#include "cryptoapi/CryptoProvider.h"
#include "cryptoapi/CryptoWrapper.h"
#include "entropy/EntropyWell.h"
#include "platform/bytes.h"
#include "platform/gui/Anchors.h"
#include "platform/gui/AnsiText.h"
#include "platform/gui/Application.h"
#include "platform/gui/Fonts.h"
#include "platform/gui/PageControl.h"
#include "platform/gui/TextBox.h"
#include "platform/rtl.h"
#include "prng/CryptoAPIRNG.h"
#include "prng/isaac.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

// The sample text of Memo1: the listing of btnHashClick below, line for line.
constexpr const char* kHashListing =
    "// The Hash page's command, run on every edit of Memo1 and on a click of btnHash,\r\n"
    "// btnMD5 or btnSHA1: the digest of Memo1's text goes to Edit1.\r\n"
    "void TForm1::btnHashClick(QObject* Sender) {\r\n"
    "    (void)Sender;\r\n"
    "    TCryptoHashType hashType = chtMD5;\r\n"
    "    if (btnSHA1->isChecked())\r\n"
    "        hashType = chtSHA;\r\n"
    "    // Every digest is made by a fresh hash object on the one provider, freed on\r\n"
    "    // every path; when hashing fails Edit1 keeps the text it had.\r\n"
    "    TCryptoHash hash(Need(fProv, \"The CryptoAPI provider\"), hashType);\r\n"
    "    const std::string text = GetText(*Memo1);\r\n"
    "    const std::string digest = hash.HashString(text);\r\n"
    "    SetText(*Edit1, digest);\r\n"
    "}";

constexpr const char* kPoolEmpty = "Key pool empty.  Need more entropy / time.";

// The page commands run with whatever start-up made; an object that start-up could not make is
// reported, never followed.
template <class T> T& Need(const std::unique_ptr<T>& object, const char* name) {
    if (!object)
        throw Exception(std::string(name) + " is missing: it could not be made at start-up");
    return *object;
}

// List boxes show their lines at the fixed item height of the layout.
class TFixedHeightDelegate : public QStyledItemDelegate {
public:
    TFixedHeightDelegate(int height, QObject* parent)
        : QStyledItemDelegate(parent), fHeight(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), fHeight};
    }

private:
    int fHeight;
};

using enum TAnchorKind;
const TAnchors kAll{akLeft, akTop, akRight, akBottom};
const TAnchors kLeftBottom{akLeft, akBottom};
const TAnchors kLeftRightBottom{akLeft, akRight, akBottom};
const TAnchors kLeftTop{akLeft, akTop};
const TAnchors kLeftTopRight{akLeft, akTop, akRight};

// Size of the Hash and RSA pages' client area, and of the Entropy and PRNG pages, which keep a
// border of 5 pixels on every side inside the same area.
constexpr QSize kPageSize(511, 226);
constexpr int kBorder = 5;

template <class T> T* Make(QWidget* parent, const char* name, QRect rect, TAnchors anchors) {
    auto* control = new T(parent);
    control->setObjectName(QString::fromLatin1(name));
    Anchor(*control, rect, anchors);
    return control;
}

QWidget* MakePage(QTabWidget* pages, const char* name, const char* caption, QSize size) {
    auto* page = new QWidget();
    page->setObjectName(QString::fromLatin1(name));
    SetDesignSize(*page, size);
    pages->addTab(page, QString::fromLatin1(caption));
    return page;
}

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, QRect rect, TAnchors anchors,
                         std::string_view text, bool scrollBar) {
    auto* memo = Make<TTextBox>(parent, name, rect, anchors);
    // Tab and Shift+Tab move the focus on, as in the original platform's memos; Ctrl+Tab then
    // reaches the page control.
    memo->setTabChangesFocus(true);
    // The original platform's memos keep a narrow margin around their text; Qt's default of 4
    // pixels would cost a 76-character Base64 line the room it needs.
    memo->document()->setDocumentMargin(2);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // A box that shrinks with the window keeps one line of text in view.
    if (anchors.Has(akTop) && anchors.Has(akBottom))
        memo->setMinimumHeight(memo->fontMetrics().lineSpacing() + 2 * memo->frameWidth() + 4);
    SetText(*memo, text);
    return memo;
}

QPushButton* MakeButton(QWidget* parent, const char* name, QRect rect, TAnchors anchors,
                        const char* caption) {
    auto* button = Make<QPushButton>(parent, name, rect, anchors);
    button->setText(QString::fromLatin1(caption));
    button->setAutoDefault(false);
    return button;
}

QListWidget* MakeList(QWidget* parent, const char* name, QRect rect, TAnchors anchors) {
    auto* list = Make<QListWidget>(parent, name, rect, anchors);
    list->setUniformItemSizes(true);
    list->setItemDelegate(new TFixedHeightDelegate(13, list));
    // A list that shrinks with the window keeps one line in view.
    list->setMinimumHeight(13 + 2 * list->frameWidth());
    return list;
}

// Rectangles inside a bordered page are given in its client area.
QRect Inside(int x, int y, int w, int h) {
    return {x + kBorder, y + kBorder, w, h};
}

void ChainTabs(std::initializer_list<QWidget*> controls) {
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        if (previous != nullptr)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    Application().RegisterMainForm(*this);
    CreateControls();
    ConnectEvents();
    Application().Run("FormCreate", [this] { FormCreate(this); });
}

TForm1::~TForm1() {
    Application().Run("FormDestroy", [this] { FormDestroy(this); });
    emit FormDestroyDone();
}

void TForm1::CreateControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Ormalin Demo"));
    setFont(DesignFont());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    SetDesignSize(*this, QSize(519, 254));
    resize(519, 254);
    move(0, 0);

    PageControl1 = Make<QTabWidget>(this, "PageControl1", QRect(0, 0, 519, 254), kAll);
    UseDesignPageArea(*PageControl1);
    TabSheet1 = MakePage(PageControl1, "TabSheet1", "Hash", kPageSize);
    TabSheet2 = MakePage(PageControl1, "TabSheet2", "RSA", kPageSize);
    TabSheet3 = MakePage(PageControl1, "TabSheet3", "Entropy", kPageSize);
    TabSheet6 = MakePage(PageControl1, "TabSheet6", "PRNG", kPageSize);

    // Hash
    Memo1 = MakeMemo(TabSheet1, "Memo1", {3, 3, 505, 162}, kAll, kHashListing, false);
    btnHash = MakeButton(TabSheet1, "btnHash", {1, 171, 75, 25}, kLeftBottom, "Hash");
    Edit1 = Make<QLineEdit>(TabSheet1, "Edit1", {3, 202, 503, 21}, kLeftRightBottom);
    Edit1->setText(QStringLiteral("Edit1"));
    btnMD5 = Make<QRadioButton>(TabSheet1, "btnMD5", {82, 175, 47, 17}, kLeftBottom);
    btnMD5->setText(QStringLiteral("MD5"));
    btnMD5->setChecked(true);
    btnSHA1 = Make<QRadioButton>(TabSheet1, "btnSHA1", {128, 175, 49, 17}, kLeftBottom);
    btnSHA1->setText(QStringLiteral("SHA-1"));
    // This style's check marks are wider than the original's: a radio button grows to the
    // width its caption needs rather than clip it.
    for (auto [radio, rect] :
         {std::pair{btnMD5, QRect(82, 175, 47, 17)}, std::pair{btnSHA1, QRect(128, 175, 49, 17)}}) {
        rect.setWidth(std::max(rect.width(), radio->sizeHint().width()));
        Anchor(*radio, rect, kLeftBottom);
    }
    ChainTabs({Memo1, btnHash, Edit1, btnMD5, btnSHA1});

    // RSA
    txtPlainText = MakeMemo(TabSheet2, "txtPlainText", {3, 3, 505, 36}, kAll,
                            "Now is the time for all good cryptographers to come to the aid of "
                            "their programmers.",
                            true);
    btnKeyGen = MakeButton(TabSheet2, "btnKeyGen", {3, 43, 75, 25}, kLeftBottom, "KeyGen");
    btnEncrypt = MakeButton(TabSheet2, "btnEncrypt", {84, 43, 75, 25}, kLeftBottom, "Encrypt");
    txtPubKey =
        MakeMemo(TabSheet2, "txtPubKey", {3, 74, 505, 45}, kLeftRightBottom, "txtPubKey", true);
    txtCipherText = MakeMemo(TabSheet2, "txtCipherText", {3, 125, 505, 45}, kLeftRightBottom,
                             "txtCipherText", true);
    btnDecrypt = MakeButton(TabSheet2, "btnDecrypt", {165, 43, 75, 25}, kLeftBottom, "Decrypt");
    txtDecipherText = MakeMemo(TabSheet2, "txtDecipherText", {3, 176, 505, 45}, kLeftRightBottom,
                               "txtDecipherText", true);
    ChainTabs({txtPlainText, btnKeyGen, btnEncrypt, txtPubKey, txtCipherText, btnDecrypt,
               txtDecipherText});

    // Entropy
    txtRegEntropy = MakeMemo(TabSheet3, "txtRegEntropy", Inside(3, 3, 496, 54), kLeftTopRight,
                             "txtRegEntropy", true);
    Button2 =
        MakeButton(TabSheet3, "Button2", Inside(3, 63, 118, 25), kLeftTop, "Crypto API Registry");
    Button2->setToolTip(QStringLiteral("Update only periodically available!"));
    Button3 = MakeButton(TabSheet3, "Button3", Inside(8, 185, 75, 25), kLeftBottom, "Safe Key");
    Button4 = MakeButton(TabSheet3, "Button4", Inside(89, 186, 75, 25), kLeftBottom, "Force Key");
    txtEntropyWellKey = MakeMemo(
        TabSheet3, "txtEntropyWellKey", Inside(2, 94, 496, 85), kAll,
        "Type in here to help generate Entropy.  It measures latency on keystrokes.", true);
    ChainTabs({txtRegEntropy, Button2, Button3, Button4, txtEntropyWellKey});

    // PRNG
    PageControl3 = Make<QTabWidget>(TabSheet6, "PageControl3", Inside(0, 0, 501, 216), kAll);
    UseDesignPageArea(*PageControl3);
    const QSize innerPage(493, 188);
    TabSheet8 = MakePage(PageControl3, "TabSheet8", "CryptGenRandom", innerPage);
    TabSheet7 = MakePage(PageControl3, "TabSheet7", "Isaac", innerPage);
    txtCryptGenRandom = MakeList(TabSheet8, "txtCryptGenRandom", {3, 3, 487, 151}, kAll);
    Button6 = MakeButton(TabSheet8, "Button6", {3, 160, 75, 25}, kLeftBottom, "Button6");
    ChainTabs({txtCryptGenRandom, Button6});
    listIsaac = MakeList(TabSheet7, "listIsaac", {3, 3, 487, 151}, kAll);
    Button5 = MakeButton(TabSheet7, "Button5", {3, 160, 75, 25}, kLeftBottom, "Button5");
    ChainTabs({listIsaac, Button5});

    // The window goes no smaller than the size at which its controls still lie side by side,
    // none over another (the inner page control first, since the PRNG page holds it).
    const QSize pageFrame = QSize(519, 254) - kPageSize;
    PageControl3->setMinimumSize(
        MinimumLayoutSize(*TabSheet7).expandedTo(MinimumLayoutSize(*TabSheet8)) + pageFrame);
    QSize least;
    for (const QWidget* page : {TabSheet1, TabSheet2, TabSheet3, TabSheet6})
        least = least.expandedTo(MinimumLayoutSize(*page));
    setMinimumSize(least + pageFrame);

    // What a screen reader speaks for the controls that have no caption of their own (their
    // object names are the field names, for the program's own code and tests).
    for (auto [control, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
             {PageControl1, "Pages"},
             {Memo1, "Text to hash"},
             {Edit1, "Digest in hexadecimal"},
             {txtPlainText, "Plain text"},
             {txtPubKey, "Public key blob in Base64"},
             {txtCipherText, "Cipher text in Base64"},
             {txtDecipherText, "Decrypted text"},
             {txtRegEntropy, "Registry seed in hexadecimal"},
             {txtEntropyWellKey, "Keystroke entropy and Safe Key output"},
             {PageControl3, "Random generators"},
             {txtCryptGenRandom, "CryptGenRandom bytes in Base64"},
             {listIsaac, "ISAAC bytes in Base64"}})
        control->setAccessibleName(QString::fromLatin1(name));
    // These two keep their default captions, which say nothing of what they do.
    Button6->setAccessibleDescription(QStringLiteral("Adds 32 bytes from CryptGenRandom"));
    Button5->setAccessibleDescription(QStringLiteral("Adds 32 bytes from ISAAC"));

    PageControl1->setCurrentWidget(TabSheet3);
    PageControl3->setCurrentWidget(TabSheet8);
}

void TForm1::ConnectEvents() {
    ConnectEvent(Memo1, &QPlainTextEdit::textChanged, this, &TForm1::btnHashClick, "btnHashClick");
    ConnectEvent(btnHash, &QPushButton::clicked, this, &TForm1::btnHashClick, "btnHashClick");
    ConnectEvent(btnMD5, &QRadioButton::clicked, this, &TForm1::btnHashClick, "btnHashClick");
    ConnectEvent(btnSHA1, &QRadioButton::clicked, this, &TForm1::btnHashClick, "btnHashClick");
    ConnectEvent(btnKeyGen, &QPushButton::clicked, this, &TForm1::btnKeyGenClick, "btnKeyGenClick");
    ConnectEvent(btnEncrypt, &QPushButton::clicked, this, &TForm1::btnEncryptClick,
                 "btnEncryptClick");
    ConnectEvent(btnDecrypt, &QPushButton::clicked, this, &TForm1::btnDecryptClick,
                 "btnDecryptClick");
    ConnectEvent(Button2, &QPushButton::clicked, this, &TForm1::Button2Click, "Button2Click");
    ConnectEvent(Button3, &QPushButton::clicked, this, &TForm1::Button3Click, "Button3Click");
    ConnectEvent(Button4, &QPushButton::clicked, this, &TForm1::Button4Click, "Button4Click");
    ConnectEvent(Button5, &QPushButton::clicked, this, &TForm1::Button5Click, "Button5Click");
    ConnectEvent(Button6, &QPushButton::clicked, this, &TForm1::Button6Click, "Button6Click");
    txtEntropyWellKey->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtEntropyWellKey && event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        if (!typed.isEmpty()) {
            std::string key = ToAnsi(typed.left(1));
            char Key = key.empty() ? '?' : key[0];
            Application().Run("txtEntropyWellKeyKeyPress",
                              [&] { txtEntropyWellKeyKeyPress(watched, Key); });
            // A handler that clears the character swallows the key, as on the original platform.
            if (Key == '\0')
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::FormCreate(QObject* Sender) {
    (void)Sender;
    fProv = std::make_unique<TCryptoProvider>(
        cptRSAFull, TCryptoProviderFlags{cpfVerifyContext, cpfMachineKeySet});
    fKey = std::make_unique<TCryptoKey>(*fProv, cktKeyExchange);
    fKey->GenerateKey();
    fKeyGen = std::make_unique<TKeyGenerator>();
    fIsaac = std::make_unique<TIsaac>();
    SeedIsaacFromRegistry(*fIsaac);
    btnHash->click();
}

void TForm1::FormDestroy(QObject* Sender) {
    (void)Sender;
    // The key goes before the provider it was made on; freeing the key generator stops the
    // mouse thread.
    fKey.reset();
    fProv.reset();
    fKeyGen.reset();
    fIsaac.reset();
    platform::SecureWipe(fShown.keys.data(), fShown.keys.size());
}

// The Hash page's command, run on every edit of Memo1 and on a click of btnHash,
// btnMD5 or btnSHA1: the digest of Memo1's text goes to Edit1.
void TForm1::btnHashClick(QObject* Sender) {
    (void)Sender;
    TCryptoHashType hashType = chtMD5;
    if (btnSHA1->isChecked())
        hashType = chtSHA;
    // Every digest is made by a fresh hash object on the one provider, freed on
    // every path; when hashing fails Edit1 keeps the text it had.
    TCryptoHash hash(Need(fProv, "The CryptoAPI provider"), hashType);
    const std::string text = GetText(*Memo1);
    const std::string digest = hash.HashString(text);
    SetText(*Edit1, digest);
}

void TForm1::btnKeyGenClick(QObject* Sender) {
    (void)Sender;
    TCryptoKey& key = Need(fKey, "The RSA key pair");
    key.GenerateKey();
    SetText(*txtPubKey, key.ExportPublicKey());
    if (key.ExportPublicKey() != GetText(*txtPubKey))
        throw Exception("Key did not survive get/set/get cycle.");
}

void TForm1::btnEncryptClick(QObject* Sender) {
    (void)Sender;
    // Encrypts for whatever public key the box holds now, typed or pasted ones included.
    TCryptoKey key(Need(fProv, "The CryptoAPI provider"), cktKeyExchange);
    key.ImportKey(GetText(*txtPubKey));
    SetText(*txtCipherText, key.EncryptString(GetText(*txtPlainText)));
}

void TForm1::btnDecryptClick(QObject* Sender) {
    (void)Sender;
    SetText(*txtDecipherText,
            Need(fKey, "The RSA key pair").DecryptString(GetText(*txtCipherText)));
}

void TForm1::Button2Click(QObject* Sender) {
    (void)Sender;
    SetText(*txtRegEntropy, RegistrySeedHex());
}

void TForm1::Button3Click(QObject* Sender) {
    (void)Sender;
    std::array<std::uint8_t, 32> key{};
    if (Need(fKeyGen, "The entropy key generator").GenerateKey(key)) {
        SetText(*txtEntropyWellKey, BytesToBase64(key.data(), 32));
        fShown.keys.insert(fShown.keys.end(), key.begin(), key.end());
        platform::SecureWipeObject(key);
    } else
        ShowMessage(kPoolEmpty);
}

void TForm1::Button4Click(QObject* Sender) {
    (void)Sender;
    // Not a key: the page shows what a key looks like without drawing on the pool.
    const std::array<std::uint8_t, 32> zeros{};
    SetText(*txtEntropyWellKey, BytesToBase64(zeros.data(), 32));
}

void TForm1::txtEntropyWellKeyKeyPress(QObject* Sender, char& Key) {
    Need(fKeyGen, "The entropy key generator").OnKeyPress(Sender, Key);
}

void TForm1::Button5Click(QObject* Sender) {
    (void)Sender;
    TIsaac& isaac = Need(fIsaac, "The ISAAC generator");
    const std::array<std::uint8_t, 32> bytes = IsaacLine(isaac);
    fIsaacOutputsUsed += 8;
    AddItem(*listIsaac, BytesToBase64(bytes.data(), 32));
    fShown.isaac.insert(fShown.isaac.end(), bytes.begin(), bytes.end());
}

void TForm1::Button6Click(QObject* Sender) {
    (void)Sender;
    const std::string line = Need(fProv, "The CryptoAPI provider").GetRandomText(32);
    AddItem(*txtCryptGenRandom, line);
    // Kept as the line's own bytes, read back by the program's Base64 reader.
    const std::vector<std::uint8_t> bytes = Base64ToBytes(line);
    fShown.cryptGenRandom.insert(fShown.cryptGenRandom.end(), bytes.begin(), bytes.end());
}

TInspectedWindow TForm1::Inspected() {
    return TInspectedWindow{
        *this,
        *Memo1,
        *Edit1,
        *btnSHA1,
        *txtPubKey,
        *txtCipherText,
        *txtPlainText,
        *btnKeyGen,
        *btnEncrypt,
        *btnDecrypt,
        fKey.get(),
        fKeyGen.get(),
        fIsaac.get(),
        [this] { return fIsaacOutputsUsed; },
        &fShown,
        [this](int count) { return Need(fProv, "The CryptoAPI provider").GetRandomText(count); },
        [this](std::array<std::uint8_t, 32>& key) {
            return Need(fKeyGen, "The entropy key generator").GenerateKey(key);
        },
        // The samples' store and its hook: added by whoever keeps the samples.
        nullptr,
        {}};
}
