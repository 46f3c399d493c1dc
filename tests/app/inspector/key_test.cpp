// The Key page: every field of a blob with its offset, the rule a damaged blob breaks (the same
// verdict as the import), and an OpenSSL-made key shown in forms that OpenSSL and ssh-keygen
// read back to the same key and fingerprints.
#include "tests/app/inspector/PageFixture.h"

#include "app/inspector/parts/HexDump.h"
#include "app/inspector/rsa/KeyDissection.h"
#include "app/inspector/rsa/KeyPage.h"
#include "cryptoapi/CryptoKey.h"
#include "cryptoapi/CryptoProvider.h"
#include "cryptoapi/CryptoWrapper.h"
#include "tests/support/OpenSsl.h"
#include "tests/support/Vectors.h"

#include <QClipboard>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <openssl/x509.h>

#include <functional>
#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;

using testsupport::Base64Of;
using testsupport::Bio;
using testsupport::Bn;
using testsupport::OpenSSLBlob;
using testsupport::Param;
using testsupport::Pkey;

// The error the import sets for the text, as Encrypt meets it; 0 when it takes the key.
std::uint32_t ImportError(const std::string& text) {
    // Each call makes its own provider and key, so a refused import leaves nothing behind that
    // could change the next verdict. The verify context is the one that needs no stored key
    // container.
    TCryptoProvider provider(cptRSAFull, TCryptoProviderFlags{cpfVerifyContext});
    TCryptoKey key(provider, cktKeyExchange);
    try {
        key.ImportKey(text);
    } catch (const ECryptoException& e) {
        // The code is cast to unsigned so that it compares directly with the error value the
        // page's own check reports.
        return static_cast<std::uint32_t>(e.ErrorCode);
    }
    return 0;
}

// Only hex digits are kept, so the spaces and line ends of a wrapped block do not matter: "52 53"
// and "41" on two lines give three bytes. Letters a to f in prose would be kept as well, so
// callers must pass nothing but the block.
Bytes ParseSpacedHex(const std::string& text) {
    std::string hex;
    // The cast matters because isxdigit is undefined for a negative char other than EOF.
    for (const char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += c;
    return testsupport::FromHex(hex);
}

// The hex after the line that ends with marker in a block of text, up to the next blank line.
Bytes HexAfter(const std::string& text, const std::string& marker) {
    // A missing marker gives no bytes, which then fails the comparison with a real modulus.
    // Callers end the marker with its line break, so the block starts on the first line of hex.
    const auto at = text.find(marker);
    if (at == std::string::npos)
        return {};
    const auto start = at + marker.size();
    const auto end = text.find("\n\n", start);
    // substr takes a count, not an end position. Without a closing blank line, end is npos, and
    // npos as a count means the rest of the text.
    return ParseSpacedHex(text.substr(start, end == std::string::npos ? end : end - start));
}

// Writes bytes as the page does, for example "52 53 41 31", with no space at either end. The
// caller must keep offset + size within bytes, since nothing here checks it.
std::string Spaced(const Bytes& bytes, std::size_t offset, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
        text += (i == 0 ? "" : " ") + testsupport::ToHex(&bytes[offset + i], 1);
    return text;
}

// Every test on this fixture starts with the Key page open. It then fills txtPubKey, by btnKeyGen
// or SetBox, and reads back what the page made of the text.
class KeyPage : public InspectorPage {
protected:
    void SetUp() override {
        InspectorPage::SetUp();
        Open("pageKey");
    }

    QTreeWidget& Fields() { return Page<QTreeWidget>("keyFields"); }
    // The four columns are the offset, the name, the value and the meaning. They are copied as
    // text, so the rows stay usable after the page refills its tree for another key.
    std::vector<std::vector<std::string>> FieldRows() {
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < Fields().topLevelItemCount(); ++i) {
            std::vector<std::string> row;
            for (int c = 0; c < 4; ++c)
                row.push_back(Fields().topLevelItem(i)->text(c).toStdString());
            rows.push_back(row);
        }
        return rows;
    }
    // Each string is one highlighted stretch of the dump. A field on a single line gives two, its
    // hex digits and then its characters.
    std::vector<std::string> Highlighted() { return InspectorPage::Highlighted("keyHex"); }
    void Expand(const char* name) {
        auto& button = Page<QToolButton>(name);
        // A click toggles the button, so clicking one that is already open would close the part
        // the test wants to read.
        if (!button.isChecked())
            button.click();
    }
};

