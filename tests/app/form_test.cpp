// The window driven as a user drives it: one real TForm1 on the offscreen platform, controls
// found by their names, clicks and typing through QTest, the two boxes replaced by recorders.
#include "app/OrmalinDemoUnit1.h"
#include "cryptoapi/CryptoKey.h"
#include "cryptoapi/CryptoProvider.h"
#include "cryptoapi/CryptoWrapper.h"
#include "platform/bytes.h"
#include "platform/gui/Anchors.h"
#include "platform/gui/AnsiText.h"
#include "platform/gui/Application.h"
#include "platform/gui/Fonts.h"
#include "platform/observer.h"
#include "platform/sampling.h"
#include "platform/thread.h"
#include "platform/win32.h"
#include "prng/CryptoAPIRNG.h"
#include "prng/isaac.h"
#include "tests/support/Vectors.h"
#include "tests/support/WindowFixture.h"

#include <QAbstractTextDocumentLayout>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr const char* kSeedMissing =
    "Either unable to find or open CryptoAPI RNG seed value in registry.";
constexpr const char* kPoolEmpty = "Key pool empty.  Need more entropy / time.";

std::string Digest(const std::string& bytes, QCryptographicHash::Algorithm algorithm) {
    const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QCryptographicHash::hash(data, algorithm).toHex().toUpper().toStdString();
}

// The Isaac list's line worked out here, not by the program's own IsaacLine.
std::string ExpectedIsaacLine(TIsaac& isaac) {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < 32; i += 4)
        platform::Store32LE(&bytes[i], isaac.Next());
    return BytesToBase64(bytes.data(), 32);
}

using testsupport::UseHive;

class Form : public testsupport::WindowFixture {
protected:
    void SetUp() override {
        expectedTitle = "Ormalin Demo";
        WindowFixture::SetUp();
        UseHive(kSeededHive);
    }

    TForm1& Open() { return OpenForm(); }
    template <class T> T& Find(const char* name) { return Main<T>(name); }
    void Click(const char* name) { ClickMain(name); }
    std::string Text(const char* name) { return MainText(name); }
    std::vector<std::string> Lines(const char* name) {
        auto& list = Find<QListWidget>(name);
        std::vector<std::string> lines;
        for (int i = 0; i < list.count(); ++i)
            lines.push_back(GetItem(list, i));
        return lines;
    }

    static constexpr const char* kSeededHive = "packing_utf8.reg";
};

TEST_F(Form, OpensWithTheDigestOfItsSampleText) {
    Open();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Ormalin Demo"));
    EXPECT_EQ(Find<QTabWidget>("PageControl1").currentWidget()->objectName(), "TabSheet3");
    EXPECT_EQ(Find<QTabWidget>("PageControl3").currentWidget()->objectName(), "TabSheet8");
    EXPECT_TRUE(Find<QRadioButton>("btnMD5").isChecked());
    EXPECT_FALSE(Find<QRadioButton>("btnSHA1").isChecked());
    const std::string sample = Text("Memo1");
    EXPECT_EQ(QString::fromStdString(sample).count(QStringLiteral("\r\n")), 13) << "14 lines";
    EXPECT_EQ(Text("Edit1"), Digest(sample, QCryptographicHash::Md5));
    EXPECT_EQ(Text("Edit1").size(), 32u);
}

