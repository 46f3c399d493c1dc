/*
 * Looks up a control's plain-word description by its object name in one constant table.
 * ControlName builds its label on FindControl and falls back to the bare name, so a caller can
 * pass a name the table lacks. The table keeps untranslated source texts, marked for the
 * translation tools under the context "Companion"; the translation itself happens when a label is
 * built, so it follows the translators installed at that moment.
 */
#include "app/inspector/parts/ControlNames.h"

#include <QCoreApplication>

#include <array>

namespace inspector {

namespace {

// The main window's controls that a user points at, in plain words. Every page that names a
// control gives its meaning from here.
constexpr std::array<TControlWords, 21> kControls{{
    {"Memo1", QT_TRANSLATE_NOOP("Companion", "the Hash page's text"),
     QT_TRANSLATE_NOOP("Companion", "every edit hashes it again and Edit1 shows the digest"),
     "pageBytes"},
    {"btnHash", QT_TRANSLATE_NOOP("Companion", "the Hash button"),
     QT_TRANSLATE_NOOP("Companion", "hashes Memo1's text with MD5 or SHA-1, the digest into Edit1"),
     "pageBytes"},
    {"Edit1", QT_TRANSLATE_NOOP("Companion", "the digest box"),
     QT_TRANSLATE_NOOP("Companion", "the digest of Memo1's text, in hexadecimal"), "pageBytes"},
    {"btnMD5", QT_TRANSLATE_NOOP("Companion", "the MD5 choice"),
     QT_TRANSLATE_NOOP("Companion", "the Hash page makes 128-bit MD5 digests"), "pageBytes"},
    {"btnSHA1", QT_TRANSLATE_NOOP("Companion", "the SHA-1 choice"),
     QT_TRANSLATE_NOOP("Companion", "the Hash page makes 160-bit SHA-1 digests"), "pageBytes"},
    {"txtPlainText", QT_TRANSLATE_NOOP("Companion", "the plain text box"),
     QT_TRANSLATE_NOOP("Companion", "the text Encrypt encrypts"), "pagePadding"},
    {"btnKeyGen", QT_TRANSLATE_NOOP("Companion", "the KeyGen button"),
     QT_TRANSLATE_NOOP(
         "Companion",
         "makes a new 1024-bit RSA key pair, the held pair, and shows its public key in txtPubKey"),
     "pageKey"},
    {"btnEncrypt", QT_TRANSLATE_NOOP("Companion", "the Encrypt button"),
     QT_TRANSLATE_NOOP(
         "Companion",
         "encrypts txtPlainText for the public key txtPubKey holds, into txtCipherText"),
     "pagePadding"},
    {"txtPubKey", QT_TRANSLATE_NOOP("Companion", "the public key box"),
     QT_TRANSLATE_NOOP("Companion", "the public key blob of the held pair, as Base64"), "pageKey"},
    {"txtCipherText", QT_TRANSLATE_NOOP("Companion", "the cipher text box"),
     QT_TRANSLATE_NOOP("Companion",
                       "the cipher text as Base64, what Encrypt writes and Decrypt reads"),
     "pageKey"},
    {"btnDecrypt", QT_TRANSLATE_NOOP("Companion", "the Decrypt button"),
     QT_TRANSLATE_NOOP("Companion",
                       "decrypts txtCipherText with the held key pair into txtDecipherText"),
     "pagePadding"},
    {"txtDecipherText", QT_TRANSLATE_NOOP("Companion", "the decrypted text box"),
     QT_TRANSLATE_NOOP("Companion", "the text Decrypt recovered"), "pagePadding"},
    {"txtRegEntropy", QT_TRANSLATE_NOOP("Companion", "the seed box"),
     QT_TRANSLATE_NOOP("Companion", "the registry's 80-byte random seed, in hexadecimal"),
     "pageSeed"},
    {"Button2", QT_TRANSLATE_NOOP("Companion", "the Crypto API Registry button"),
     QT_TRANSLATE_NOOP("Companion", "reads the seed from the registry into txtRegEntropy"),
     "pageSeed"},
    {"Button3", QT_TRANSLATE_NOOP("Companion", "the Safe Key button"),
     QT_TRANSLATE_NOOP(
         "Companion",
         "draws a 256-bit key from the entropy pool into txtEntropyWellKey, when one is ready"),
     "pageEntropy"},
    {"Button4", QT_TRANSLATE_NOOP("Companion", "the Force Key button"),
     QT_TRANSLATE_NOOP("Companion", "writes 32 bytes as a key without asking the pool"),
     "pageEntropy"},
    {"txtEntropyWellKey", QT_TRANSLATE_NOOP("Companion", "the typing box"),
     QT_TRANSLATE_NOOP("Companion", "each key press gives the pool a timing; keys appear here too"),
     "pageEntropy"},
    {"txtCryptGenRandom", QT_TRANSLATE_NOOP("Companion", "the CryptGenRandom list"),
     QT_TRANSLATE_NOOP("Companion", "lines of 32 bytes from the provider's generator, as Base64"),
     "pageGenerators"},
    {"Button6", QT_TRANSLATE_NOOP("Companion", "the CryptGenRandom page's button"),
     QT_TRANSLATE_NOOP("Companion", "adds a line of 32 bytes from CryptGenRandom to the list"),
     "pageGenerators"},
    {"listIsaac", QT_TRANSLATE_NOOP("Companion", "the Isaac list"),
     QT_TRANSLATE_NOOP("Companion",
                       "lines of 32 bytes from ISAAC, seeded from the registry's seed, as Base64"),
     "pageSeed"},
    {"Button5", QT_TRANSLATE_NOOP("Companion", "the Isaac page's button"),
     QT_TRANSLATE_NOOP("Companion", "adds a line of ISAAC's next 32 bytes to the list"),
     "pageSeed"},
}};

} // namespace

// The result points into the constant table, so it stays valid for the whole run and the caller
// must not free it. Its texts are still the source texts: whoever shows them passes them through
// translate with the context "Companion", as ControlName does.
const TControlWords* FindControl(std::string_view objectName) {
    // A linear search that compares whole names and minds case, so "edit1" doesn't find "Edit1";
    // were a name listed twice, the first row would win. Every row needs a name, because comparing
    // with a null pointer is undefined: the array's stated length has to match its rows, as a
    // length too large would leave empty rows at the end.
    for (const TControlWords& control : kControls)
        if (objectName == control.name)
            return &control;
    return nullptr;
}

QString ControlName(std::string_view objectName) {
    // The view need not end in a null character, so its length is passed along with its data.
    const QString name =
        QString::fromUtf8(objectName.data(), static_cast<qsizetype>(objectName.size()));
    const TControlWords* control = FindControl(objectName);
    // An unknown name comes back unchanged and without brackets, and an empty one as an empty
    // string.
    if (control == nullptr)
        return name;
    // The pattern is translated too, so a language can order or bracket the two parts its own way.
    // Both go in through a single arg call, which doesn't search the inserted name for further
    // place markers. For "btnHash" with no translation installed the result is "btnHash (the Hash
    // button)".
    return QCoreApplication::translate("Companion", "%1 (%2)")
        .arg(name, QCoreApplication::translate("Companion", control->meaning));
}

} // namespace inspector