TEST_F(KeyPage, EveryFieldOfAKeyGenBlobWithItsOffsetAndMeaning) {
    Click("btnKeyGen");
    const Bytes blob = Base64ToBytes(GetText(Main<QPlainTextEdit>("txtPubKey")));
    // 8 bytes of header, 12 of RSA fields and 1024 / 8 = 128 of modulus make 148.
    ASSERT_EQ(blob.size(), 148u);
    // rfind with position 0 can match only at the start, so this asks whether the label begins
    // with the text and leaves its ending free.
    EXPECT_EQ(Label("keyVerdict").rfind("A 1024-bit RSA public key blob", 0), 0u)
        << Label("keyVerdict");
    EXPECT_EQ(Label("keyThenAndNow")
                  .rfind("Then and now: 1024 bits was a usual RSA key then; "
                         "today's minimum is 2048 bits",
                         0),
              0u)
        << Label("keyThenAndNow");

    const auto rows = FieldRows();
    ASSERT_EQ(rows.size(), 8u);
    // The numbers are stored least significant byte first: 00 A4 00 00 reads as 0x0000A400, and 01
    // 00 01 00 as 0x00010001, which is 65537. The ranges join without a gap from byte 0 to byte
    // 147, so no byte of the blob goes unexplained.
    const std::vector<std::vector<std::string>> expected = {
        {"0", "bType", "0x06"},
        {"1", "bVersion", "0x02"},
        {"2-3", "reserved", "0x0000"},
        {"4-7", "aiKeyAlg", "0x0000A400"},
        {"8-11", "magic", "\"RSA1\" 0x31415352"},
        {"12-15", "bitlen", "1024"},
        {"16-19", "pubexp", "65537 0x00010001"},
        {"20-147", "modulus", "128 bytes: " + Spaced(blob, 20, 4) + " ..."},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i][1]);
        EXPECT_EQ(rows[i][0], expected[i][0]);
        EXPECT_EQ(rows[i][1], expected[i][1]);
        EXPECT_EQ(rows[i][2], expected[i][2]);
        // The fourth column is prose, so here it only has to be there; the three meanings that
        // matter most are checked by their key words below.
        EXPECT_FALSE(rows[i][3].empty());
    }
    EXPECT_NE(rows[0][3].find("PUBLICKEYBLOB"), std::string::npos);
    EXPECT_NE(rows[3][3].find("CALG_RSA_KEYX"), std::string::npos);
    // The modulus is the last field, so reversing the whole blob puts its most significant bytes
    // first. The four expected are bytes 147, 146, 145 and 144.
    EXPECT_NE(rows[7][3].find("most significant first, as other tools print it: " +
                              Spaced(Bytes(blob.rbegin(), blob.rend()), 0, 4) + " ..."),
              std::string::npos)
        << rows[7][3];

    // Selecting the magic highlights its four bytes in both columns of the dump.
    Fields().setCurrentItem(Fields().topLevelItem(4));
    // The characters read RSA1 in stored order, while the value column gives the same four bytes
    // as the number 0x31415352.
    EXPECT_EQ(Highlighted(), (std::vector<std::string>{"52 53 41 31", "RSA1"}));
    // Hovering another field shows its bytes, leaving the field the selected one's again.
    emit Fields().itemEntered(Fields().topLevelItem(0), 0);
    // 0x06 is not a printable character, so the text column has a dot in its place.
    EXPECT_EQ(Highlighted(), (std::vector<std::string>{"06", "."}));

    // The modulus is shown in both byte orders.
    Fields().setCurrentItem(Fields().topLevelItem(7));
    const std::string detail = View("keyFieldDetail");
    const Bytes stored(blob.begin() + 20, blob.end());
    EXPECT_EQ(HexAfter(detail, "least significant byte first:\n"), stored);
    // This order is the exact reverse of the stored one, with no byte dropped or added at either
    // end.
    EXPECT_EQ(HexAfter(detail, "as OpenSSL and other tools print it:\n"),
              Bytes(stored.rbegin(), stored.rend()));
    // 128 bytes from offset 20 span nine lines of the dump, two selections each.
    EXPECT_EQ(Highlighted().size(), 18u);

    // A new key pair is dissected as soon as the box shows it.
    const std::string before = Label("keySha256");
    Click("btnKeyGen");
    // A new pair has another modulus and so another hash. The same label would mean that the page
    // still described the first key.
    EXPECT_NE(Label("keySha256"), before);
}

