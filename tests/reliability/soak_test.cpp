// Soak of the window: one real TForm1 on the offscreen platform driven for a while as a busy
// user would drive it, with a fake cursor moving on every read so that the mouse collector
// delivers words at the rate its pauses allow. Resident memory must stay flat, no box may appear
// beyond the expected ones, and the window must close with every worker gone.
//
// ORMALIN_SOAK_SECONDS sets the duration (default 5 s, for CI); the figures are printed and kept
// as test properties. Beside it, the window under faults from outside: its hive replaced while
// it runs, and no state folder for the seed.
#include "app/OrmalinDemoUnit1.h"
#include "platform/gui/AnsiText.h"
#include "platform/gui/Application.h"
#include "platform/sampling.h"
#include "platform/thread.h"
#include "prng/CryptoAPIRNG.h"
#include "tests/support/Vectors.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

constexpr const char* kPoolEmpty = "Key pool empty.  Need more entropy / time.";
constexpr const char* kBadData = "NTE_BAD_DATA.";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

std::string Md5(const std::string& bytes) {
    const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper().toStdString();
}

double SoakSeconds() {
    const char* set = std::getenv("ORMALIN_SOAK_SECONDS");
    const double seconds = set ? std::atof(set) : 0.0;
    return seconds > 0 ? seconds : 5.0;
}

// Text of Windows-1252 bytes a user may type: letters, digits, line breaks, accented letters.
std::string RandomText(std::mt19937& random, std::size_t length) {
    static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789.,;"
                                               "\xE9\xE4\xF6\xFC\xDF\x80\xA0\r\n";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        char c = kChars[random() % kChars.size()];
        // A line break is CR LF, as the boxes give it.
        if (c == '\r' || c == '\n') {
            text += "\r\n";
            continue;
        }
        text += c;
    }
    return text;
}

// Ways a cipher text gets damaged between Encrypt and Decrypt, and whether the key pair must
// then refuse it: a changed character changes a block; four characters (three bytes) dropped or
// added leave a block short; characters outside the alphabet are skipped, and an empty box is
// no block at all.
enum class TDamage { ChangedChar, DroppedGroup, AddedGroup, Noise, Emptied, Count };

std::string Damage(std::string text, TDamage how, std::mt19937& random) {
    std::string kept;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')
            kept += c;
    const std::size_t at = random() % std::max<std::size_t>(kept.size(), 1);
    switch (how) {
    case TDamage::ChangedChar:
        kept[at] = kept[at] == 'Q' ? 'R' : 'Q';
        return kept;
    case TDamage::DroppedGroup:
        kept.erase(std::min(at, kept.size() - 4), 4);
        return kept;
    case TDamage::AddedGroup:
        return text + "QUJD";
    case TDamage::Noise:
        text.insert(random() % text.size(), " \t*\r\n~ ");
        return text;
    default:
        return {};
    }
}

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("ORMALIN_REGISTRY_HIVE", testsupport::DataPath("hives/packing_utf8.reg").c_str());
        SetCursorSource([this](POINT& point) {
            const int n = ++cursorReads;
            point.x = n;
            point.y = 3 * n;
            return ERROR_SUCCESS;
        });
        Application().SetErrorBox(
            [this](const std::string&, const std::string& text) { ++errors[text]; });
        Application().SetMessageBox(
            [this](const std::string&, const std::string& text) { ++messages[text]; });
    }
    void TearDown() override {
        form.reset();
        SetCursorSource({});
        qunsetenv("ORMALIN_REGISTRY_HIVE");
        Application().SetErrorBox(nullptr);
        Application().SetMessageBox(nullptr);
    }

    template <class T> T& Find(const char* name) {
        T* control = form->findChild<T*>(QString::fromLatin1(name));
        if (control == nullptr)
            throw std::runtime_error(std::string("no control ") + name);
        return *control;
    }
    void Click(const char* name) { QTest::mouseClick(&Find<QPushButton>(name), Qt::LeftButton); }
    std::string Text(const char* name) { return GetText(Find<QPlainTextEdit>(name)); }

    std::unique_ptr<TForm1> form;
    std::atomic<int> cursorReads{0};
    std::map<std::string, int> errors, messages;
};

