// The Generators page: the bytes the window's generators showed, tested per generator as rngtest
// and ent test them; a draw of a megabyte more from each that leaves the window's own lines as
// they would have been; and each generator's bytes saved for those tools. The bench's tests,
// carried forward a run at a time, give what one pass over all the bytes gives, and the page's
// texts read without a window.
#include "app/inspector/randomness/GeneratorsPage.h"
#include "assess/ByteTests.h"
#include "cryptoapi/CryptoWrapper.h"
#include "tests/app/inspector/PageFixture.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// A count as the pages write it, in the locale's grouping.
std::string Number(std::uint64_t n) {
    return QLocale().toString(static_cast<qulonglong>(n)).toStdString();
}

class GeneratorsPage : public InspectorPage {
protected:
    QTreeWidget& Figures() { return Page<QTreeWidget>("generatorsFigures"); }
    // A figure of the table: row as the page lists them, column 1 CryptGenRandom, 2 ISAAC, 3 keys.
    std::string Figure(int row, int column) {
        return Figures().topLevelItem(row)->text(column).toStdString();
    }
    // Waits (a few seconds at most) until the figures show this many bytes of the generator.
    bool WaitForBytes(int column, std::size_t bytes) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            emit inspector->Context().Tick();
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (Figure(0, column) == Number(bytes))
                return true;
        }
        return false;
    }
    // Saves a generator's bytes through the page's dialog; the file's bytes.
    std::string Save(const char* button, const QString& path) {
        QTest::mouseClick(&Page<QPushButton>(button), Qt::LeftButton);
        auto* dialog = inspector->findChild<QFileDialog*>(QStringLiteral("generatorsSaveDialog"));
        if (dialog == nullptr)
            return "no dialog";
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
        Settle();
        return testsupport::ReadFile(path.toStdString());
    }
    // The bytes of a list's lines, read back as the program reads Base64.
    std::string ListBytes(const char* list) {
        std::string bytes;
        auto& lines = Main<QListWidget>(list);
        for (int i = 0; i < lines.count(); ++i)
            for (const std::uint8_t b : Base64ToBytes(lines.item(i)->text().toStdString()))
                bytes += static_cast<char>(b);
        return bytes;
    }
    QTemporaryDir folder;
};

TEST_F(GeneratorsPage, TestsTheBytesTheWindowShowedAndSavesThemAsShown) {
    Open("pageGenerators", "packing_utf8.reg");
    for (const char* button : {"Button6", "Button6", "Button6", "Button5", "Button5"})
        Click(button);
    ASSERT_TRUE(WaitForBytes(1, 96));
    ASSERT_TRUE(WaitForBytes(2, 64));
    // Too few for a block; 32 distinct-ish bytes a line show at most log2(n) bits a byte.
    EXPECT_EQ(Figure(1, 1), "0");
    EXPECT_NE(Figure(8, 2).find(" (at most 6.000)"), std::string::npos) << Figure(8, 2);
    EXPECT_EQ(Figure(8, 4), "ent FILE");
    EXPECT_EQ(Figure(3, 4), "rngtest < FILE");

    EXPECT_EQ(Save("generatorsSaveIsaac", folder.filePath(QStringLiteral("isaac.bin"))),
              ListBytes("listIsaac"));
    EXPECT_EQ(Save("generatorsSaveCryptGenRandom", folder.filePath(QStringLiteral("cgr.bin"))),
              ListBytes("txtCryptGenRandom"));
    EXPECT_NE(Label("generatorsSaveStatus").find("Saved 96 bytes of CryptGenRandom"),
              std::string::npos)
        << Label("generatorsSaveStatus");
    EXPECT_TRUE(errors.empty());
}