TEST_F(KeyPage, TheDumpKeepsTheReadersSelectionAndAClickOnAByteSelectsItsField) {
    Click("btnKeyGen");
    auto& hex = Page<QPlainTextEdit>("keyHex");
    // The user selects the first line of the dump to copy it.
    QTextCursor selection(hex.document());
    // This cursor is a copy that works on the document; the editor's own selection changes only at
    // setTextCursor. KeepAnchor makes the second move select from 0 to the end of the line.
    selection.setPosition(0);
    selection.setPosition(inspector::HexDumpLineLength, QTextCursor::KeepAnchor);
    hex.setTextCursor(selection);
    const QString selected = hex.textCursor().selectedText();
    // With nothing selected, the comparison further down would hold whatever the page did.
    ASSERT_FALSE(selected.isEmpty());
    // Choosing and hovering fields highlights their bytes and leaves the selection as it was.
    Fields().setCurrentItem(Fields().topLevelItem(7));
    emit Fields().itemEntered(Fields().topLevelItem(4), 0);
    EXPECT_EQ(Highlighted(), (std::vector<std::string>{"52 53 41 31", "RSA1"}));
    EXPECT_EQ(hex.textCursor().selectedText(), selected);
    // The anchor is compared too, because equal text alone would not show that the selection is
    // still in its place.
    EXPECT_EQ(hex.textCursor().anchor(), 0);

    // A click on a byte selects the field that holds it: the inverse of the highlight.
    hex.setTextCursor(QTextCursor(hex.document()));
    // The bytes are mostly the edges of fields, where being off by one would show: 3 ends reserved
    // and 4 starts aiKeyAlg, 19 ends pubexp and 20 starts modulus, and 147 is the last byte of
    // all.
    const struct {
        std::size_t byte;
        const char* field;
    } clicks[] = {{0, "bType"},   {3, "reserved"}, {4, "aiKeyAlg"}, {9, "magic"},
                  {19, "pubexp"}, {20, "modulus"}, {147, "modulus"}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.byte);
        ClickByte("keyHex", c.byte);
        ASSERT_NE(Fields().currentItem(), nullptr);
        EXPECT_EQ(Fields().currentItem()->text(1).toStdString(), c.field);
    }
}

TEST(HexDump, EveryCellMapsBackToItsByteAndNothingElseDoes) {
    // 40 bytes fill two lines of 16 and half of a third, so both full lines and a short last one
    // are covered.
    const std::size_t dumped = 40;
    for (std::size_t i = 0; i < dumped; ++i) {
        const inspector::TDumpCells cells = inspector::HexDumpCells(i);
        EXPECT_EQ(inspector::HexDumpByteAt(cells.hex, dumped), i);
        // A byte takes two characters in the hex column, and a click on either digit must find the
        // same byte.
        EXPECT_EQ(inspector::HexDumpByteAt(cells.hex + 1, dumped), i);
        EXPECT_EQ(inspector::HexDumpByteAt(cells.text, dumped), i);
    }
    // The line length leaves out the line break, so adding 1 gives the position where the second
    // line starts. The columns tried there lie in front of the first byte's digits.
    const int line = inspector::HexDumpLineLength + 1;
    for (const int offsetColumn : {0, 7, 9})
        EXPECT_FALSE(inspector::HexDumpByteAt(line + offsetColumn, dumped)) << offsetColumn;
    // Past the bytes: the third line's tail, and positions after the dump.
    EXPECT_FALSE(inspector::HexDumpByteAt(inspector::HexDumpCells(dumped).hex, dumped));
    // Cell 40 is where a 41st byte would stand. Its position can be computed, but it must give no
    // byte, in this column as in the hex one.
    EXPECT_FALSE(inspector::HexDumpByteAt(inspector::HexDumpCells(dumped).text, dumped));
    EXPECT_FALSE(inspector::HexDumpByteAt(-1, dumped));
}

// Damages a copy of a good blob; each case breaks one rule of the import.
struct Damage {
    // Names the case in the trace of a failure.
    const char* what;
    // Edits a copy of the good blob in place, so a case starts from an undamaged key whatever the
    // case before it did.
    std::function<void(Bytes&)> change;
    const char* field; // the field the page marks, "" for none
    // Where the broken rule applies. For a blob cut short this is its new length, the first
    // missing byte: cut to 14 bytes, the fault is at 14, inside bitlen at 12 to 15. It is not
    // looked at when both the import and Encrypt take the key.
    std::size_t offset;
};

