// The Padding page: the encoded block of every cipher block of the window's last Encrypt and
// Decrypt, field by field with CryptDecrypt's checks; a refused cipher text shows the check it
// fails and the byte, as the decryption refused it; another key's cipher text is not readable.
#include "tests/app/inspector/PageFixture.h"

#include "app/inspector/rsa/Pkcs1BlockText.h"

#include "cryptoapi/CryptoKey.h"
#include "cryptoapi/CryptoProvider.h"
#include "cryptoapi/CryptoWrapper.h"
#include "lab/Bleichenbacher.h"

#include <QTreeWidget>

namespace {

using Bytes = std::vector<std::uint8_t>;

class PaddingPage : public InspectorPage {
protected:
    void SetUp() override {
        InspectorPage::SetUp();
        Open("pagePadding");
        Click("btnKeyGen");
    }

    std::vector<std::vector<std::string>> Rows(const char* tree) {
        auto& view = Page<QTreeWidget>(tree);
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < view.topLevelItemCount(); ++i) {
            std::vector<std::string> row;
            for (int c = 0; c < view.columnCount(); ++c)
                row.push_back(view.topLevelItem(i)->text(c).toStdString());
            rows.push_back(row);
        }
        return rows;
    }
    void SelectRow(const char* tree, int row) {
        auto& view = Page<QTreeWidget>(tree);
        view.setCurrentItem(view.topLevelItem(row));
        Settle();
    }
    std::string CurrentField() {
        const QTreeWidgetItem* item = Page<QTreeWidget>("paddingFields").currentItem();
        return item != nullptr ? item->text(1).toStdString() : std::string();
    }
    // A block of the window's held pair, made from the encoded block given (RFC 8017's order).
    std::string CipherTextOf(const Bytes& encoded) {
        const lab::TPublicKey key = lab::ReadPublicKey(form->Inspected().key->Handle());
        const Bytes cipher = lab::RawEncrypt(key, encoded);
        return BytesToBase64(cipher.data(), static_cast<std::int32_t>(cipher.size()));
    }
};

TEST_F(PaddingPage, EncryptAndDecryptShowEveryFieldAndCheckOfEachBlockInBothOrders) {
    SetBox("txtPlainText", "Hello, block");
    Click("btnEncrypt");
    Click("btnDecrypt");
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_NE(Label("paddingEncryptSummary").find("2 blocks of 128 bytes for the held pair"),
              std::string::npos)
        << Label("paddingEncryptSummary");
    EXPECT_NE(Label("paddingDecryptSummary").find("accepted every block"), std::string::npos)
        << Label("paddingDecryptSummary");
    // The text's block and Encrypt's closing block of no text, as each command saw them.
    const auto blocks = Rows("paddingBlocks");
    ASSERT_EQ(blocks.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(blocks[i][0], i < 2 ? "Encrypt" : "Decrypt");
        EXPECT_EQ(blocks[i][1], std::to_string(i % 2 + 1));
        EXPECT_EQ(blocks[i][2], "accepts");
    }

    SelectRow("paddingBlocks", 0);
    const auto fields = Rows("paddingFields");
    ASSERT_EQ(fields.size(), 5u);
    // 128 bytes: 00 02, 113 padding bytes, 00, the 12 of the text.
    EXPECT_EQ(fields[0], (std::vector<std::string>{"0", "Leading byte", "00", fields[0][3]}));
    EXPECT_EQ(fields[1][1], "Block type");
    EXPECT_EQ(fields[1][2], "02");
    EXPECT_EQ(fields[2][0], "2-114");
    EXPECT_EQ(fields[2][2], "113 bytes");
    EXPECT_NE(fields[2][3].find("none of them 00"), std::string::npos);
    EXPECT_EQ(fields[3][0], "115");
    EXPECT_EQ(fields[4][0], "116-127");
    EXPECT_EQ(fields[4][2], "12 bytes: \"Hello, block\"");
    for (const auto& check : Rows("paddingChecks"))
        EXPECT_EQ(check[1], "passed") << check[0];
    EXPECT_EQ(Rows("paddingChecks").size(), 5u);
    SelectRow("paddingBlocks", 1);
    EXPECT_EQ(Rows("paddingFields")[2][2], "125 bytes"); // the closing block holds no text

    // A byte clicked in either order picks its field, highlighted in both.
    SelectRow("paddingBlocks", 2);
    ClickByte("paddingRfcHex", 1);
    EXPECT_EQ(CurrentField(), "Block type");
    EXPECT_EQ(Highlighted("paddingRfcHex"), (std::vector<std::string>{"02", "."}));
    EXPECT_EQ(Highlighted("paddingLittleHex"), (std::vector<std::string>{"02", "."}));
    ClickByte("paddingLittleHex", 0); // the least significant byte: the text's last
    EXPECT_EQ(CurrentField(), "Message");
    ClickByte("paddingLittleHex", 127);
    EXPECT_EQ(CurrentField(), "Leading byte");
    EXPECT_EQ(View("paddingRfcHex").substr(0, 15), "00000000  00 02");

    // The page's own looks at the key are counted, never listed among the program's calls.
    Settle();
    calls->Deliver();
    EXPECT_GT(calls->CountedCalls(), 0u);
    for (std::size_t row = 0; row < calls->Size(); ++row) {
        EXPECT_NE(calls->At(row).function, "CryptRawDecryptBlock");
        if (calls->At(row).function == "CryptExportKey") {
            EXPECT_EQ(calls->At(row).command, "btnKeyGenClick");
        }
    }
}

