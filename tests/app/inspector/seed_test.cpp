// The Seed page: the hive the seed came from, its 80 bytes, their packing into ISAAC's 20 words,
// and how many ISAAC outputs the PRNG page has used.
#include "tests/app/inspector/PageFixture.h"

#include <QListWidget>
#include <QTreeWidget>

namespace {

class SeedPage : public InspectorPage {
protected:
    QTreeWidget& Words() { return Page<QTreeWidget>("seedWords"); }
    std::string Word(int k, int column) {
        return Words().topLevelItem(k)->text(column).toStdString();
    }
};

TEST_F(SeedPage, AFixtureHiveItsBytesAndTheirPackingIntoTwentyWords) {
    Open("pageSeed", "packing_utf8.reg");
    EXPECT_EQ(Label("seedSource"),
              "The hive named by ORMALIN_REGISTRY_HIVE: " + std::string(ORMALIN_TEST_DATA) +
                  "/hives/packing_utf8.reg (only read)");
    const std::string dump = View("seedBytes");
    EXPECT_EQ(dump.rfind("00000000  00 01 02 03 FF FF FF FF  12 34 56 78 0C 0D 0E 0F", 0), 0u)
        << dump;
    EXPECT_NE(dump.find("00000040  40 41 42 43 44 45 46 47  48 49 4A 4B 4C 4D 4E 4F"),
              std::string::npos);

    ASSERT_EQ(Words().topLevelItemCount(), 20);
    EXPECT_EQ(Word(0, 1), "00 01 02 03");
    EXPECT_EQ(Word(0, 2), "00<<8 | 01<<6 | 02<<4 | 03<<2");
    EXPECT_EQ(Word(0, 3), "0x0000006C (108)");
    EXPECT_EQ(Word(1, 3), "0x0000FFFC (65532)");
    EXPECT_EQ(Word(2, 3), "0x00001FE0 (8160)");
    EXPECT_EQ(Word(19, 1), "4C 4D 4E 4F");

    // Selecting a word highlights its four bytes.
    Words().setCurrentItem(Words().topLevelItem(2));
    EXPECT_EQ(Highlighted("seedBytes"), (std::vector<std::string>{"12 34 56 78", ".4Vx"}));
    EXPECT_TRUE(errors.empty());

    // From the keyboard: the next word's bytes with the Down key.
    Words().setFocus();
    QTest::keyClick(&Words(), Qt::Key_Down);
    EXPECT_EQ(Highlighted("seedBytes"), (std::vector<std::string>{"0C 0D 0E 0F", "...."}));

    // A click on a byte of the dump selects the word it is packed into.
    ClickByte("seedBytes", 9);
    EXPECT_EQ(Words().indexOfTopLevelItem(Words().currentItem()), 2);
    EXPECT_EQ(Highlighted("seedBytes"), (std::vector<std::string>{"12 34 56 78", ".4Vx"}));
    ClickByte("seedBytes", 79);
    EXPECT_EQ(Words().indexOfTopLevelItem(Words().currentItem()), 19);
}

TEST_F(SeedPage, CountsTheIsaacOutputsThePrngPageUsed) {
    Open("pageSeed", "packing_utf8.reg");
    EXPECT_NE(Label("seedIsaacUse").find("has used 0 ISAAC outputs: 0 lines"), std::string::npos);
    Click("Button5");
    Click("Button5");
    emit inspector->Context().Tick();
    EXPECT_EQ(Label("seedIsaacUse"), "The PRNG page has used 16 ISAAC outputs: 2 lines of 8 "
                                     "on the Isaac page. Its next click takes outputs 17 to 24.");
}

TEST_F(SeedPage, AHiveWithoutTheSeedSaysWhy) {
    Open("pageSeed", "no_value.reg");
    EXPECT_NE(Label("seedStatus")
                  .find("Either unable to find or open CryptoAPI RNG seed value in "
                        "registry."),
              std::string::npos)
        << Label("seedStatus");
    EXPECT_EQ(Words().topLevelItemCount(), 0);
    EXPECT_EQ(View("seedBytes"), "");
}

TEST_F(SeedPage, TheDefaultHiveIsNamedWithItsPath) {
    Open("pageSeed");
    EXPECT_EQ(Label("seedSource").rfind("The default hive: /", 0), 0u) << Label("seedSource");
    EXPECT_NE(Label("seedSource").find("registry.reg"), std::string::npos);
    EXPECT_EQ(Words().topLevelItemCount(), 20);
}

} // namespace

namespace {

// ISAAC is predictable: the page shows the next Isaac line before the click, from its own copy of
// the generator, and the click shows that very line.
TEST_F(SeedPage, ShowsTheNextIsaacLineBeforeTheClickAdds) {
    Open("pageSeed", "packing_utf8.reg");
    auto& list = Main<QListWidget>("listIsaac");
    for (int click = 0; click < 3; ++click) {
        SCOPED_TRACE(click);
        emit inspector->Context().Tick();
        const std::string preview = Label("seedNextIsaac");
        ASSERT_EQ(preview.rfind("Next Isaac line: ", 0), 0u) << preview;
        Click("Button5");
        ASSERT_EQ(list.count(), click + 1);
        EXPECT_EQ(preview.substr(17), list.item(click)->text().toStdString());
    }
    // A preview takes nothing from the window's generator.
    emit inspector->Context().Tick();
    emit inspector->Context().Tick();
    EXPECT_NE(Label("seedIsaacUse").find("has used 24 ISAAC outputs: 3 lines"), std::string::npos);
}

} // namespace