TEST_F(KeyPage, EachDamagedBlobIsExplainedAsTheImportRefusesIt) {
    Click("btnKeyGen");
    const Bytes good = Base64ToBytes(GetText(Main<QPlainTextEdit>("txtPubKey")));
    // The cases write to fixed offsets as far as byte 147, so a blob of another size has to stop
    // the test here.
    ASSERT_EQ(good.size(), 148u);
    const Damage cases[] = {
        {"no bytes", [](Bytes& b) { b.clear(); }, "", 0},
        {"a short header", [](Bytes& b) { b.resize(6); }, "aiKeyAlg", 6},
        {"a private key blob type", [](Bytes& b) { b[0] = 0x07; }, "bType", 0},
        {"a session key blob type", [](Bytes& b) { b[0] = 0x01; }, "bType", 0},
        {"version 3", [](Bytes& b) { b[1] = 0x03; }, "bVersion", 1},
        {"a reserved field not 0", [](Bytes& b) { b[2] = 0x01; }, "reserved", 2},
        {"algorithm 0", [](Bytes& b) { std::fill(b.begin() + 4, b.begin() + 8, 0); }, "aiKeyAlg",
         4},
        {"a hash algorithm",
         [](Bytes& b) {
             // aiKeyAlg now reads 0x00008003, which is CALG_MD5: a known algorithm, but not one a
             // public key can have.
             b[4] = 0x03;
             b[5] = 0x80;
         },
         "aiKeyAlg", 4},
        {"cut inside the RSA fields", [](Bytes& b) { b.resize(14); }, "bitlen", 14},
        {"magic RSA2", [](Bytes& b) { b[11] = '2'; }, "magic", 8},
        {"bit length not a multiple of 8", [](Bytes& b) { b[12] = 0x01; }, "bitlen", 12},
        {"bit length too small",
         [](Bytes& b) {
             // bitlen becomes 0x0100 = 256. That is still a multiple of 8, so only the rule on the
             // smallest length is broken.
             b[12] = 0;
             b[13] = 1;
         },
         "bitlen", 12},
        {"exponent even",
         [](Bytes& b) {
             // Byte 19 of the good blob is already 0, so these three make the exponent exactly 4.
             b[16] = 0x04;
             b[17] = 0;
             b[18] = 0;
         },
         "pubexp", 16},
        {"exponent 1",
         [](Bytes& b) {
             // The exponent becomes exactly 1, which is odd, so the rule against even exponents
             // cannot be the one that catches it.
             b[16] = 1;
             b[17] = 0;
             b[18] = 0;
         },
         "pubexp", 16},
        {"modulus cut short", [](Bytes& b) { b.resize(100); }, "modulus", 100},
        {"bit length 0, read as 1024",
         [](Bytes& b) {
             // The modulus still has its 128 bytes, which is just what a length of 1024 asks for,
             // so no field is marked.
             b[12] = 0;
             b[13] = 0;
         },
         "", 0},
        {"modulus short of its bit length", [](Bytes& b) { b[147] = 0x01; }, "", 0},
        {"bit length 0, read as 1024, and the modulus one byte short",
         [](Bytes& b) {
             // Read as 1024 bits, the key needs 148 bytes. The one missing is the modulus's last
             // and most significant byte, at offset 147.
             b[12] = 0;
             b[13] = 0;
             b.resize(147);
         },
         "modulus", 147},
        {"modulus even", [](Bytes& b) { b[20] &= 0xFE; }, "modulus", 20},
        {"modulus zero", [](Bytes& b) { std::fill(b.begin() + 20, b.end(), 0); }, "modulus", 20},
        {"longer than the import's buffer", [](Bytes& b) { b.resize(300, 0xAA); }, "", 256},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes blob = good;
        c.change(blob);
        const std::string text = Base64Of(blob);
        SetBox("txtPubKey", text);

        // The same damaged blob is judged three times: by the page through its text box, by this
        // check on the bytes, and by a real import of the text. The rest of the loop requires the
        // three to agree.
        const auto fault = inspector::CheckPublicKeyBlob(blob);
        const std::uint32_t imported = ImportError(text);
        if (imported == 0) {
            // The import takes it: so does the page, and it says whether Encrypt can use it.
            EXPECT_FALSE(fault.has_value()) << fault->rule;
            // Only errors from the Encrypt below may count, not those left by an earlier case.
            errors.clear();
            Click("btnEncrypt");
            const auto cannot = inspector::CheckEncryptingKey(blob);
            // The check must foresee Encrypt's result both ways: a reason exactly when Encrypt
            // reports an error, and none when it works.
            EXPECT_EQ(cannot.has_value(), !errors.empty());
            // A usable key needs no more checks. The test for empty errors also protects front()
            // below, since a failed EXPECT does not end the test.
            if (!cannot || errors.empty())
                continue;
            EXPECT_EQ(errors.front(), cannot->errorName + ".");
            EXPECT_NE(Label("keyVerdict").find("Encrypt fails with " + cannot->errorName),
                      std::string::npos)
                << Label("keyVerdict");
            ASSERT_NE(Fields().currentItem(), nullptr);
            EXPECT_EQ(Fields().currentItem()->text(1).toStdString(), c.field);
            EXPECT_EQ(cannot->offset, c.offset);
            EXPECT_NE(cannot->rule.find(std::string("(") + c.field + ")"), std::string::npos)
                << cannot->rule;
            continue;
        }
        ASSERT_TRUE(fault.has_value());
        // The page's code must be the very one the import threw, not merely some error.
        EXPECT_EQ(fault->error, imported) << fault->rule;
        EXPECT_EQ(fault->offset, c.offset);
        const std::string verdict = Label("keyVerdict");
        EXPECT_NE(verdict.find(fault->errorName), std::string::npos) << verdict;
        EXPECT_NE(verdict.find(fault->rule), std::string::npos) << verdict;
        // The other forms of a key are offered only for a key that can be used.
        EXPECT_FALSE(Page<QWidget>("keyForms").isEnabled());

        // The field that breaks the rule is the selected one, marked, its bytes highlighted.
        QTreeWidgetItem* current = Fields().currentItem();
        // These cases break a rule that belongs to no single field, such as a blob with no bytes
        // or one longer than the buffer, so there is no row to compare.
        if (*c.field == '\0') {
            continue;
        }
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->text(1).toStdString(), c.field);
        EXPECT_NE(current->text(3).toStdString().find(fault->errorName), std::string::npos);
        // A rule about bytes that are there names the field that holds them.
        if (fault->size != 0) {
            EXPECT_NE(fault->rule.find(std::string("(") + c.field + ")"), std::string::npos)
                << fault->rule;
        }
    }
}

