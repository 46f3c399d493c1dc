// The Calls page shows the calls each command makes, in order, with their arguments decoded,
// their failures named from the error table, each handle's life, the buffers of a call, and a
// log that stays bounded however long the program runs.
#include "app/inspector/calls/CallModel.h"
#include "app/inspector/calls/CallsPage.h"
#include "platform/sampling.h"
#include "tests/app/inspector/Fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// From the sanitizer runtime (its header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <functional>
#include <thread>

namespace {

struct TShownCall {
    std::string command, call, lengths, result, error;
};

class CallsPage : public testsupport::InspectorTest {
protected:
    QTableView& View() { return Find<QTableView>("callsView"); }
    // Looked up once: a walk of the window's children for each of 10,000 rows would be the
    // test's whole cost.
    QAbstractItemModel& Model() {
        if (fModel == nullptr)
            fModel = View().model();
        return *fModel;
    }

    std::string Cell(int row, int column) {
        return Model().index(row, column).data().toString().toStdString();
    }
    bool IsHeading(int row) {
        return Model().index(row, 0).data(TCallModel::kLogRowRole).toLongLong() < 0;
    }
    // The runs shown, each its heading's command with its calls.
    std::vector<std::pair<std::string, std::vector<TShownCall>>> Shown() {
        std::vector<std::pair<std::string, std::vector<TShownCall>>> runs;
        for (int row = 0; row < Model().rowCount(); ++row) {
            if (IsHeading(row)) {
                runs.emplace_back(Cell(row, ccCommand), std::vector<TShownCall>{});
                continue;
            }
            EXPECT_FALSE(runs.empty()) << "a call above every heading";
            if (runs.empty())
                break;
            runs.back().second.push_back({Cell(row, ccCommand), Cell(row, ccCall),
                                          Cell(row, ccLengths), Cell(row, ccResult),
                                          Cell(row, ccError)});
        }
        return runs;
    }
    void Click(const char* name) {
        QTest::mouseClick(&Find<QAbstractButton>(name), Qt::LeftButton);
        Settle();
    }
    QPlainTextEdit& FindMemo(const char* name) { return Find<QPlainTextEdit>(name); }
    void ClearLog() {
        Click("callsClear");
        ASSERT_EQ(Model().rowCount(), 0);
    }
    // Selects the last call row whose call text starts with this function.
    int SelectCall(const std::string& function) {
        for (int row = Model().rowCount() - 1; row >= 0; --row) {
            if (!IsHeading(row) && Cell(row, ccCall).rfind(function + "(", 0) == 0) {
                View().setCurrentIndex(Model().index(row, 0));
                return row;
            }
        }
        ADD_FAILURE() << "no row for " << function;
        return -1;
    }

private:
    QAbstractItemModel* fModel = nullptr;
};

// What each command's run must show: its calls in order, each as the start of its call text
// (function and leading arguments) and, where it matters, its lengths.
struct TCommandCase {
    const char* what;
    std::function<void()> act;
    const char* command;
    std::vector<std::pair<std::string, std::string>> calls; // call text prefix, lengths
};

TEST_F(CallsPage, EachCommandShowsItsCallsInOrderWithDecodedArguments) {
    Open();
    const std::vector<TCommandCase> cases = {
        {"KeyGen",
         [this] { Click("btnKeyGen"); },
         "btnKeyGenClick",
         {{"CryptDestroyKey(hKey = 0x", ""},
          {"CryptGenKey(hProv = 0x", ""},
          {"CryptExportKey(hKey = 0x", "256 -> 148"},
          {"CryptExportKey(hKey = 0x", "256 -> 148"}}},
        {"Encrypt",
         [this] { Click("btnEncrypt"); },
         "btnEncryptClick",
         {{"CryptImportKey(hProv = 0x", ""},
          {"CryptEncrypt(hKey = 0x", "64 -> 128"},
          {"CryptEncrypt(hKey = 0x", "20 -> 128"},
          {"CryptEncrypt(hKey = 0x", "0 -> 128"},
          {"CryptDestroyKey(hKey = 0x", ""}}},
        {"Decrypt",
         [this] { Click("btnDecrypt"); },
         "btnDecryptClick",
         {{"CryptDecrypt(hKey = 0x", "128 -> 64"},
          {"CryptDecrypt(hKey = 0x", "128 -> 20"},
          {"CryptDecrypt(hKey = 0x", "128 -> 0"},
          {"CryptDecrypt(hKey = 0x", "0 -> 0"}}},
        {"a Hash edit",
         [this] {
             FindMemo("Memo1").insertPlainText(QStringLiteral("x"));
             Settle();
         },
         "btnHashClick",
         {{"CryptCreateHash(hProv = 0x", ""},
          {"CryptHashData(hHash = 0x", ""},
          {"CryptGetHashParam(hHash = 0x", "128 -> 16"},
          {"CryptDestroyHash(hHash = 0x", ""}}},
        {"SHA-1",
         [this] { Click("btnSHA1"); },
         "btnHashClick",
         {{"CryptCreateHash(hProv = 0x", ""},
          {"CryptHashData(hHash = 0x", ""},
          {"CryptGetHashParam(hHash = 0x", "128 -> 20"},
          {"CryptDestroyHash(hHash = 0x", ""}}},
        {"Crypto API Registry",
         [this] { Click("Button2"); },
         "Button2Click",
         {
#ifndef _WIN32
             // The component opens its hive file; the system's registry needs no opening.
             {"TRegistry.Create(", ""},
#endif
             {"TRegistry.KeyExists(RootKey = HKEY_LOCAL_MACHINE", ""},
             {"TRegistry.OpenKeyReadOnly(RootKey = HKEY_LOCAL_MACHINE", ""},
             {"TRegistry.ValueExists(", ""},
             {"TRegistry.GetDataSize(", " -> 80"},
             {"TRegistry.ReadBinaryData(", "80 -> 80"}}},
        {"a PRNG click",
         [this] { Click("Button6"); },
         "Button6Click",
         {{"CryptGenRandom(hProv = 0x", ""}}},
    };
    for (const TCommandCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        c.act();
        const auto runs = Shown();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].first, c.command);
        ASSERT_EQ(runs[0].second.size(), c.calls.size());
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            const TShownCall& row = runs[0].second[i];
            EXPECT_EQ(row.call.rfind(c.calls[i].first, 0), 0u) << row.call;
            EXPECT_EQ(row.command, "") << "the command is shown once, on its run's heading";
            EXPECT_EQ(row.lengths, c.calls[i].second) << row.call;
#ifdef _WIN32
            // The system fails the empty final decryption with NTE_BAD_DATA, which the key
            // object takes as 0 bytes (platform/README.md, difference 10).
            if (c.command == std::string("btnDecryptClick") && i + 1 == c.calls.size()) {
                EXPECT_EQ(row.result, "FALSE") << row.call;
                EXPECT_EQ(row.error.rfind("NTE_BAD_DATA", 0), 0u) << row.error;
                continue;
            }
#endif
            EXPECT_EQ(row.result, "TRUE") << row.call;
            EXPECT_EQ(row.error, "");
        }
    }
    // The symbolic names the issue's readers look for.
    ClearLog();
    Click("btnKeyGen");
    Click("btnEncrypt");
    Click("btnMD5");
    QString all;
    for (std::size_t i = 0; i < calls->Size(); ++i)
        all += CallText(calls->At(i)) + QLatin1Char('\n');
    for (const char* name : {"Algid = AT_KEYEXCHANGE", "dwBlobType = PUBLICKEYBLOB", "Final = TRUE",
                             "Final = FALSE", "Algid = CALG_MD5"})
        EXPECT_TRUE(all.contains(QLatin1String(name))) << name << "\n" << all.toStdString();
    EXPECT_TRUE(errors.empty());
}

