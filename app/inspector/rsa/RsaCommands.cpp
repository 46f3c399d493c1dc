/*
 * Turns clicks on the window's RSA buttons into records of what each command worked on. Encrypted
 * and Decrypted both go through Record, which reads the cipher box and, with a key at hand, the
 * block views; Changed then tells the listeners. Two counters tell outcomes apart: edits of the
 * cipher box show whether Encrypt wrote anything, and KeyGen clicks date each record to its key
 * pair.
 */
#include "app/inspector/rsa/RsaCommands.h"

#include "cryptoapi/CryptoKey.h"
#include "cryptoapi/CryptoWrapper.h"
#include "lab/Bleichenbacher.h"
#include "platform/gui/AnsiText.h"
#include "platform/observer.h"

#include <QAbstractButton>
#include <QPlainTextEdit>

TRsaCommands::TRsaCommands(const TInspectedWindow& window, bool viewBlocks, QObject* parent)
    : QObject(parent), fWindow(window), fViewBlocks(viewBlocks) {
    connect(&window.cipherText, &QPlainTextEdit::textChanged, this, [this] { ++fCipherEdits; });
    // A press comes before its click, so the count is taken before Encrypt can write: with 7 edits
    // at the press, a run that writes the box leaves more than 7.
    connect(&window.encrypt, &QAbstractButton::pressed, this,
            [this] { fEditsAtPress = fCipherEdits; });
    // Connected after the window's own, so these run once the command is done.
    connect(&window.encrypt, &QAbstractButton::clicked, this, &TRsaCommands::Encrypted);
    connect(&window.decrypt, &QAbstractButton::clicked, this, &TRsaCommands::Decrypted);
    connect(&window.keyGen, &QAbstractButton::pressed, this, &TRsaCommands::KeyAboutToChange);
    connect(&window.keyGen, &QAbstractButton::clicked, this, [this] {
        ++fKeyPairs;
        emit Changed();
    });
}

void TRsaCommands::Encrypted() {
    if (fCipherEdits == fEditsAtPress)
        return; // the command failed and left the box as it was
    bool held = false;
    if (fWindow.key != nullptr) {
        // The Inspector's own look at the key, counted rather than listed with the program's.
        const platform::TCallCountScope counted;
        try {
            held = Base64ToBytes(fWindow.key->ExportPublicKey()) ==
                   Base64ToBytes(GetText(fWindow.publicKey));
        } catch (const std::exception&) {
            // A comparison that throws counts as another's key, so Record decrypts no blocks for
            // it.
            held = false;
        }
    }
    fEncrypt = Record(TRsaCommandKind::rcEncrypt, held);
    fEncrypt->plainText = GetText(fWindow.plainText);
    emit Changed();
}

void TRsaCommands::Decrypted() {
    fDecrypt = Record(TRsaCommandKind::rcDecrypt, true);
    emit Changed();
}

TRsaCommand TRsaCommands::Record(TRsaCommandKind kind, bool heldKey) const {
    TRsaCommand command;
    command.kind = kind;
    command.heldKey = heldKey;
    command.keyPair = fKeyPairs;
    command.cipher = Base64ToBytes(GetText(fWindow.cipherText));
    if (fWindow.key == nullptr || fWindow.key->Handle() == 0)
        return command;
    const platform::TCallCountScope counted;
    try {
        command.keyBytes = lab::ReadPublicKey(fWindow.key->Handle()).k;
        // Rounds up: with keyBytes 128, a cipher of 300 bytes gives (300 + 127) / 128 = 3 blocks.
        command.blockCount = (command.cipher.size() + command.keyBytes - 1) / command.keyBytes;
        if (fViewBlocks && heldKey) {
            const std::size_t viewed =
                std::min(command.cipher.size(), kViewedBlocks * command.keyBytes);
            command.views = lab::ViewCipherBlocks(fWindow.key->Handle(),
                                                  std::span(command.cipher).first(viewed));
        }
    } catch (const std::exception&) {
        // The throw may come after some of these were set; clearing all three keeps the record
        // from being half filled.
        command.keyBytes = 0;
        command.blockCount = 0;
        command.views.clear();
    }
    return command;
}