TEST_F(Form, HashFollowsEveryEditAndTheChosenAlgorithm) {
    Open();
    auto& memo = Find<QPlainTextEdit>("Memo1");
    memo.clear();
    EXPECT_EQ(Text("Edit1"), Digest("", QCryptographicHash::Md5));
    QTest::keyClicks(&memo, "abc");
    EXPECT_EQ(Text("Edit1"), Digest("abc", QCryptographicHash::Md5));
    QTest::keyClick(&memo, Qt::Key_Return);
    QTest::keyClicks(&memo, "d");
    EXPECT_EQ(Text("Edit1"), Digest("abc\r\nd", QCryptographicHash::Md5));

    Click("btnSHA1");
    EXPECT_EQ(Text("Edit1"), Digest("abc\r\nd", QCryptographicHash::Sha1));
    EXPECT_EQ(Text("Edit1").size(), 40u);
    memo.clear();
    EXPECT_EQ(Text("Edit1"), Digest("", QCryptographicHash::Sha1));
    // Windows-1252 bytes: the euro sign is 0x80, e acute 0xE9; a character outside is "?".
    memo.setPlainText(QString::fromUtf16(u"\u20AC\u00E9\u4E2D"));
    EXPECT_EQ(Text("Edit1"), Digest("\x80\xE9?", QCryptographicHash::Sha1));
    Click("btnMD5");
    EXPECT_EQ(Text("Edit1"), Digest("\x80\xE9?", QCryptographicHash::Md5));

    // Typing into Edit1 changes nothing else; the next digest replaces it.
    QTest::keyClicks(&Find<QLineEdit>("Edit1"), "typed");
    Click("btnHash");
    EXPECT_EQ(Text("Edit1"), Digest("\x80\xE9?", QCryptographicHash::Md5));
    EXPECT_TRUE(errors.empty());
}

TEST_F(Form, RsaRoundTripAndItsFailures) {
    Open();
    // The initial texts are no key blob and no cipher text: errors, boxes unchanged.
    Click("btnEncrypt");
    Click("btnDecrypt");
    EXPECT_EQ(errors, (std::vector<std::string>{"NTE_BAD_DATA.", "NTE_BAD_DATA."}));
    EXPECT_EQ(Text("txtCipherText"), "txtCipherText");
    EXPECT_EQ(Text("txtDecipherText"), "txtDecipherText");
    errors.clear();

    const std::string plain = "First line\r\nsecond line \xE9\r\n\r\nlast";
    SetText(Find<QPlainTextEdit>("txtPlainText"), plain);
    Click("btnKeyGen");
    const std::string publicKey = Text("txtPubKey");
    EXPECT_EQ(publicKey.size(), 204u) << "148-byte blob in three Base64 lines";
    Click("btnEncrypt");
    Click("btnDecrypt");
    EXPECT_EQ(Text("txtDecipherText"), plain);
    EXPECT_TRUE(errors.empty());

    // A new key pair: a new public key, and the old cipher text no longer decrypts.
    Click("btnKeyGen");
    EXPECT_NE(Text("txtPubKey"), publicKey);
    Click("btnDecrypt");
    EXPECT_EQ(errors, (std::vector<std::string>{"NTE_BAD_DATA."}));
    EXPECT_EQ(Text("txtDecipherText"), plain);
    errors.clear();

    // The public key of another key pair encrypts, but the window's pair cannot decrypt it.
    TCryptoProvider otherProvider(cptRSAFull, TCryptoProviderFlags{cpfVerifyContext});
    TCryptoKey otherKey(otherProvider, cktKeyExchange);
    otherKey.GenerateKey();
    SetText(Find<QPlainTextEdit>("txtPubKey"), otherKey.ExportPublicKey());
    Click("btnEncrypt");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(otherKey.DecryptString(Text("txtCipherText")), Text("txtPlainText"));
    Click("btnDecrypt");
    EXPECT_EQ(errors, (std::vector<std::string>{"NTE_BAD_DATA."}));
}

// The get/set/get check of "KeyGen": a box that cannot hold the whole key text (here one that
// keeps only its last line) is reported, and the box keeps what it was given.
TEST_F(Form, KeyGenReportsAKeyTheBoxDidNotKeep) {
    Open();
    auto& box = Find<QPlainTextEdit>("txtPubKey");
    box.setMaximumBlockCount(1);
    Click("btnKeyGen");
    EXPECT_EQ(errors, std::vector<std::string>{"Key did not survive get/set/get cycle."});
    EXPECT_EQ(Text("txtPubKey").size(), 48u) << "the blob's last Base64 line";
    errors.clear();
    box.setMaximumBlockCount(0);
    Click("btnKeyGen");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Text("txtPubKey").size(), 204u);
}