TEST_F(CallsPage, SafeKeyAndIsaacMakeNoCryptoApiCalls) {
    Open();
    QTest::keyClicks(&FindMemo("txtEntropyWellKey"), QString(64, QLatin1Char('k')));
    ClearLog();
    Click("Button3");
    Click("Button5");
    EXPECT_EQ(Model().rowCount(), 0) << "the pool and ISAAC are the program's own code";
}

TEST_F(CallsPage, FailingEncryptOfThePlaceholderShowsTheErrorFromTheTable) {
    Open();
    ClearLog();
    ASSERT_EQ(FindMemo("txtPubKey").toPlainText(), QStringLiteral("txtPubKey"));
    Click("btnEncrypt");
    ASSERT_EQ(errors.size(), 1u);
    const auto runs = Shown();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, "btnEncryptClick");
    ASSERT_FALSE(runs[0].second.empty());
    const TShownCall& import = runs[0].second.front();
    EXPECT_EQ(import.call.rfind("CryptImportKey(", 0), 0u);
    EXPECT_EQ(import.result, "FALSE");
    EXPECT_EQ(import.error, "NTE_BAD_DATA: Bad data.");
    EXPECT_EQ(errors[0].rfind("NTE_BAD_DATA", 0), 0u) << errors[0];
}