TEST_F(Soak, WindowStaysFlatAndQuiet) {
    using Clock = std::chrono::steady_clock;
    std::mt19937 random(20261222);
    form = std::make_unique<TForm1>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(errors.empty());

    auto& memo = Find<QPlainTextEdit>("Memo1");
    auto& edit = Find<QLineEdit>("Edit1");
    auto& entropy = Find<QPlainTextEdit>("txtEntropyWellKey");
    SetText(memo, RandomText(random, 200000));
    const int memoLength = memo.document()->characterCount();
    const int memoLines = memo.document()->blockCount();

    long startKb = 0, peakKb = 0;
    std::vector<long> tenths, heapKb; // resident and allocated memory at each tenth of the run
    int edits = 0, cycles = 0, refused = 0, keys = 0, typed = 0, prngClicks = 0;
    const double seconds = SoakSeconds();
    const auto begin = Clock::now();
    // The first tenth warms caches and pools; memory is measured from there.
    const auto warm = begin + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(seconds / 10));
    for (int round = 0; Clock::now() - begin < std::chrono::duration<double>(seconds); ++round) {
        // Edits of the large memo at random places, each one re-hashing the whole text. They
        // add while the memo is no longer than it started and remove characters or join lines
        // while it is, so that the document keeps its size and memory compares over the run.
        for (int i = 0; i < 20; ++i, ++edits) {
            QTextDocument& document = *memo.document();
            QTextCursor cursor = memo.textCursor();
            const int length = document.characterCount();
            if (document.blockCount() > memoLines) {
                // Joins a line with the one above it.
                cursor.setPosition(
                    document.findBlockByNumber(1 + static_cast<int>(random() % (memoLines - 1)))
                        .position());
            } else {
                cursor.setPosition(1 + static_cast<int>(random() % (length - 1)));
            }
            memo.setTextCursor(cursor);
            if (length > memoLength || document.blockCount() > memoLines) {
                QTest::keyClick(&memo, Qt::Key_Backspace);
                continue;
            }
            switch (random() % 3) {
            case 0:
                QTest::keyClicks(&memo, QStringLiteral("abc xyz 123").mid(random() % 8, 3));
                break;
            case 1:
                QTest::keyClick(&memo, Qt::Key_Return);
                break;
            default:
                // Pasted: any character, line breaks included.
                memo.insertPlainText(FromAnsi(RandomText(random, 1 + random() % 12)));
            }
        }
        ASSERT_EQ(GetText(edit), Md5(GetText(memo))) << "after " << edits << " edits";

        // A round trip, then the same cipher text damaged.
        if (round % 8 == 0)
            Click("btnKeyGen");
        const std::string plain = RandomText(random, random() % 300);
        SetText(Find<QPlainTextEdit>("txtPlainText"), plain);
        Click("btnEncrypt");
        Click("btnDecrypt");
        ASSERT_EQ(Text("txtDecipherText"), plain) << "round " << round;
        ++cycles;
        const auto how = static_cast<TDamage>(round % static_cast<int>(TDamage::Count));
        SetText(Find<QPlainTextEdit>("txtCipherText"), Damage(Text("txtCipherText"), how, random));
        const int before = errors[kBadData];
        Click("btnDecrypt");
        const int refusals = errors[kBadData] - before;
        if (how == TDamage::Noise) {
            EXPECT_EQ(Text("txtDecipherText"), plain);
            EXPECT_EQ(refusals, 0);
        } else if (how == TDamage::Emptied) {
            EXPECT_EQ(Text("txtDecipherText"), "");
            EXPECT_EQ(refusals, 0);
        } else if (how == TDamage::ChangedChar) {
            // Another block, which PKCS#1 v1.5 refuses but for a chance of about one in 2^16
            // (or the same block, where the character's lowest bits were padding).
            EXPECT_LE(refusals, 1);
        } else {
            // The blocks' lengths no longer fit the key.
            EXPECT_EQ(refusals, 1) << "round " << round;
        }
        refused += refusals;

        // A public key three bytes short in its modulus cannot be imported (a header cut short
        // is a blob of another type or key size).
        if (round % 16 == 5) {
            const std::string key = Text("txtPubKey");
            SetText(Find<QPlainTextEdit>("txtPubKey"),
                    key.substr(0, 40) + Damage(key.substr(40), TDamage::DroppedGroup, random));
            const int beforeKey = errors[kBadData];
            Click("btnEncrypt");
            EXPECT_EQ(errors[kBadData] - beforeKey, 1) << "round " << round;
            refused += errors[kBadData] - beforeKey;
            Click("btnKeyGen");
        }

        // Keys: some typing, Safe Key and Force Key.
        if (round % 4 == 0) {
            QTest::keyClicks(&entropy, QString(16, QChar(u'k')));
            typed += 16;
        }
        for (int i = 0; i < 3; ++i) {
            const int empty = messages[kPoolEmpty];
            Click("Button3");
            if (messages[kPoolEmpty] == empty) {
                ++keys;
                EXPECT_EQ(Text("txtEntropyWellKey").size(), 44u);
            }
        }
        Click("Button4");
        EXPECT_EQ(Text("txtEntropyWellKey"), std::string(43, 'A') + "=");

        // PRNG lines; the lists are emptied now and then, as their growth is by design.
        Click("Button5");
        Click("Button6");
        prngClicks += 2;
        if (round % 50 == 49) {
            Find<QListWidget>("listIsaac").clear();
            Find<QListWidget>("txtCryptGenRandom").clear();
        }

        // Mouse words wait on the main thread.
        QCoreApplication::processEvents();
        if (Clock::now() >= warm) {
            const long now = ResidentKb();
            if (startKb == 0)
                startKb = now;
            peakKb = std::max(peakKb, now);
            const double tenth =
                std::chrono::duration<double>(Clock::now() - begin).count() / seconds * 10;
            if (tenth >= static_cast<double>(tenths.size() + 1)) {
                tenths.push_back(now);
                heapKb.push_back(static_cast<long>(mallinfo2().uordblks / 1024));
            }
        }
        if (HasFatalFailure())
            break;
    }
    const long endKb = ResidentKb();
    peakKb = std::max(peakKb, endKb);
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();

    EXPECT_GT(RunningThreadCount(), 0) << "mouse sampling ended: the fake cursor never fails";
    form.reset();
    EXPECT_EQ(RunningThreadCount(), 0) << "the window left a worker behind";

    std::printf("soak: %.0f s, %d memo edits, %d encrypt/decrypt cycles (%d damaged texts "
                "refused), %d keys drawn from %d typed keys and %d cursor reads, %d PRNG "
                "clicks; resident KB start %ld, peak %ld, end %ld%s\n",
                elapsed, edits, cycles, refused, keys, typed, cursorReads.load(), prngClicks,
                startKb, peakKb, endKb, kSanitized ? " (AddressSanitizer build)" : "");
    std::printf("soak: resident KB at each tenth:");
    for (long kb : tenths)
        std::printf(" %ld", kb);
    std::printf("\nsoak: allocated KB at each tenth:");
    for (long kb : heapKb)
        std::printf(" %ld", kb);
    std::printf("\n");
    RecordProperty("rss_start_kb", static_cast<int>(startKb));
    RecordProperty("rss_peak_kb", static_cast<int>(peakKb));
    RecordProperty("rss_end_kb", static_cast<int>(endKb));

    // Only the expected boxes: damaged texts refused, and an empty pool.
    std::map<std::string, int> expectedErrors;
    if (refused > 0)
        expectedErrors[kBadData] = refused;
    EXPECT_EQ(errors, expectedErrors);
    for (const auto& [text, count] : messages)
        EXPECT_EQ(text, kPoolEmpty) << count << " times";
    // Proof that the run did work, not a speed figure: a sanitizer build on a busy machine makes
    // far fewer edits in the same seconds.
    EXPECT_GT(edits, 20);
    // AddressSanitizer holds freed memory back in its quarantine, which fills for a while; its
    // leak check stands in for the bound there.
    if (!kSanitized) {
        EXPECT_LT(endKb - startKb, 16 * 1024) << "resident memory grew";
        // Caches fill during the first minutes; in a long run the second half must hold its
        // allocations (resident memory may still creep as the allocator keeps freed pages).
        if (seconds >= 60 && heapKb.size() >= 10) {
            EXPECT_LT(heapKb.back() - heapKb[4], 2048) << "allocated memory grew";
        }
    }
}

} // namespace

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Saved beside the hive and renamed over it, as an editor saves.
void ReplaceFile(const std::string& path, const std::string& bytes) {
    WriteFile(path + ".new", bytes);
    std::rename((path + ".new").c_str(), path.c_str());
}