TEST_F(GeneratorsPage, DrawsAMegabyteFromEachAndLeavesTheWindowsLinesAsTheyWouldHaveBeen) {
    Open("pageGenerators", "packing_utf8.reg");
    Click("Button5");
    auto& draw = Page<QPushButton>("generatorsDraw");
    QTest::mouseClick(&draw, Qt::LeftButton);
    EXPECT_FALSE(draw.isEnabled());
    QElapsedTimer timer;
    timer.start();
    while (!draw.isEnabled() && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(draw.isEnabled());
    EXPECT_EQ(Page<QProgressBar>("generatorsProgress").value(), 100);
    constexpr std::size_t kMiB = 1 << 20;
    ASSERT_TRUE(WaitForBytes(1, kMiB));
    ASSERT_TRUE(WaitForBytes(2, kMiB + 32));
    // Every complete block after the lead word: 419 of them.
    EXPECT_EQ(Figure(1, 1), "419");
    EXPECT_EQ(Figure(1, 2), "419");
    const std::string drew = "Drew " +
                             QLocale().toString(static_cast<qulonglong>(kMiB)).toStdString() +
                             " bytes from CryptGenRandom";
    EXPECT_NE(Label("generatorsDrawStatus").find(drew), std::string::npos)
        << Label("generatorsDrawStatus");
    // The blocks passed and failed, in that order, as the tests count them on the saved bytes.
    const std::string drawn =
        Save("generatorsSaveCryptGenRandom", folder.filePath(QStringLiteral("c.bin")));
    ASSERT_EQ(drawn.size(), kMiB);
    TFipsTests fips;
    fips.Add({reinterpret_cast<const std::uint8_t*>(drawn.data()), drawn.size()});
    EXPECT_EQ(Figure(2, 1),
              Number(fips.Counts().Successes) + ", " + Number(fips.Counts().Failures) +
                  " (expected failed: " +
                  QLocale().toString(419 * FipsBlockFalseAlarmRate(), 'f', 2).toStdString() + ")");

    // The draw read ISAAC from a copy: the window's next line is the one after its first, and
    // the bench already holds it, where the draw put it.
    Click("Button5");
    const std::string saved = Save("generatorsSaveIsaac", folder.filePath(QStringLiteral("i.bin")));
    ASSERT_EQ(saved.size(), kMiB + 32);
    EXPECT_EQ(saved.substr(0, 64), ListBytes("listIsaac"));
    EXPECT_TRUE(errors.empty());
}

TEST(GeneratorBench, TestsCarriedForwardRunByRunGiveWhatOnePassGives) {
    // Bytes arrive in pieces that split blocks and the lead word; the window's record only grows.
    std::vector<std::uint8_t> all(3 * kFipsBlockBytes + 7);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    TGeneratorBench bench;
    TShownOutputs shown;
    for (const std::size_t upTo :
         {std::size_t{3}, std::size_t{2600}, std::size_t{2600}, all.size()}) {
        shown.cryptGenRandom.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(upTo));
        shown.keys.assign(shown.cryptGenRandom.begin(), shown.cryptGenRandom.begin() + 1);
        bench.TakeShown(shown);
        if (auto run = bench.UntestedRun())
            bench.TakeTested(run->Run());
        EXPECT_FALSE(bench.UntestedRun()) << upTo;
    }
    TFipsTests fips;
    TEntTests ent;
    fips.Add(all);
    ent.Add(all);
    const TGeneratorBytes& tested = bench.Of(gCryptGenRandom);
    EXPECT_EQ(tested.bytes, all);
    EXPECT_EQ(tested.tested, all.size());
    EXPECT_EQ(tested.fips.Counts().Blocks, 3u);
    EXPECT_EQ(tested.fips.Counts().TestFailures, fips.Counts().TestFailures);
    EXPECT_EQ(tested.ent.Figures().ChiSquare, ent.Figures().ChiSquare);
    EXPECT_EQ(bench.Of(gKeys).bytes.size(), 1u);
    EXPECT_EQ(bench.Of(gIsaac).tested, 0u);
    // A column shows its bytes, and how many of them are tested while a run is out.
    EXPECT_EQ(GeneratorFigureTexts(tested)[rBytes].toStdString(), Number(all.size()));
    EXPECT_EQ(GeneratorFigureTexts(bench.Of(gIsaac))[rEntropy], QStringLiteral("no bytes yet"));
    TGeneratorBytes partly;
    partly.bytes.resize(10);
    partly.tested = 4;
    EXPECT_EQ(GeneratorFigureTexts(partly)[rBytes], QStringLiteral("10 (4 tested so far)"));
}

TEST(GeneratorTexts, SayWhatTheDrawDidAndWhatTheFiguresCanShow) {
    TDrawProgress draw;
    draw.random = 16384;
    draw.isaac = 32768;
    draw.keys = 2;
    EXPECT_EQ(DrawStatusText(draw).toStdString(),
              "Drew " + Number(16384) + " bytes from CryptGenRandom, " + Number(32768) +
                  " bytes of ISAAC lines and 2 keys the pool had ready (at most 8).");
    draw.failure = "No provider.";
    EXPECT_EQ(DrawStatusText(draw).left(31).toStdString(), "The draw stopped: No provider. ");
    EXPECT_TRUE(DrawNoteText().contains(QStringLiteral("at most 8: a megabyte of keys")));
    // The false-alarm figures come from the tests' own rates.
    const QString notes = GeneratorNotesText();
    EXPECT_TRUE(notes.contains(
        QStringLiteral("about 1 in %1,").arg(std::lround(1 / FipsBlockFalseAlarmRate()))))
        << notes.toStdString();
    EXPECT_TRUE(notes.contains(
        QStringLiteral("expect %1 failures").arg(419 * FipsBlockFalseAlarmRate(), 0, 'f', 2)));
}

} // namespace