TEST_F(Form, EntropyPageSeedAndKeys) {
    Open();
    Click("Button2");
    const std::string seed = Text("txtRegEntropy");
    EXPECT_EQ(seed, RegistrySeedHex());
    EXPECT_EQ(seed.size(), 160u);
    EXPECT_EQ(seed.substr(0, 24), "00010203FFFFFFFF12345678") << "the fixture's first bytes";

    Click("Button3");
    EXPECT_EQ(messages, std::vector<std::string>{kPoolEmpty});
    const std::string prompt =
        "Type in here to help generate Entropy.  It measures latency on keystrokes.";
    EXPECT_EQ(Text("txtEntropyWellKey"), prompt);

    // Eight words of eight key presses make the pool's first batch: one key.
    auto& box = Find<QPlainTextEdit>("txtEntropyWellKey");
    QTest::keyClicks(&box, QString(64, QChar(u'k')));
    EXPECT_EQ(Text("txtEntropyWellKey").size(), prompt.size() + 64) << "keys are still typed";

    // "Force Key" shows 32 zero bytes and leaves the ready key where it is.
    Click("Button4");
    EXPECT_EQ(Text("txtEntropyWellKey"), std::string(43, 'A') + "=");
    Click("Button3");
    const std::string key = Text("txtEntropyWellKey");
    EXPECT_EQ(key.size(), 44u);
    EXPECT_EQ(key.back(), '=');
    EXPECT_NE(key, std::string(43, 'A') + "=");
    Click("Button3");
    EXPECT_EQ(messages, (std::vector<std::string>{kPoolEmpty, kPoolEmpty}));
    EXPECT_EQ(Text("txtEntropyWellKey"), key);
    Click("Button4");
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_TRUE(errors.empty());
}

// Mouse words reach the pool through the Qt event loop; and closing the window while the mouse
// thread waits in a hand-over that nobody has run yet still ends at once.
TEST_F(Form, MouseEntropyArrivesAndShutdownNeverHangs) {
    std::atomic<int> reads{0};
    SetCursorSource([&reads](POINT& point) -> DWORD {
        const int k = ++reads;
        point.x = 3 * k;
        point.y = 5 * k;
        return ERROR_SUCCESS;
    });
    Open();
    QElapsedTimer clock;
    clock.start();
    while (Text("txtEntropyWellKey").size() != 44 && clock.elapsed() < 20000) {
        QTest::qWait(200);
        Click("Button3");
    }
    EXPECT_EQ(Text("txtEntropyWellKey").size(), 44u) << "no key from mouse entropy";
    // Long enough for the thread to finish another word and block handing it over.
    QThread::msleep(300);
    form.reset();
    EXPECT_EQ(RunningThreadCount(), 0);
    SetCursorSource({});
    EXPECT_TRUE(errors.empty());
}

TEST_F(Form, PrngListsGrowOneLineAClick) {
    Open();
    for (const char* button : {"Button6", "Button6", "Button5", "Button5"})
        Click(button);
    const auto random = Lines("txtCryptGenRandom");
    ASSERT_EQ(random.size(), 2u);
    EXPECT_NE(random[0], random[1]);
    TIsaac expected;
    SeedIsaacFromRegistry(expected);
    const std::vector<std::string> isaac = {ExpectedIsaacLine(expected),
                                            ExpectedIsaacLine(expected)};
    EXPECT_EQ(Lines("listIsaac"), isaac) << "outputs 1 to 8, then 9 to 16";
    EXPECT_EQ(Find<QListWidget>("listIsaac").sizeHintForRow(0), 13);
    for (const auto& lines : {random, isaac}) {
        for (const auto& line : lines) {
            EXPECT_EQ(line.size(), 44u);
            EXPECT_EQ(line.back(), '=');
            EXPECT_EQ(Base64ToBytes(line).size(), 32u) << line;
        }
    }

    // A second start on the same hive shows the same Isaac line.
    form.reset();
    Open();
    Click("Button5");
    EXPECT_EQ(Lines("listIsaac"), std::vector<std::string>{isaac[0]});
    EXPECT_TRUE(errors.empty());
}