TEST_F(CallsPage, AHandleCanBeFollowedFromMadeToDestroyed) {
    Open();
    Click("btnKeyGen");
    ClearLog();
    Click("btnEncrypt");
    SelectCall("CryptEncrypt");
    auto& follow = Find<QToolButton>("callsFollowHandle");
    ASSERT_TRUE(follow.isEnabled());
    const QList<QAction*> actions = follow.menu()->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_TRUE(actions.front()->text().startsWith(QLatin1String("key 0x")))
        << actions.front()->text().toStdString();
    actions.front()->trigger();
    const QString handle = Find<QLineEdit>("callsFilter").text();
    EXPECT_TRUE(actions.front()->text().endsWith(handle)) << handle.toStdString();
    const auto runs = Shown();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::string> functions;
    for (const TShownCall& row : runs[0].second)
        functions.push_back(row.call.substr(0, row.call.find('(')));
    EXPECT_EQ(functions, (std::vector<std::string>{"CryptImportKey", "CryptEncrypt", "CryptEncrypt",
                                                   "CryptEncrypt", "CryptDestroyKey"}));
    actions.back()->trigger();
    EXPECT_EQ(Find<QLineEdit>("callsFilter").text(), QString());
}

// The filter finds its text within one column of a call, or in its run's command, and shows
// the run's heading with the calls it keeps.
TEST_F(CallsPage, TheFilterKeepsTheCallsThatHoldItAndTheirHeadings) {
    Open();
    ClearLog();
    Click("Button6");
    Find<QPlainTextEdit>("txtPubKey").setPlainText(QStringLiteral("txtPubKey"));
    Click("btnEncrypt"); // fails its import: the box holds no key
    errors.clear();
    struct TFilterCase {
        const char* text;
        std::vector<std::string> rows; // each row's call text, or its command for a heading
        const char* shown;             // the count line beside the filter; null when hidden
    };
    const TFilterCase cases[] = {
        {"cryptgenrandom", {"Button6Click", "CryptGenRandom("}, "1 of 2 shown"},
        {"BUTTON6", {"Button6Click", "CryptGenRandom("}, "1 of 2 shown"},
        {"NTE_BAD_DATA", {"btnEncryptClick", "CryptImportKey("}, "1 of 2 shown"},
        // The thread's name and the call's text sit side by side in a row, but are two columns.
        {"interfaceCryptGenRandom", {}, "0 of 2 shown"},
        {"", {"Button6Click", "CryptGenRandom(", "btnEncryptClick", "CryptImportKey("}, nullptr},
    };
    auto& shownLine = Find<QLabel>("callsShown");
    auto& filter = Find<QLineEdit>("callsFilter");
    const auto shows = [this](const std::vector<std::string>& rows) {
        if (Model().rowCount() != static_cast<int>(rows.size()))
            return false;
        for (int row = 0; row < Model().rowCount(); ++row) {
            const std::string shown = IsHeading(row) ? Cell(row, ccCommand) : Cell(row, ccCall);
            if (shown.rfind(rows[static_cast<std::size_t>(row)], 0) != 0)
                return false;
        }
        return true;
    };
    for (const TFilterCase& c : cases) {
        SCOPED_TRACE(c.text);
        filter.setText(QString::fromLatin1(c.text));
        // Once the typing pauses.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shows(c.rows); })) << Model().rowCount();
        EXPECT_EQ(shownLine.isVisible(), c.shown != nullptr);
        if (c.shown != nullptr) {
            EXPECT_EQ(shownLine.text().toStdString(), c.shown);
        }
    }
    // A call that arrives while the filter holds a text counts among those kept.
    filter.setText(QStringLiteral("cryptgenrandom"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownLine.isVisible(); }));
    Click("Button6");
    EXPECT_EQ(shownLine.text().toStdString(), "2 of 3 shown");
}