TEST_F(KeyPage, TheInitialTextIsNoBlobAndTheReasonIsGiven) {
    // "txtPubKey" decodes to 6 bytes, which is all the box holds before the first KeyGen.
    SetBox("txtPubKey", "txtPubKey");
    // The header alone takes 8 bytes, so 6 cannot hold even the algorithm field.
    EXPECT_NE(Label("keyVerdict").find("NTE_BAD_DATA"), std::string::npos);
    // Eight of the nine characters form two groups of four, which give 3 bytes each. The ninth
    // carries only 6 bits and makes no byte.
    EXPECT_NE(Label("keyVerdict").find("6 bytes from 9 Base64 characters"), std::string::npos)
        << Label("keyVerdict");
    EXPECT_EQ(Line("keySsh"), "(no valid key)");
}

// Adds a key size in bits to the page's fixture, so each size runs as a test of its own on a newly
// opened page.
class OpenSSLKey : public KeyPage, public ::testing::WithParamInterface<int> {};

TEST_P(OpenSSLKey, FormsReadBackByOpenSSLAndFingerprintsAsSshKeygenPrintsThem) {
    const int bits = GetParam();
    Pkey pkey(EVP_RSA_gen(static_cast<unsigned>(bits)));
    ASSERT_NE(pkey, nullptr);
    // The key comes from OpenSSL and goes in as text, as a user would paste it. What the page
    // prints is thus checked against another implementation instead of against itself.
    SetBox("txtPubKey", Base64Of(OpenSSLBlob(pkey.get())));
    ASSERT_EQ(Label("keyVerdict").rfind("A " + std::to_string(bits) + "-bit", 0), 0u)
        << Label("keyVerdict");

    // The PEM it shows is read back by OpenSSL to the same modulus and exponent.
    Expand("keyShowPem");
    const std::string pem = View("keyPem");
    // A memory BIO reads straight from the buffer it is given and does not copy it, so pem must
    // outlive bio.
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Pkey read(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(read, nullptr) << pem;
    // BN_cmp gives 0 for equal numbers. Comparing values leaves out any difference in how the two
    // keys are encoded.
    EXPECT_EQ(BN_cmp(Param(read.get(), OSSL_PKEY_PARAM_RSA_N).get(),
                     Param(pkey.get(), OSSL_PKEY_PARAM_RSA_N).get()),
              0);
    EXPECT_EQ(BN_cmp(Param(read.get(), OSSL_PKEY_PARAM_RSA_E).get(),
                     Param(pkey.get(), OSSL_PKEY_PARAM_RSA_E).get()),
              0);
    // Copy puts exactly that text on the clipboard.
    QTest::mouseClick(&Page<QAbstractButton>("keyCopyPem"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), pem);

    // The SPKI pin is SHA-256 over OpenSSL's own DER of the key, in padded Base64.
    unsigned char* der = nullptr;
    // With a null pointer passed in, i2d_PUBKEY allocates the buffer itself and the caller has to
    // free it. A result of 0 or less means failure.
    const int derLength = i2d_PUBKEY(pkey.get(), &der);
    ASSERT_GT(derLength, 0);
    unsigned char digest[32];
    unsigned int digestLength = 0;
    EVP_Digest(der, static_cast<std::size_t>(derLength), digest, &digestLength, EVP_sha256(),
               nullptr);
    // The digest has been taken by now, so nothing needs the DER any more.
    OPENSSL_free(der);
    // 32 bytes encode to 11 groups of 4, which is 44 characters and a closing zero, so 64 is
    // ample.
    unsigned char pin[64] = {};
    EVP_EncodeBlock(pin, digest, 32);
    Expand("keyMoreFingerprints");
    EXPECT_EQ(Label("keySpkiPin"), reinterpret_cast<const char*>(pin));

    // ssh-keygen reads the OpenSSH line and prints the page's fingerprints.
    const QString sshKeygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
    // The skip comes this late so that the PEM, clipboard and pin checks above run even where the
    // tool is missing.
    if (sshKeygen.isEmpty())
        GTEST_SKIP() << "ssh-keygen is not installed; key_fingerprints.txt covers fingerprints";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("key.pub"));
    {
        // The inner block closes the file, and so writes it out, before ssh-keygen opens it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(Line("keySsh") + "\n"));
    }
    // The output starts with the size in bits and the fingerprint, followed by the comment and the
    // key type. Only the first two words are kept, and output too short to hold them becomes a
    // text that matches no fingerprint.
    const auto fingerprint = [&](QStringList arguments) {
        QProcess process;
        process.start(sshKeygen, arguments << QStringLiteral("-f") << file);
        EXPECT_TRUE(process.waitForFinished(10000));
        const QStringList fields = QString::fromUtf8(process.readAllStandardOutput()).split(u' ');
        return fields.size() > 1 ? fields[0].toStdString() + " " + fields[1].toStdString()
                                 : std::string("(no output)");
    };
    EXPECT_EQ(fingerprint({QStringLiteral("-l")}), std::to_string(bits) + " " + Label("keySha256"));
    // ssh-keygen prints SHA-256 unless told otherwise, so the older form has to be asked for.
    EXPECT_EQ(fingerprint({QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("md5")}),
              std::to_string(bits) + " " + Label("keyMd5"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, OpenSSLKey, ::testing::Values(1024, 1536),
                         [](const ::testing::TestParamInfo<int>& size) {
                             // Test names may hold only letters, digits and underscores, so the
                             // size is written as 1024bits.
                             return std::to_string(size.param) + "bits";
                         });

// Random damage of every kind to a good blob: the dissection always gives a verdict, its fields
// lie within the bytes, and it offers the key's forms exactly when the import and Encrypt take it.
TEST(KeyDissection, AnyDamageGivesAVerdictAndNeverReadsPastTheBytes) {
    TCryptoProvider provider(cptRSAFull, TCryptoProviderFlags{cpfVerifyContext});
    TCryptoKey key(provider, cktKeyExchange);
    key.GenerateKey();
    const Bytes good = Base64ToBytes(key.ExportPublicKey());
    // The seed is fixed, so runs draw the same random numbers, but the key is new each time. That
    // is why the trace prints the whole damaged blob.
    std::mt19937 random(20261224);
    // Gives 0 to n - 1. n must not be 0, which holds because no change below ever empties the
    // blob.
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int round = 0; round < 3000; ++round) {
        Bytes blob = good;
        // One to three changes are stacked on one blob, so a cut can be followed by growth or by a
        // changed byte.
        for (std::size_t changes = 1 + pick(3); changes > 0; --changes) {
            switch (pick(4)) {
            case 0: // a byte of the header or the RSA fields
                // An earlier cut may have left fewer than 20 bytes, so the range shrinks with the
                // blob.
                blob[pick(std::min<std::size_t>(20, blob.size()))] =
                    static_cast<std::uint8_t>(random());
                break;
            case 1: // any byte
                blob[pick(blob.size())] = static_cast<std::uint8_t>(random());
                break;
            case 2: // cut
                // Keeps at least one byte: a blob of 148 ends up with 1 to 148.
                blob.resize(1 + pick(blob.size()));
                break;
            default: // grown
                blob.resize(blob.size() + pick(200), static_cast<std::uint8_t>(random()));
                break;
            }
        }
        SCOPED_TRACE(testsupport::ToHex(blob));
        const auto d = inspector::DissectPublicKey(Base64Of(blob));
        // The dissection must first decode the text to these very bytes, because the bounds below
        // are measured against blob.
        ASSERT_EQ(d.bytes, blob);
        // Neither fault may be passed over: a blob the import takes but Encrypt cannot use still
        // gives no key.
        EXPECT_EQ(d.key.has_value(), !d.fault && !d.encryptFault);
        for (const auto& field : d.fields) {
            // size is the field's full length and present is how much of it the blob holds. Cut to
            // 100 bytes, the modulus has 80 of its 128 present.
            EXPECT_LE(field.present, field.size) << field.name;
            if (field.present != 0) {
                EXPECT_LE(field.offset + field.present, blob.size()) << field.name;
            }
        }
        if (d.fault) {
            // A fault may lie where bytes are missing, so a short blob's own length is too tight a
            // limit; up to 256 is allowed for it.
            EXPECT_LE(d.fault->offset + d.fault->size, std::max<std::size_t>(blob.size(), 256));
        }
        if (d.key) {
            EXPECT_FALSE(d.key->spkiDer.empty());
        }
    }
}

// Fingerprints recorded from ssh-keygen and OpenSSL for keys OpenSSL made (provenance in the file).
TEST(KeyFingerprints, AsRecordedFromSshKeygenAndOpenSSL) {
    const auto rows = testsupport::LoadVectors("key_fingerprints.txt");
    // An empty file would run the loop no times and pass without testing anything.
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row);
        // The columns are the bits, the exponent, the blob in Base64, the SHA-256 and MD5
        // fingerprints and the SPKI pin.
        ASSERT_EQ(row.fields.size(), 6u);
        const auto d = inspector::DissectPublicKey(row.fields[2]);
        ASSERT_TRUE(d.key.has_value()) << d.fault->rule;
        EXPECT_EQ(std::to_string(d.key->bits), row.fields[0]);
        EXPECT_EQ(std::to_string(d.key->exponent), row.fields[1]);
        EXPECT_EQ(d.key->sha256Fingerprint, row.fields[3]);
        EXPECT_EQ(d.key->md5Fingerprint, row.fields[4]);
        EXPECT_EQ(d.key->spkiPin, row.fields[5]);
    }
}

