// The companion strip: the words for every control of the main window, where a Base64 text stops
// decoding (as the program's own reader decodes it), which text the strip shows as the pointer,
// focus and commands move, and, with the real windows, what it says after commands that succeed
// and fail, while the main window's own error box stays as it was.
#include "app/inspector/CompanionStrip.h"
#include "cryptoapi/CryptoWrapper.h"
#include "platform/gui/AnsiText.h"
#include "tests/app/inspector/Fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <QTest>
#include <gtest/gtest.h>

#include <string>

namespace {

using inspector::TStripState;

TEST(CompanionText, EveryControlOfTheMainWindowIsNamedAndSaidInPlainWords) {
    for (const char* name : {"Memo1",         "btnHash",           "Edit1",
                             "btnMD5",        "btnSHA1",           "txtPlainText",
                             "btnKeyGen",     "btnEncrypt",        "txtPubKey",
                             "txtCipherText", "btnDecrypt",        "txtDecipherText",
                             "txtRegEntropy", "Button2",           "Button3",
                             "Button4",       "txtEntropyWellKey", "txtCryptGenRandom",
                             "Button6",       "listIsaac",         "Button5"}) {
        SCOPED_TRACE(name);
        const auto said = inspector::DescribeControl(name);
        ASSERT_TRUE(said.has_value());
        // The control's own name first, then what it is: never the name alone.
        EXPECT_EQ(said->text.toStdString().rfind(name, 0), 0u);
        EXPECT_GT(said->text.size(), static_cast<qsizetype>(std::string(name).size() + 20));
        // Wherever a page names it, its meaning beside it.
        const std::string named = inspector::ControlName(name).toStdString();
        EXPECT_EQ(named.rfind(std::string(name) + " (the ", 0), 0u) << named;
        EXPECT_EQ(named.back(), ')');
        ASSERT_NE(said->page, nullptr);
        EXPECT_EQ(std::string(said->page).rfind("page", 0), 0u);
    }
    EXPECT_EQ(
        inspector::DescribeControl("txtPubKey")->text,
        QStringLiteral(
            "txtPubKey (the public key box): the public key blob of the held pair, as Base64"));
    EXPECT_EQ(inspector::ControlName("txtPubKey"),
              QStringLiteral("txtPubKey (the public key box)"));
    EXPECT_EQ(inspector::ControlName("PageControl1"), QStringLiteral("PageControl1"));
    EXPECT_FALSE(inspector::DescribeControl("PageControl1").has_value());
    EXPECT_FALSE(inspector::DescribeControl("").has_value());
}

TEST(CompanionText, Base64ReadingAgreesWithTheProgramsReaderAndSaysWhereItStops) {
    struct {
        const char* text;
        std::size_t skipped;
        int firstSkipped, dropped; // -1: none
        const char* said;
    } const cases[] = {
        {"txtCipherText", 0, -1, 12,
         "txtCipherText decodes to 9 bytes; reading stops before its character 13, \"t\", which "
         "alone makes no byte."},
        {"txtPubKey", 0, -1, 8,
         "txtPubKey decodes to 6 bytes; reading stops before its character 9, \"y\", which alone "
         "makes no byte."},
        {"QUJD\r\nREVG", 0, -1, -1, "txtPubKey decodes to 6 bytes."},
        {"QU-JD RE", 2, 2, -1,
         "txtPubKey decodes to 4 bytes; it skips 2 characters that Base64 does not read, the "
         "first at character 3 (\"-\")."},
        {"QUI=QUI", 0, -1, -1, "txtPubKey decodes to 4 bytes."},
        {"", 0, -1, -1, "txtPubKey decodes to no bytes."},
        {"Q", 0, -1, 0,
         "txtPubKey decodes to no bytes; reading stops before its character 1, \"Q\", which "
         "alone makes no byte."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const inspector::TBase64Count r = inspector::CountBase64(c.text);
        EXPECT_EQ(r.bytes, Base64ToBytes(c.text).size());
        EXPECT_EQ(r.skipped, c.skipped);
        EXPECT_EQ(r.firstSkipped ? static_cast<int>(*r.firstSkipped) : -1, c.firstSkipped);
        EXPECT_EQ(r.dropped ? static_cast<int>(*r.dropped) : -1, c.dropped);
        const char* box = std::string(c.text) == "txtCipherText" ? "txtCipherText" : "txtPubKey";
        EXPECT_EQ(inspector::Base64ReadingText(box, c.text).toStdString(), c.said);
    }
}

TEST(CompanionText, TheHoveredControlOutranksAnOlderOutcomeAndTheNewerOfFocusAndOutcomeStands) {
    TStripState state;
    EXPECT_EQ(state.Shows(), TStripState::TShows::Nothing);
    state.Hover("btnDecrypt");
    EXPECT_EQ(state.Shows(), TStripState::TShows::Hovered);
    state.Focus("btnDecrypt"); // a click focuses the button, then runs its command
    state.Command({QStringLiteral("Decrypt failed"), "pagePadding", true});
    EXPECT_EQ(state.Shows(), TStripState::TShows::Outcome) << "the pointer still on the button";
    state.Hover("txtCipherText");
    EXPECT_EQ(state.Shows(), TStripState::TShows::Hovered);
    // On the way to the Inspector the pointer leaves the controls: the outcome, with its link.
    state.Hover("");
    EXPECT_EQ(state.Shows(), TStripState::TShows::Outcome);
    state.Focus("txtPlainText"); // Tab to the next box
    EXPECT_EQ(state.Shows(), TStripState::TShows::Focused);
    EXPECT_EQ(state.Focused(), "txtPlainText");
}

TEST(CompanionText, AFailedCallIsNamedWithItsErrorInWordsAndTheReason) {
    TCommandRun run;
    run.command = "btnDecryptClick";
    platform::TCallRecord record;
    record.function = "CryptDecrypt";
    record.succeeded = false;
    record.error = 0x80090005; // NTE_BAD_DATA
    run.Add(record);
    const inspector::TStripText said = inspector::CommandOutcome(
        run, {QStringLiteral("Block 1 of 1: Byte 0 is 12, not 00."), "pagePadding"});
    EXPECT_EQ(said.text.toStdString(), "Decrypt failed: CryptDecrypt gave NTE_BAD_DATA: Bad data. "
                                       "Block 1 of 1: Byte 0 is 12, not 00.");
    EXPECT_TRUE(said.failed);
    EXPECT_STREQ(said.page, "pagePadding");

    TCommandRun encrypt;
    encrypt.command = "btnEncryptClick";
    for (int i = 0; i < 3; ++i) {
        platform::TCallRecord call;
        call.function = "CryptEncrypt";
        call.succeeded = true;
        encrypt.Add(call);
    }
    EXPECT_EQ(inspector::CommandOutcome(encrypt, {}).text.toStdString(),
              "Encrypt: 3 blocks, CryptEncrypt succeeded; txtCipherText holds the cipher text as "
              "Base64.");
}

class CompanionStrip : public testsupport::InspectorTest {
protected:
    std::string Strip() { return Find<QLabel>("companionText").text().toStdString(); }
    void Click(const char* name) {
        ClickMain(name);
        Settle();
    }
};

TEST_F(CompanionStrip, AfterEachCommandItSaysWhatItDidAndLinksThePage) {
    Open();
    Click("btnKeyGen");
    EXPECT_EQ(Strip().rfind("KeyGen: a new key pair, CryptGenKey succeeded", 0), 0u) << Strip();
    Click("btnEncrypt");
    EXPECT_EQ(Strip().rfind("Encrypt: 3 blocks, CryptEncrypt succeeded", 0), 0u) << Strip();
    auto& link = Find<QPushButton>("companionLink");
    EXPECT_EQ(link.text().toStdString(), "Padding page \u203A");
    link.click();
    auto* pages = inspector->findChild<QTabWidget*>(QStringLiteral("InspectorPages"));
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("pagePadding"));
    Click("btnDecrypt");
    EXPECT_EQ(Strip().rfind("Decrypt: 3 blocks, CryptDecrypt succeeded", 0), 0u) << Strip();
    Click("Button6");
    EXPECT_NE(Strip().find("CryptGenRandom succeeded"), std::string::npos) << Strip();

    // Hovering a control says what it is; the pointer gone, the last outcome is back.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(&Main<QPlainTextEdit>("txtPubKey"), &enter);
    EXPECT_EQ(Strip(),
              "txtPubKey (the public key box): the public key blob of the held pair, as Base64");
    EXPECT_EQ(link.text().toStdString(), "Key page \u203A");
    QApplication::sendEvent(&Main<QPlainTextEdit>("txtPubKey"), &leave);
    EXPECT_NE(Strip().find("CryptGenRandom succeeded"), std::string::npos) << Strip();
}

TEST_F(CompanionStrip, AFailedCommandNamesTheCallTheErrorAndWhy) {
    Open();
    // The initial "txtPubKey" is no key blob.
    Click("btnEncrypt");
    EXPECT_EQ(Strip().rfind("Encrypt failed: CryptImportKey gave NTE_BAD_DATA: Bad data. "
                            "txtPubKey decodes to 6 bytes; reading stops before its character 9, "
                            "\"y\", which alone makes no byte.",
                            0),
              0u)
        << Strip();
    EXPECT_EQ(Find<QPushButton>("companionLink").text().toStdString(), "Key page \u203A");
    // The main window's error box is the system's own, unchanged.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "NTE_BAD_DATA.");

    // A cipher text made for the pair KeyGen then replaced: its padding check fails, and the
    // strip gives the check the Padding page shows.
    Click("btnKeyGen");
    Click("btnEncrypt");
    Click("btnKeyGen");
    Click("btnDecrypt");
    const std::string said = Strip();
    EXPECT_EQ(
        said.rfind("Decrypt failed: CryptDecrypt gave NTE_BAD_DATA: Bad data. Block 1 of 3: ", 0),
        0u)
        << said;
#ifdef _WIN32
    // The system keeps the block to itself: the strip says so, as the Padding page does.
    EXPECT_NE(said.find("Windows hides this block"), std::string::npos) << said;
#else
    inspector->ShowPage("pagePadding");
    Settle();
    // The old pair's cipher value may be at or above the new modulus: then there is no block to
    // take apart, and the strip says so instead of naming a check.
    const bool noBlock =
        said.find("is not below the modulus, so no encryption gives it") != std::string::npos;
    auto& checks = Find<QTreeWidget>("paddingChecks");
    std::string failedCheck;
    // The page refreshes on a later turn of the event loop after it comes to the front: on a
    // slow machine that may be after the first Settle.
    (void)QTest::qWaitFor(
        [&] {
            if (noBlock)
                return true;
            for (int i = 0; i < checks.topLevelItemCount() && failedCheck.empty(); ++i)
                if (checks.topLevelItem(i)->text(1) == QStringLiteral("failed"))
                    failedCheck = checks.topLevelItem(i)->text(3).toStdString();
            return !failedCheck.empty();
        },
        10000);
    if (!noBlock) {
        ASSERT_FALSE(failedCheck.empty());
        EXPECT_NE(said.find(failedCheck), std::string::npos) << said << " / " << failedCheck;
    }
#endif

    // The box's own text, which does not decode to whole blocks: where its reading stops.
    SetText(Main<QPlainTextEdit>("txtCipherText"), "txtCipherText");
    Click("btnDecrypt");
    EXPECT_NE(Strip().find("txtCipherText decodes to 9 bytes; reading stops before its character "
                           "13, \"t\", which alone makes no byte. Block 1 of 1: The block is 9 "
                           "bytes, not the 128"),
              std::string::npos)
        << Strip();
}

TEST_F(CompanionStrip, ItHearsCommandsWhileTheCallsPageIsPaused) {
    Open();
    Find<QAbstractButton>("callsPause").click();
    Click("Button6");
    EXPECT_NE(Strip().find("CryptGenRandom succeeded"), std::string::npos) << Strip();
}

} // namespace