TEST_F(CallsPage, TheSelectedCallShowsItsBuffersAsAHexDump) {
    Open();
    ClearLog();
    // Longer than the 4 KiB kept of a buffer.
    FindMemo("Memo1").setPlainText(QString(5000, QLatin1Char('A')));
    Settle();
    SelectCall("CryptHashData");
    const std::string data = FindMemo("callsData").toPlainText().toStdString();
    EXPECT_NE(data.find(QStringLiteral("Data in: %1 bytes (the first %2 shown)")
                            .arg(QLocale().toString(5000), QLocale().toString(4096))
                            .toStdString()),
              std::string::npos)
        << data;
    EXPECT_NE(data.find("00000000  41 41 41 41 41 41 41 41  41 41"), std::string::npos) << data;
    EXPECT_NE(data.find("AAAAAAAAAAAAAAAA"), std::string::npos);
    EXPECT_NE(data.find("00000FF0"), std::string::npos) << "the last line of 4 KiB";
    EXPECT_EQ(data.find("00001000"), std::string::npos);
    SelectCall("CryptGetHashParam");
    EXPECT_NE(FindMemo("callsData").toPlainText().toStdString().find("Data out: 16 bytes"),
              std::string::npos);
}

TEST_F(CallsPage, TheHeadingsLookTheSameWhileARowIsSelected) {
    Open();
    ClearLog();
    Click("Button6");
    QHeaderView& header = *View().horizontalHeader();
    // Every heading fits its column as it stands.
    for (int column = 0; column + 1 < header.count(); ++column) {
        const QString heading = Model().headerData(column, Qt::Horizontal).toString();
        EXPECT_LT(header.fontMetrics().horizontalAdvance(heading), header.sectionSize(column))
            << heading.toStdString();
    }
    const QImage before = header.grab().toImage();
    SelectCall("CryptGenRandom");
    ASSERT_TRUE(View().selectionModel()->hasSelection());
    EXPECT_TRUE(header.grab().toImage() == before) << "no heading set in bold and clipped";
}

TEST_F(CallsPage, PauseStopsKeepingCallsAndAHiddenInspectorKeepsThem) {
    Open();
    ClearLog();
    EXPECT_NE(Find<QLabel>("callsCounts").text().toStdString().find("recorded since Clear, at "),
              std::string::npos);
    Click("callsPause");
    Click("Button6");
    EXPECT_EQ(Model().rowCount(), 0);
    const std::string paused = Find<QLabel>("callsCounts").text().toStdString();
    EXPECT_NE(paused.find("paused"), std::string::npos) << paused;
    EXPECT_NE(paused.find("but for the pauses"), std::string::npos) << paused;
    Click("callsPause");
    Click("Button6");
    EXPECT_EQ(Model().rowCount(), 2);
    inspector->Toggle();
    Click("Button6");
    EXPECT_EQ(calls->Size(), 2u) << "a hidden Inspector records as an open one";
}

// Hidden, the table rests; shown again it holds the calls made meanwhile and the call the user
// had selected is still the one in front.
TEST_F(CallsPage, TheSelectedCallStaysInFrontWhileTheInspectorIsHidden) {
    Open();
    ClearLog();
    Click("btnEncrypt"); // fails: the box holds no key
    SelectCall("CryptImportKey");
    const std::string details = FindMemo("callsData").toPlainText().toStdString();
    ASSERT_NE(details.find("CryptImportKey"), std::string::npos);
    inspector->Toggle();
    Click("Button6");
    Click("Button6");
    inspector->Toggle();
    Settle();
    const QModelIndex current = View().currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(Cell(current.row(), ccCall).rfind("CryptImportKey(", 0), 0u);
    EXPECT_EQ(FindMemo("callsData").toPlainText().toStdString(), details);
    const auto runs = Shown();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs.back().first, "Button6Click");
}