TEST_F(KeyPage, CipherBlocksInBothOrdersAndTheReversedOneIsWhatOpenSSLDecrypts) {
    Pkey pkey(EVP_RSA_gen(1024));
    ASSERT_NE(pkey, nullptr);
    SetBox("txtPubKey", Base64Of(OpenSSLBlob(pkey.get())));
    // 85 characters: three blocks, of 64 bytes, 21 bytes and the empty final call.
    const std::string plain(85, 'x');
    SetBox("txtPlainText", plain);
    Click("btnEncrypt");
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(Label("keyCipherSummary").rfind("384 bytes: 3 blocks of 128 bytes", 0), 0u)
        << Label("keyCipherSummary");

    auto& blocks = Page<QTreeWidget>("keyBlocks");
    ASSERT_EQ(blocks.topLevelItemCount(), 3);
    // The plain text bytes in each block, 64 + 21 + 0 = 85. The final call has no text left but
    // still writes a full block of 128 bytes.
    const std::size_t sizes[] = {64, 21, 0};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks.topLevelItem(i)->text(3).toStdString(), "yes");
        // Selecting a block is what fills the two views read next.
        blocks.setCurrentItem(blocks.topLevelItem(i));
        const Bytes written = HexAfter(View("keyBlockWritten"), "least significant byte first:\n");
        // CryptoAPI writes a block least significant byte first and OpenSSL expects the opposite,
        // so the reversed view is the one handed to OpenSSL below.
        const Bytes reversed = HexAfter(View("keyBlockReversed"), "most significant byte first:\n");
        ASSERT_EQ(written.size(), 128u);
        EXPECT_EQ(reversed, Bytes(written.rbegin(), written.rend()));

        testsupport::PkeyCtx ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
        ASSERT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
        ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
        Bytes out(128);
        // This goes in as the room in the buffer and comes back as the length of the plain text.
        std::size_t outLength = out.size();
        ASSERT_EQ(
            EVP_PKEY_decrypt(ctx.get(), out.data(), &outLength, reversed.data(), reversed.size()),
            1);
        // For the third block this is 0: decryption succeeds and finds an empty text, which is not
        // the same as failing.
        EXPECT_EQ(outLength, sizes[i]);
    }

    // A cipher text cut inside its second block: the short rest is no block Decrypt takes.
    const Bytes cipher = Base64ToBytes(GetText(Main<QPlainTextEdit>("txtCipherText")));
    SetBox("txtCipherText", Base64Of(Bytes(cipher.begin(), cipher.begin() + 200)));
    ASSERT_EQ(blocks.topLevelItemCount(), 2);
    EXPECT_EQ(blocks.topLevelItem(0)->text(3).toStdString(), "yes");
    // 200 bytes are one block of 128 and a rest of 72.
    EXPECT_EQ(blocks.topLevelItem(1)->text(2).toStdString(), "72");
    EXPECT_NE(blocks.topLevelItem(1)->text(3).toStdString().find("no"), std::string::npos);
    EXPECT_NE(Label("keyCipherSummary").find("NTE_BAD_DATA"), std::string::npos);
}