TEST_F(Form, FailingGeneratorAddsNoLine) {
    Open();
    {
        const platform::test::TFailCalls fail("CryptGenRandom", NTE_FAIL);
        Click("Button6");
    }
    EXPECT_EQ(errors, std::vector<std::string>{"NTE_FAIL."});
    EXPECT_TRUE(Lines("txtCryptGenRandom").empty());
    Click("Button6");
    EXPECT_EQ(Lines("txtCryptGenRandom").size(), 1u);
}

TEST_F(Form, MissingSeedIsShownAndTheWindowStillWorks) {
    UseHive("no_value.reg");
    Open();
    EXPECT_EQ(errors, std::vector<std::string>{kSeedMissing});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Text("Edit1"), "Edit1") << "the digest step after the failure did not run";
    Click("Button5");
    TIsaac reset;
    EXPECT_EQ(Lines("listIsaac"), std::vector<std::string>{ExpectedIsaacLine(reset)});
    Click("Button2");
    EXPECT_EQ(errors, (std::vector<std::string>{kSeedMissing, kSeedMissing}));
    EXPECT_EQ(Text("txtRegEntropy"), "txtRegEntropy");
    QTest::keyClicks(&Find<QPlainTextEdit>("Memo1"), "x");
    EXPECT_EQ(Text("Edit1").size(), 32u);
    // The objects made before the failing step stay in use: the pool answers for itself, and
    // the key pair made at start-up round-trips.
    Click("Button3");
    EXPECT_EQ(messages, std::vector<std::string>{kPoolEmpty});
    Click("btnKeyGen");
    Click("btnEncrypt");
    Click("btnDecrypt");
    EXPECT_EQ(Text("txtDecipherText"), Text("txtPlainText"));
    Click("Button6");
    EXPECT_EQ(Lines("txtCryptGenRandom").size(), 1u);
    EXPECT_EQ(errors.size(), 2u);
}

// The routine packs each group of four seed bytes into one word, overlapping by two bits:
// S[k] = B[4k] << 8 | B[4k+1] << 6 | B[4k+2] << 4 | B[4k+3] << 2.
TEST(SeedIsaacFromRegistry, PacksTheSeedIntoTwentyWords) {
    for (const char* hive : {"packing_utf8.reg", "zero_regedit4.reg", "real_export_utf16.reg"}) {
        SCOPED_TRACE(hive);
        UseHive(hive);
        std::array<std::uint8_t, 80> seed{};
        ReadRegistrySeed(seed.data());
        std::array<std::uint32_t, 20> words{};
        for (std::size_t k = 0; k < words.size(); ++k)
            words[k] = std::uint32_t{seed[4 * k]} << 8 | std::uint32_t{seed[4 * k + 1]} << 6 |
                       std::uint32_t{seed[4 * k + 2]} << 4 | std::uint32_t{seed[4 * k + 3]} << 2;
        if (std::string(hive) == "packing_utf8.reg") {
            EXPECT_EQ(words[0], 0x6Cu);
            EXPECT_EQ(words[1], 0xFFFCu);
            EXPECT_EQ(words[2], 0x1FE0u);
        }
        TIsaac expected;
        expected.Seed(words.data(), 19);
        TIsaac packed;
        packed.Next();
        SeedIsaacFromRegistry(packed);
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(packed.Next(), expected.Next()) << "output " << i;
    }
    qunsetenv("ORMALIN_REGISTRY_HIVE");
}

// Control, its anchors, and its designed rectangle in the parent's client area.
struct Placement {
    const char* name;
    TAnchors anchors;
    QRect rect;
};

using enum TAnchorKind;
const TAnchors kAll{akLeft, akTop, akRight, akBottom};
const TAnchors kLB{akLeft, akBottom};
const TAnchors kLRB{akLeft, akRight, akBottom};