// What the program did before the Inspector was first opened is all there when it opens.
TEST_F(CallsPage, CallsFromTheStartAreListedWhenTheInspectorFirstOpens) {
    Open(false);
    Click("btnKeyGen");
    Click("btnEncrypt");
    Click("btnDecrypt");
    inspector->Toggle();
    Settle();
    std::vector<std::string> commands;
    for (const auto& run : Shown())
        commands.push_back(run.first);
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands.front(), "FormCreate");
    EXPECT_EQ(std::vector(commands.end() - 3, commands.end()),
              (std::vector<std::string>{"btnKeyGenClick", "btnEncryptClick", "btnDecryptClick"}));
    EXPECT_NE(Find<QLabel>("callsCounts")
                  .text()
                  .toStdString()
                  .find("; recorded since the program started, at "),
              std::string::npos);
}

TEST_F(CallsPage, CopyAndSaveGiveTheCallsAsTextAndJsonLines) {
    Open();
    ClearLog();
    Click("Button6");
    Click("btnEncrypt"); // fails: the box holds no key
    View().selectAll();
    Click("callsCopy");
    const QStringList copied =
        QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 1 + static_cast<int>(calls->Size()));
    EXPECT_TRUE(copied[0].startsWith(QLatin1String("sequence\t")));
    EXPECT_TRUE(copied[1].contains(QLatin1String("CryptGenRandom(")));

    QTemporaryDir folder;
    QString error;
    const QString jsonPath = folder.filePath(QStringLiteral("calls.jsonl"));
    ASSERT_TRUE(SaveCalls(*calls, jsonPath, true, &error)) << error.toStdString();
    QFile json(jsonPath);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = json.readAll().split('\n');
    ASSERT_EQ(lines.size(), static_cast<int>(calls->Size()) + 1); // and the last LF
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first[QStringLiteral("function")].toString(), QStringLiteral("CryptGenRandom"));
    EXPECT_EQ(first[QStringLiteral("command")].toString(), QStringLiteral("Button6Click"));
    EXPECT_EQ(first[QStringLiteral("thread")].toString(), QStringLiteral("user interface"));
    EXPECT_EQ(first[QStringLiteral("dataOut")].toObject()[QStringLiteral("length")].toInt(), 32);
    const QJsonObject failed = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_FALSE(failed[QStringLiteral("succeeded")].toBool());
    EXPECT_EQ(failed[QStringLiteral("errorName")].toString(), QStringLiteral("NTE_BAD_DATA"));
    EXPECT_EQ(failed[QStringLiteral("errorDescription")].toString(), QStringLiteral("Bad data."));

    const QString textPath = folder.filePath(QStringLiteral("calls.txt"));
    ASSERT_TRUE(SaveCalls(*calls, textPath, false, &error));
    QFile text(textPath);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll().count('\n'), static_cast<int>(calls->Size()) + 1);
    EXPECT_FALSE(
        SaveCalls(*calls, folder.filePath(QStringLiteral("no/such/folder/x")), false, &error));
    EXPECT_FALSE(error.isEmpty());
}

// A call record as the platform makes them, with full buffers, for the long-run tests.
platform::TCallRecord BigRecord(std::uint64_t sequence, platform::TCallThread thread) {
    platform::TCallRecord record;
    record.sequence = sequence;
    record.thread = thread;
    record.command = "btnHashClick";
    record.function = "CryptHashData";
    record.arguments = {{"hHash", "0x00A10005"}, {"pbData", "buffer"}, {"dwDataLen", "1048576"}};
    record.succeeded = true;
    record.handles = {{platform::THandleKind::Hash, platform::THandleRole::Used, 0x00A10005}};
    record.dataIn.head.assign(platform::kCallDataHead, 0x41);
    record.dataIn.length = 1 << 20;
    return record;
}

// Bytes the program holds on the heap now (the sanitizer's own allocator keeps the count there).
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
    malloc_trim(0);
    return mallinfo2().uordblks;
#else
    return 0; // no measure here (Windows' CRT heap): the row counts are still checked
#endif
}