TEST_F(KeyPage, TheShownCommandsEncryptWithOpenSSLForDecryptToRead) {
    // The shown commands are run by a real shell, so a single missing tool would fail the script
    // for a reason that has nothing to do with the page.
    for (const char* tool : {"openssl", "base64", "xxd", "tac"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    Click("btnKeyGen");
    QTemporaryDir dir;
    {
        // The script runs in this folder, so the commands find the key by its bare file name.
        QFile out(dir.filePath(QStringLiteral("key.b64")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(GetText(Main<QPlainTextEdit>("txtPubKey"))));
    }
    // Saving the blob, writing the PEM, encrypting "secret" and reversing the block, as shown.
    const auto commands = inspector::KeyCommands();
    // The steps are picked by position below, so a command added or removed must stop the test
    // before the wrong ones are run.
    ASSERT_EQ(commands.size(), 7u);
    std::string script;
    for (const std::size_t i : {0, 2, 5, 6})
        script += commands[i].command + "\n";
    QProcess shell;
    shell.setWorkingDirectory(dir.path());
    // With -e the shell stops at the first command that fails, so the exit code stands for the
    // separate commands and not just for the last.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-ec"), QString::fromStdString(script)});
    ASSERT_TRUE(shell.waitForFinished(20000));
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    SetBox("txtCipherText", shell.readAllStandardOutput().toStdString());
    Click("btnDecrypt");
    EXPECT_TRUE(errors.empty()) << errors.front();
    // The text made the whole way round: encrypted by OpenSSL with the exported key, reversed, and
    // read by Decrypt with the private key the window still holds.
    EXPECT_EQ(GetText(Main<QPlainTextEdit>("txtDecipherText")), "secret");
}

TEST_F(KeyPage, EveryPartIsReachableFromTheKeyboard) {
    Click("btnKeyGen");
    // Tab from the page's first widget reaches the fields, the expanders and the copy buttons.
    std::vector<std::string> reached;
    QWidget* start = &Page<QWidget>("keyVerdict");
    start->setFocus();
    QWidget* w = start;
    // The focus chain is a ring, so the walk ends when it comes back to its start. The i == 0 part
    // lets the first step be taken, and 400 ends the loop should the start never come round.
    for (int i = 0; i < 400 && (i == 0 || w != start); ++i) {
        w = w->nextInFocusChain();
        // The chain also holds widgets that Tab passes over, so the policy is checked. isVisibleTo
        // leaves out what stands in a closed part, and does not need the window itself to be on
        // the screen.
        if (w->focusPolicy() & Qt::TabFocus && w->isVisibleTo(inspector.get()))
            reached.push_back(w->objectName().toStdString());
    }
    for (const char* name : {"keyFields", "keyHex", "keyMoreFingerprints", "keyCopySsh",
                             "keyShowPem", "keyCopyPem", "keyShowCommands", "keyBlocks"}) {
        EXPECT_NE(std::find(reached.begin(), reached.end(), name), reached.end()) << name;
    }
    // An expander opens with the space bar.
    auto& commands = Page<QToolButton>("keyShowCommands");
    commands.setFocus();
    QTest::keyClick(&commands, Qt::Key_Space);
    // The commands are hidden until the expander opens, so their being visible shows that the key
    // press worked.
    EXPECT_TRUE(Page<QWidget>("keyCommands").isVisibleTo(inspector.get()));
    EXPECT_NE(View("keyCommands").find("openssl rsa -pubin -inform \"MS PUBLICKEYBLOB\""),
              std::string::npos);
}

TEST(KeyTexts, EveryCheckingCommandStandsIndentedUnderWhatItChecks) {
    const QString text = KeyCommandsText();
    for (const inspector::TKeyCommand& command : inspector::KeyCommands())
        EXPECT_TRUE(
            text.contains(QString::fromStdString(command.purpose + "\n    " + command.command)))
            << command.command;
    // The last command ends the text, with no empty line left under it.
    EXPECT_FALSE(text.endsWith(u'\n'));
}

} // namespace
