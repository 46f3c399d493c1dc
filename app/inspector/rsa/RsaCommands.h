// What the RSA page's Encrypt and Decrypt last worked on, followed from their clicks: the cipher
// text each wrote or read, whether the key it used is the held pair, and the encoded blocks
// behind it as the held pair decrypts them. The blocks are read at the command itself, the one
// moment the key that ran it surely still exists (KeyGen replaces it): one private-key operation
// a block, which the Calls page counts as the Inspector's own, not as the program's calls.
#pragma once

#include "app/InspectedWindow.h"
#include "lab/BlockView.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TRsaCommandKind : std::uint8_t { rcEncrypt, rcDecrypt };

struct TRsaCommand {
    TRsaCommandKind kind = TRsaCommandKind::rcEncrypt;
    std::vector<std::uint8_t> cipher; // the cipher text's bytes, as Decrypt decodes the box
    std::string plainText;            // Encrypt: the text it encrypted
    // Encrypt: whether txtPubKey held the held pair's public half (else only the owner of the
    // other key can see its blocks). Decrypt always uses the held pair.
    bool heldKey = true;
    std::size_t keyBytes = 0;   // the held pair's block length; 0 when it could not be read
    std::size_t blockCount = 0; // blocks of keyBytes in the cipher, a last short one included
    // The key pair the command ran with, by the count of KeyGen clicks before it: a command whose
    // count is not KeyPair() was made for a pair that KeyGen has replaced since.
    std::uint64_t keyPair = 0;
    // The first kViewedBlocks blocks, as the held pair decrypts them; none for another's key.
    std::vector<lab::TCipherBlockView> views;
};

class TRsaCommands : public QObject {
    Q_OBJECT

public:
    // Views of more blocks than this are left out (a pasted cipher text may be megabytes).
    static constexpr std::size_t kViewedBlocks = 64;

    // Follows the window's RSA commands from now on. With viewBlocks false, only the texts are
    // kept and no block is decrypted.
    TRsaCommands(const TInspectedWindow& window, bool viewBlocks, QObject* parent = nullptr);

    const std::optional<TRsaCommand>& LastEncrypt() const { return fEncrypt; }
    const std::optional<TRsaCommand>& LastDecrypt() const { return fDecrypt; }
    // The held pair, by the count of KeyGen clicks since this object started following.
    std::uint64_t KeyPair() const { return fKeyPairs; }
    // Whether the command was made for a pair KeyGen has replaced since.
    bool Stale(const TRsaCommand& command) const { return command.keyPair != fKeyPairs; }

signals:
    // After an Encrypt that wrote a cipher text, a Decrypt (which may have failed), or a KeyGen
    // (which makes the commands before it stale).
    void Changed();
    // On a press of KeyGen, before its command replaces the held pair.
    void KeyAboutToChange();

private:
    void Encrypted();
    void Decrypted();
    TRsaCommand Record(TRsaCommandKind kind, bool heldKey) const;

    const TInspectedWindow& fWindow;
    bool fViewBlocks;
    // Edits of txtCipherText, and their count when Encrypt was pressed: a failed Encrypt
    // writes nothing.
    std::uint64_t fCipherEdits = 0, fEditsAtPress = 0;
    std::uint64_t fKeyPairs = 0;
    std::optional<TRsaCommand> fEncrypt, fDecrypt;
};