TEST_F(PaddingPage, ARefusedCipherTextShowsTheCheckItFailsAndTheByteAsDecryptRefusedIt) {
    Bytes good(128, 0x5A);
    good[0] = 0x00;
    good[1] = 0x02;
    good[100] = 0x00; // 98 padding bytes, the separator, 27 message bytes
    struct {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        const char* check;
        const char* byte; // as the page shows it: RFC 8017's index and CryptoAPI's
    } const cases[] = {
        {"first byte not 00", 0, 0x01, "first byte 00", "0 (CryptoAPI's 127)"},
        {"a signature block", 1, 0x01, "second byte 02 (block type of encryption)",
         "1 (CryptoAPI's 126)"},
        {"a 00 within the first 8 padding bytes", 7, 0x00,
         "at least 8 non-zero padding bytes before the first 00", "7 (CryptoAPI's 120)"},
        {"no separator", 100, 0x5A, "a 00 separator after the padding", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block = good;
        block[c.at] = c.value;
        SetBox("txtCipherText", CipherTextOf(block));
        errors.clear();
        Click("btnDecrypt");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("NTE_BAD_DATA"), std::string::npos) << errors[0];
        const auto blocks = Rows("paddingBlocks");
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0][2], "NTE_BAD_DATA");
        EXPECT_NE(Label("paddingDecryptSummary")
                      .find("CryptDecrypt refused block 1 with NTE_BAD_DATA and Decrypt stopped"),
                  std::string::npos)
            << Label("paddingDecryptSummary");
        std::size_t failed = 0;
        for (const auto& check : Rows("paddingChecks")) {
            if (check[1] == "failed" && failed++ == 0) {
                EXPECT_EQ(check[0], c.check);
                EXPECT_EQ(check[2], c.byte);
                // The same words as the verdict on the block.
                EXPECT_NE(Label("paddingBlockVerdict").find(check[3]), std::string::npos);
            }
        }
        EXPECT_GE(failed, 1u);
    }

    // A real cipher text with one byte changed decrypts to noise, refused at its first bytes.
    SetBox("txtPlainText", "changed");
    Click("btnEncrypt");
    Bytes cipher = Base64ToBytes(MainText("txtCipherText"));
    cipher[5] ^= 0x01;
    SetBox("txtCipherText", BytesToBase64(cipher.data(), static_cast<std::int32_t>(cipher.size())));
    errors.clear();
    Click("btnDecrypt");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(Rows("paddingBlocks")[2][2], "NTE_BAD_DATA"); // after Encrypt's two
    EXPECT_NE(Label("paddingBlockVerdict").find("Block 1"), std::string::npos)
        << Label("paddingBlockVerdict");
}

TEST_F(PaddingPage, ACipherTextForAnotherKeyIsReadableOnlyByItsOwner) {
    const TCryptoProvider provider(cptRSAFull, {cpfVerifyContext});
    TCryptoKey other(provider, cktKeyExchange);
    other.GenerateKey();
    SetBox("txtPubKey", other.ExportPublicKey());
    Click("btnEncrypt");
    ASSERT_TRUE(errors.empty());
    EXPECT_NE(Label("paddingEncryptSummary").find("private half the program does not hold"),
              std::string::npos)
        << Label("paddingEncryptSummary");
    const auto blocks = Rows("paddingBlocks");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0][2], "cannot be read here");
    EXPECT_TRUE(Rows("paddingFields").empty());
    EXPECT_TRUE(View("paddingRfcHex").empty());
    // The held pair's decryption of it is noise, refused as any damaged block is.
    Click("btnDecrypt");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(Rows("paddingBlocks")[1][2], "NTE_BAD_DATA");
    // Its owner reads it.
    EXPECT_EQ(other.DecryptString(MainText("txtCipherText")), MainText("txtPlainText"));
}