// Bordered pages (Entropy, PRNG) give positions inside their 5-pixel border.
const Placement kLayout[] = {
    {"PageControl1", kAll, {0, 0, 519, 254}},
    {"Memo1", kAll, {3, 3, 505, 162}},
    {"btnHash", kLB, {1, 171, 75, 25}},
    {"Edit1", kLRB, {3, 202, 503, 21}},
    {"btnMD5", kLB, {82, 175, 47, 17}},
    {"btnSHA1", kLB, {128, 175, 49, 17}},
    {"txtPlainText", kAll, {3, 3, 505, 36}},
    {"btnKeyGen", kLB, {3, 43, 75, 25}},
    {"btnEncrypt", kLB, {84, 43, 75, 25}},
    {"txtPubKey", kLRB, {3, 74, 505, 45}},
    {"txtCipherText", kLRB, {3, 125, 505, 45}},
    {"btnDecrypt", kLB, {165, 43, 75, 25}},
    {"txtDecipherText", kLRB, {3, 176, 505, 45}},
    {"txtRegEntropy", {akLeft, akTop, akRight}, {8, 8, 496, 54}},
    {"Button2", {akLeft, akTop}, {8, 68, 118, 25}},
    {"Button3", kLB, {13, 190, 75, 25}},
    {"Button4", kLB, {94, 191, 75, 25}},
    {"txtEntropyWellKey", kAll, {7, 99, 496, 85}},
    {"PageControl3", kAll, {5, 5, 501, 216}},
    {"txtCryptGenRandom", kAll, {3, 3, 487, 151}},
    {"Button6", kLB, {3, 160, 75, 25}},
    {"listIsaac", kAll, {3, 3, 487, 151}},
    {"Button5", kLB, {3, 160, 75, 25}},
};

struct Gaps {
    int left, top, right, bottom;
};

Gaps GapsOf(const QWidget& control) {
    const QRect r = control.geometry();
    const QSize parent = control.parentWidget()->size();
    return {r.left(), r.top(), parent.width() - (r.x() + r.width()),
            parent.height() - (r.y() + r.height())};
}