std::string Fixture(const std::string& name) {
    return testsupport::ReadFile(testsupport::DataPath("hives/" + name));
}

constexpr const char* kSeedMissing =
    "Either unable to find or open CryptoAPI RNG seed value in registry.";

} // namespace

// The user edits, breaks and removes the hive while the window is open: every read shows the
// file as it is then, a broken or missing hive is one error box, and the window goes on.
TEST_F(Soak, HiveReplacedWhileTheWindowRuns) {
    QTemporaryDir folder;
    const std::string hive = folder.filePath(QStringLiteral("registry.reg")).toStdString();
    WriteFile(hive, Fixture("packing_utf8.reg"));
    qputenv("ORMALIN_REGISTRY_HIVE", hive.c_str());
    form = std::make_unique<TForm1>();
    form->show();
    ASSERT_TRUE(errors.empty());

    Click("Button2");
    const std::string first = Text("txtRegEntropy");
    EXPECT_EQ(first, RegistrySeedHex());
    ReplaceFile(hive, Fixture("real_export_utf16.reg"));
    Click("Button2");
    const std::string second = Text("txtRegEntropy");
    EXPECT_EQ(second, RegistrySeedHex());
    EXPECT_NE(second, first);

    const std::string whole = Fixture("packing_utf8.reg");
    // Cut inside the name of the seed's key.
    ReplaceFile(hive, whole.substr(0, whole.find("SOFTWARE") + 4));
    Click("Button2");
    std::remove(hive.c_str());
    Click("Button2");
    EXPECT_EQ(Text("txtRegEntropy"), second) << "a failed read leaves the shown seed";
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[kSeedMissing], 1);
    const std::string broken = std::prev(errors.end())->first;
    EXPECT_EQ(broken.rfind("Registry hive \"" + hive + "\" line", 0), 0u) << broken;

    ReplaceFile(hive, whole);
    Click("Button2");
    EXPECT_EQ(Text("txtRegEntropy"), first);
    QTest::keyClicks(&Find<QPlainTextEdit>("Memo1"), "x");
    EXPECT_EQ(GetText(Find<QLineEdit>("Edit1")), Md5(Text("Memo1")));
    EXPECT_EQ(errors.size(), 2u);
}