TEST_F(CallsPage, TwentyThousandCallsKeepTheLastTenThousandAndMemoryStaysFlat) {
    Open();
    ClearLog();
    std::uint64_t sequence = 0;
    const auto report = [&](int count) {
        for (int i = 0; i < count; ++i)
            calls->OnCall(BigRecord(++sequence, platform::TCallThread::UserInterface));
        // As the event loop would, without painting the view 5,000 times.
        calls->Deliver();
    };
    // Batches of a few calls, as commands make them; the ring is full after the first half.
    for (int i = 0; i < 2500; ++i)
        report(4);
    EXPECT_EQ(calls->Size(), TCallLog::kCapacity);
    EXPECT_EQ(calls->Dropped(), 0u);
    const std::size_t full = HeapInUse();
    for (int i = 0; i < 2500; ++i)
        report(4);
    const std::size_t after = HeapInUse();
    EXPECT_EQ(calls->Size(), TCallLog::kCapacity);
    EXPECT_EQ(calls->Dropped(), 10000u);
    EXPECT_EQ(calls->At(0).sequence, 10001u);
    EXPECT_EQ(calls->At(TCallLog::kCapacity - 1).sequence, 20000u);
    int shown = 0;
    for (int row = 0; row < Model().rowCount(); ++row)
        shown += IsHeading(row) ? 0 : 1;
    EXPECT_EQ(shown, 10000);
    Settle();
    EXPECT_EQ(
        Find<QLabel>("callsCounts")
            .text()
            .toStdString()
            .rfind(QStringLiteral("%1 calls kept (the last %1 at most), %1 fell off the front; ")
                       .arg(QLocale().toString(10000))
                       .toStdString(),
                   0),
        0u);
    // The second 10,000 calls replaced the first: the heap holds what it held (allowing for
    // the allocator's own slack).
    if (full != 0 || after != 0) {
        EXPECT_LT(after, full + full / 10) << "full " << full << ", after " << after;
    }
    // Only the newest calls keep their 4 KiB buffers.
    EXPECT_TRUE(calls->At(0).dataIn.head.empty());
    EXPECT_EQ(calls->At(0).dataIn.length, 1u << 20);
    EXPECT_EQ(calls->At(TCallLog::kCapacity - 1).dataIn.head.size(), platform::kCallDataHead);

    // One delivery larger than the ring keeps its newest calls.
    report(12000);
    EXPECT_EQ(calls->Size(), TCallLog::kCapacity);
    EXPECT_EQ(calls->Dropped(), 22000u);
    EXPECT_EQ(calls->At(0).sequence, 22001u);
}

// Past a full ring in batches of several sizes, so that the oldest calls fall off in whole runs
// and from the middle of a run: every row still shows the call it stands for, each heading
// counts the calls under it, and exactly the newest kDataKept calls keep their buffers.
TEST_F(CallsPage, AFullRingKeepsEachRowOnItsCallAndTheNewestBuffers) {
    Open();
    const std::size_t batches[] = {3, 7};
    for (const std::size_t batch : batches) {
        SCOPED_TRACE("batches of " + std::to_string(batch));
        ClearLog();
        std::uint64_t sequence = 0;
        // Runs of batch calls, two commands taking turns; nearly a ring's worth in one delivery,
        // then one delivery a run, so that the oldest runs fall off whole and in part.
        const auto report = [&](std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                platform::TCallRecord record =
                    BigRecord(++sequence, platform::TCallThread::UserInterface);
                record.command = (sequence - 1) / batch % 2 == 0 ? "btnHashClick" : "Button6Click";
                record.dataIn.head.resize(16); // enough to tell kept buffers from dropped ones
                calls->OnCall(record);
            }
            QCoreApplication::sendPostedEvents(calls.get(), QEvent::MetaCall);
        };
        report(TCallLog::kCapacity - TCallLog::kCapacity % batch - batch);
        while (sequence < TCallLog::kCapacity + 600)
            report(batch);
        ASSERT_EQ(calls->Size(), TCallLog::kCapacity);
        std::uint64_t expected = sequence - TCallLog::kCapacity + 1;
        int heading = -1;
        int under = 0;
        const auto closeRun = [&] {
            if (heading >= 0) {
                EXPECT_EQ(Cell(heading, ccCall),
                          std::to_string(under) + (under == 1 ? " call" : " calls"))
                    << "row " << heading;
            }
        };
        for (int row = 0; row < Model().rowCount(); ++row) {
            if (IsHeading(row)) {
                closeRun();
                heading = row;
                under = 0;
                continue;
            }
            ++under;
            ASSERT_EQ(Cell(row, ccSequence), std::to_string(expected)) << "row " << row;
            ++expected;
        }
        closeRun();
        EXPECT_EQ(expected, sequence + 1) << "every call kept has its row";

        std::size_t kept = 0;
        for (std::size_t row = 0; row < calls->Size(); ++row) {
            const bool hasBuffers = !calls->At(row).dataIn.head.empty();
            ASSERT_EQ(calls->HasData(row), hasBuffers) << "log row " << row;
            kept += hasBuffers ? 1 : 0;
        }
        EXPECT_EQ(kept, TCallLog::kDataKept);
        // The oldest call that keeps its buffers shows them; the one before it says why not.
        const std::size_t oldestKept = TCallLog::kCapacity - TCallLog::kDataKept;
        for (const std::size_t logRow : {oldestKept, oldestKept - 1}) {
            int row = Model().rowCount() - 1;
            while (row >= 0 && Model().index(row, 0).data(TCallModel::kLogRowRole).toLongLong() !=
                                   static_cast<long long>(logRow))
                --row;
            ASSERT_GE(row, 0);
            View().setCurrentIndex(Model().index(row, 0));
            const std::string data = FindMemo("callsData").toPlainText().toStdString();
            EXPECT_EQ(data.rfind("#" + std::to_string(calls->At(logRow).sequence) + " of", 0), 0u)
                << data.substr(0, 80);
            EXPECT_EQ(data.find("00000000  41 41") != std::string::npos, logRow == oldestKept)
                << data.substr(0, 200);
        }
    }
}