TEST_F(Form, LayoutAnchorsHoldOnEveryResize) {
    Open();
    EXPECT_EQ(form->size(), QSize(519, 254));
    // Every page, shown once, so each has the size the style gives it.
    Find<QTabWidget>("PageControl1").setCurrentWidget(&Find<QWidget>("TabSheet6"));
    for (const char* pages : {"PageControl3", "PageControl1"}) {
        auto& tabs = Find<QTabWidget>(pages);
        for (int i = tabs.count() - 1; i >= 0; --i)
            tabs.setCurrentIndex(i);
    }
    // The pages' client areas are those the layout was made for.
    for (const char* page : {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet6"})
        EXPECT_EQ(Find<QWidget>(page).size(), QSize(511, 226)) << page;
    for (const char* page : {"TabSheet7", "TabSheet8"})
        EXPECT_EQ(Find<QWidget>(page).size(), QSize(493, 188)) << page;
    std::vector<Gaps> before;
    for (const Placement& p : kLayout) {
        SCOPED_TRACE(p.name);
        auto& control = Find<QWidget>(p.name);
        EXPECT_EQ(AnchorsOf(control), p.anchors);
        // Anchored edges stand at their designed distances from the parent's edges, whatever
        // size the style gives the pages; an edge pair anchored on one side keeps its length.
        const QString parent = control.parentWidget()->objectName();
        const QSize design = parent == "Form1"                                ? QSize(519, 254)
                             : parent == "TabSheet7" || parent == "TabSheet8" ? QSize(493, 188)
                                                                              : QSize(511, 226);
        const Gaps designed{p.rect.x(), p.rect.y(), design.width() - (p.rect.x() + p.rect.width()),
                            design.height() - (p.rect.y() + p.rect.height())};
        const Gaps now = GapsOf(control);
        // At the designed size every control stands exactly where the layout puts it.
        if (qobject_cast<QRadioButton*>(&control) == nullptr) {
            EXPECT_EQ(control.geometry(), p.rect);
        }
        EXPECT_EQ(now.left, designed.left);
        if (p.anchors.Has(akTop)) {
            EXPECT_EQ(now.top, designed.top);
        }
        if (p.anchors.Has(akRight)) {
            EXPECT_EQ(now.right, designed.right);
        }
        if (p.anchors.Has(akBottom)) {
            EXPECT_EQ(now.bottom, designed.bottom);
        }
        if (!p.anchors.Has(akTop) || !p.anchors.Has(akBottom)) {
            EXPECT_EQ(control.height(), p.rect.height());
        }
        // Radio buttons may grow to fit their caption beside this style's wider check mark.
        if (qobject_cast<QRadioButton*>(&control) != nullptr) {
            EXPECT_GE(control.width(), p.rect.width());
        } else if (!p.anchors.Has(akRight)) {
            EXPECT_EQ(control.width(), p.rect.width());
        }
        before.push_back(GapsOf(control));
    }
    for (const QSize size : {QSize(700, 400), QSize(560, 300), QSize(519, 254)}) {
        form->resize(size);
        QApplication::processEvents();
        for (std::size_t i = 0; i < std::size(kLayout); ++i) {
            const Placement& p = kLayout[i];
            SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(size.width()));
            const Gaps now = GapsOf(Find<QWidget>(p.name));
            EXPECT_EQ(now.left, before[i].left);
            if (p.anchors.Has(akTop)) {
                EXPECT_EQ(now.top, before[i].top);
            }
            if (p.anchors.Has(akRight)) {
                EXPECT_EQ(now.right, before[i].right);
            }
            if (p.anchors.Has(akBottom)) {
                EXPECT_EQ(now.bottom, before[i].bottom);
            }
        }
    }
}

// The window's minimum is the size at which the controls of every page still lie inside it, none
// over another and no shrinking box below one line: there the RSA page's plain text box shows one
// line and "Decrypt" touches the right edge. Below it the window does not go.
TEST_F(Form, AtItsMinimumSizeNoControlLiesOverAnother) {
    Open();
    form->resize(200, 100);
    QApplication::processEvents();
    EXPECT_EQ(form->size(), form->minimumSize());
    EXPECT_EQ(form->width(), 248);
    EXPECT_LT(form->height(), 254);
    auto& pages = Find<QTabWidget>("PageControl1");
    pages.setCurrentWidget(&Find<QWidget>("TabSheet6"));
    auto& inner = Find<QTabWidget>("PageControl3");
    for (int i = 0; i < inner.count(); ++i)
        inner.setCurrentIndex(i);
    for (int i = 0; i < pages.count(); ++i)
        pages.setCurrentIndex(i);
    for (const char* name :
         {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet6", "TabSheet7", "TabSheet8"}) {
        SCOPED_TRACE(name);
        const QWidget& page = Find<QWidget>(name);
        std::vector<const QWidget*> controls;
        for (const QObject* child : page.children()) {
            const auto* control = qobject_cast<const QWidget*>(child);
            if (control != nullptr && AnchorsOf(*control) != TAnchors())
                controls.push_back(control);
        }
        ASSERT_FALSE(controls.empty());
        for (std::size_t i = 0; i < controls.size(); ++i) {
            EXPECT_TRUE(page.rect().contains(controls[i]->geometry()))
                << controls[i]->objectName().toStdString();
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                // The two radio buttons overlap as designed (MD5 reaches x = 129, SHA-1 starts
                // at 128).
                if (qobject_cast<const QRadioButton*>(controls[i]) != nullptr &&
                    qobject_cast<const QRadioButton*>(controls[j]) != nullptr)
                    continue;
                EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                    << controls[i]->objectName().toStdString() << " and "
                    << controls[j]->objectName().toStdString();
            }
        }
    }
    const auto& plain = Find<QPlainTextEdit>("txtPlainText");
    EXPECT_EQ(plain.height(), plain.minimumHeight());
    EXPECT_GE(plain.viewport()->height(), plain.fontMetrics().lineSpacing());
}

TEST_F(Form, TabOrderFollowsTheLayout) {
    Open();
    const std::vector<std::vector<const char*>> pages = {
        {"Memo1", "btnHash", "Edit1", "btnMD5", "btnSHA1"},
        {"txtPlainText", "btnKeyGen", "btnEncrypt", "txtPubKey", "txtCipherText", "btnDecrypt",
         "txtDecipherText"},
        {"txtRegEntropy", "Button2", "Button3", "Button4", "txtEntropyWellKey"},
        {"txtCryptGenRandom", "Button6"},
        {"listIsaac", "Button5"},
    };
    for (const auto& order : pages) {
        for (std::size_t i = 0; i + 1 < order.size(); ++i) {
            QWidget* next = Find<QWidget>(order[i]).nextInFocusChain();
            // Skip the inner parts of compound controls (viewports, scroll bars).
            while (next != nullptr && std::find_if(order.begin(), order.end(), [&](const char* n) {
                                          return next->objectName() == QLatin1String(n);
                                      }) == order.end())
                next = next->nextInFocusChain();
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(next->objectName().toStdString(), order[i + 1]) << order[i];
        }
    }
    EXPECT_EQ(Find<QPushButton>("Button2").toolTip(),
              QStringLiteral("Update only periodically available!"));
}

// A Base64 line of 76 characters, as keys and cipher texts are written, takes one line of its box,
// in Tahoma and in the narrowed stand-in used without it.
TEST_F(Form, Base64LinesFitTheirBoxes) {
    Open();
    std::mt19937 random(1234);
    std::vector<std::uint8_t> bytes(57 * 40);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    const std::string text = BytesToBase64(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    QFont standIn(QStringLiteral("DejaVu Sans"));
    standIn.setPointSize(8);
    for (const QFont& font : {DesignFont(), NarrowedToTahoma(standIn)}) {
        SCOPED_TRACE(QFontInfo(font).family().toStdString());
        form->setFont(font);
        for (const char* name : {"txtPubKey", "txtCipherText"}) {
            SCOPED_TRACE(name);
            auto& box = Find<QPlainTextEdit>(name);
            SetText(box, text);
            QApplication::processEvents();
            auto* layout = box.document()->documentLayout();
            int lines = 0;
            for (QTextBlock block = box.document()->begin(); block.isValid();
                 block = block.next()) {
                layout->blockBoundingRect(block);
                EXPECT_EQ(block.layout()->lineCount(), 1) << block.text().toStdString();
                ++lines;
            }
            EXPECT_EQ(lines, 41) << "40 lines, each ended by a line break";
        }
    }
}

// Tab and Shift+Tab leave every multi-line box instead of typing a tab into it; Ctrl+Tab from a
// box turns to the next page.
TEST_F(Form, TabLeavesEveryBoxAndCtrlTabTurnsThePage) {
    Open();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto& pages = Find<QTabWidget>("PageControl1");
    const std::vector<std::pair<const char*, const char*>> boxes = {
        {"Memo1", "btnHash"},           {"txtPlainText", "btnKeyGen"},
        {"txtPubKey", "txtCipherText"}, {"txtCipherText", "btnDecrypt"},
        {"txtRegEntropy", "Button2"},
    };
    for (const auto& [name, next] : boxes) {
        SCOPED_TRACE(name);
        auto& box = Find<QPlainTextEdit>(name);
        pages.setCurrentWidget(box.parentWidget());
        box.setFocus();
        const std::string before = Text(name);
        QTest::keyClick(&box, Qt::Key_Tab);
        EXPECT_EQ(Text(name), before);
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), next);
        box.setFocus();
        QTest::keyClick(&box, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(Text(name), before);
        EXPECT_NE(QApplication::focusWidget(), &box);
    }
    EXPECT_EQ(Text("Edit1"), Digest(Text("Memo1"), QCryptographicHash::Md5));

    auto& typing = Find<QPlainTextEdit>("txtEntropyWellKey");
    pages.setCurrentWidget(typing.parentWidget());
    typing.setFocus();
    QTest::keyClick(&typing, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pages.currentWidget()->objectName(), "TabSheet6");
    EXPECT_EQ(Text("txtEntropyWellKey"),
              "Type in here to help generate Entropy.  It measures latency on keystrokes.");
}

} // namespace