// No state folder can be made: the seed cannot be kept, so the start shows that the seed cannot
// be read (missing, or its folder unreadable), and everything else works.
TEST_F(Soak, UnusableStateFolderLeavesAWorkingWindow) {
    QTemporaryDir folder;
    const std::string notAFolder = folder.filePath(QStringLiteral("state")).toStdString();
    WriteFile(notAFolder, "a file where the state folder should be");
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", notAFolder.c_str());
    qunsetenv("ORMALIN_REGISTRY_HIVE");
    form = std::make_unique<TForm1>();
    form->show();
    ASSERT_EQ(errors.size(), 1u);
    const std::string shown = errors.begin()->first;
    EXPECT_TRUE(shown == kSeedMissing || shown.rfind("Cannot read the registry hive", 0) == 0)
        << shown;

    QTest::keyClicks(&Find<QPlainTextEdit>("Memo1"), "x");
    EXPECT_EQ(GetText(Find<QLineEdit>("Edit1")), Md5(Text("Memo1")));
    SetText(Find<QPlainTextEdit>("txtPlainText"), "still \xE9ncrypts\r\n");
    Click("btnKeyGen");
    Click("btnEncrypt");
    Click("btnDecrypt");
    EXPECT_EQ(Text("txtDecipherText"), "still \xE9ncrypts\r\n");
    Click("Button6");
    EXPECT_EQ(Find<QListWidget>("txtCryptGenRandom").count(), 1);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(testsupport::ReadFile(notAFolder), "a file where the state folder should be");
    form.reset();
    qputenv("XDG_STATE_HOME", state);
}