// A failed call's error column names the error once: from the error table, else the system's
// text for the code, else the code alone.
TEST_F(CallsPage, AFailedCallShowsItsErrorOnce) {
    Open();
    struct TErrorCase {
        const char* what;
        std::uint32_t code;
        const char* shown; // a part of the column's text that must appear exactly once
    };
    const TErrorCase cases[] = {
        {"in the error table", 0x80090005, "NTE_BAD_DATA: Bad data."},
#ifdef _WIN32
        // The system's own text for the code.
        {"a system code outside the table", 5, "ERROR_ACCESS_DENIED: Access"},
#else
        {"a system code outside the table", 5, "Access was refused"},
#endif
        {"a code no one knows", 0x1234ABCD, "305441741"},
    };
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        platform::TCallRecord record = BigRecord(1, platform::TCallThread::UserInterface);
        record.succeeded = false;
        record.error = c.code;
        calls->OnCall(record);
        Settle();
        ASSERT_EQ(Model().rowCount(), 2);
        const QString error = QString::fromStdString(Cell(1, ccError));
        EXPECT_EQ(error.count(QLatin1String(c.shown)), 1) << error.toStdString();
        EXPECT_EQ(Cell(1, ccResult), "FALSE");
    }
}

TEST_F(CallsPage, AFailedSaveIsToldInTheApplicationsMessageBox) {
    Open();
    Click("Button6");
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("no/such/folder/calls.jsonl"));
    // The file dialog is answered as a user would, by typing the path and pressing Enter.
    QTimer::singleShot(0, [path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    Click("callsSave");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("The calls could not be saved to ", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("no/such/folder/calls.jsonl: "), std::string::npos) << messages[0];
    EXPECT_TRUE(errors.empty());
}

TEST_F(CallsPage, CallsFromAnotherThreadReachTheViewOnlyThroughTheEventLoop) {
    // The window's own mouse thread reads the cursor all along: its reads all succeed here, so
    // that the one failure counted is this test's.
    SetCursorSource([](POINT& point) -> DWORD {
        point = {10, 10};
        return ERROR_SUCCESS;
    });
    Open();
    ClearLog();
    const std::uint64_t readsBefore = calls->CursorReads();
    std::thread mouse([this] {
        calls->OnCall(BigRecord(1, platform::TCallThread::Mouse));
        calls->OnCursorRead(true);
        calls->OnCursorRead(false);
    });
    mouse.join();
    EXPECT_EQ(calls->Size(), 0u) << "nothing changes before the event loop turns";
    EXPECT_EQ(Model().rowCount(), 0);
    Settle();
    ASSERT_EQ(Model().rowCount(), 2) << "a heading and its call";
    EXPECT_EQ(Cell(1, ccThread), "mouse");
    EXPECT_GE(calls->CursorReads(), readsBefore + 2);
    EXPECT_NE(Find<QLabel>("callsCursorReads").text().toStdString().find("(1 failed)"),
              std::string::npos)
        << Find<QLabel>("callsCursorReads").text().toStdString();
    CloseWindows();
    SetCursorSource({});
}

} // namespace