// After KeyGen, the blocks made for the pair it replaced are marked as that pair's, beside the
// same blocks the new pair refuses.
TEST_F(PaddingPage, BlocksOfAReplacedKeyPairAreMarkedAsItsAfterKeyGen) {
    SetBox("txtPlainText", "Hello, block");
    Click("btnEncrypt");
    Click("btnKeyGen");
    EXPECT_NE(Label("paddingEncryptSummary")
                  .find("made for the previous key pair, which KeyGen "
                        "has replaced"),
              std::string::npos)
        << Label("paddingEncryptSummary");
    EXPECT_EQ(Label("paddingVerdict")
                  .rfind("These blocks were made for a key pair KeyGen has "
                         "replaced",
                         0),
              0u)
        << Label("paddingVerdict");
    Click("btnDecrypt");
    ASSERT_EQ(errors.size(), 1u);
    const auto blocks = Rows("paddingBlocks");
    ASSERT_EQ(blocks.size(), 4u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(blocks[i][2], "accepted (replaced pair)");
        EXPECT_EQ(blocks[i][3].rfind("made for the previous key pair: CryptDecrypt accepts", 0), 0u)
            << blocks[i][3];
    }
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(blocks[i][2], "NTE_BAD_DATA");
        EXPECT_EQ(blocks[i][3].find("made for"), std::string::npos);
    }
    EXPECT_EQ(Label("paddingDecryptSummary").rfind("Decrypt: read", 0), 0u);
    // The old pair's block is noise to the new one (now and then not even below its modulus).
    EXPECT_EQ(Label("paddingVerdict").rfind("The last Decrypt failed at block 1: ", 0), 0u)
        << Label("paddingVerdict");
    EXPECT_NE(Label("paddingVerdict").find("NTE_BAD_DATA"), std::string::npos);
    Click("btnKeyGen");
    EXPECT_NE(Label("paddingEncryptSummary").find("made for an earlier key pair"),
              std::string::npos);
    EXPECT_EQ(Label("paddingDecryptSummary").rfind("Decrypt, with the previous key pair", 0), 0u)
        << Label("paddingDecryptSummary");
}

// A block's verdict is CryptDecrypt's own answer, explained by the dissection; where the two
// disagree, the page says so instead of taking either's word.
TEST(PaddingWords, TheVerdictIsCryptDecryptsAnswerExplainedByTheChecks) {
    Bytes conforming(128, 0x5A);
    conforming[0] = 0x00;
    conforming[1] = 0x02;
    conforming[100] = 0x00;
    Bytes refused = conforming;
    refused[0] = 0x01;
    const auto view = [](const Bytes& block, DWORD error) {
        lab::TCipherBlockView v;
        v.keyBytes = block.size();
        v.cipherLittleEndian = Bytes(block.size(), 0x33);
        v.block = lab::DissectBlock(block);
        v.decryptError = error;
        return v;
    };
    lab::TCipherBlockView cut;
    cut.keyBytes = 128;
    cut.cipherLittleEndian = Bytes(100, 0x33);
    cut.rawError = NTE_BAD_LEN;
    cut.decryptError = NTE_BAD_DATA;
    const struct {
        lab::TCipherBlockView view;
        const char* verdict;
    } cases[] = {
        {view(conforming, ERROR_SUCCESS), "CryptDecrypt accepts the block: 27 message bytes."},
        {view(refused, NTE_BAD_DATA),
         "CryptDecrypt refuses the block with NTE_BAD_DATA: Byte 0 is 01, not 00."},
        {view(refused, ERROR_SUCCESS), "CryptDecrypt accepts the block, though it fails the check "
                                       "\"first byte 00\": Byte 0 is 01, not 00."},
        {view(conforming, NTE_BAD_DATA),
         "CryptDecrypt refuses the block with NTE_BAD_DATA, though it passes every check."},
        {cut, "The block is 100 bytes, not the 128 of the key's blocks: CryptDecrypt refuses it "
              "with NTE_BAD_DATA."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inspector::TPkcs1BlockText::Verdict(c.view).toStdString(), c.verdict);
}

} // namespace
