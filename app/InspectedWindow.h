// The narrow view of the main window that a tool looking into it is given: the controls it
// reads, the long-lived objects it shows (read-only), the count of ISAAC outputs the window
// has used, the bytes its generators have handed out, and the two calls that draw more of them. The
// window fills it, and whoever keeps the pool's samples adds their store; it names no tool, and a
// tool that holds it needs nothing else of the window, so that it links the libraries and not the
// window.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QWidget;
class TCryptoKey;
class TIsaac;
class TKeyGenerator;
class TSampleStore;
struct TAssessment;
enum class TSampleSource : std::uint8_t;

// Every byte the window's generators handed out and showed, in the order shown: each
// CryptGenRandom line's 32 bytes (decoded from the line), each Isaac line's, each key "Safe Key"
// showed. Only ever appended to.
struct TShownOutputs {
    std::vector<std::uint8_t> cryptGenRandom;
    std::vector<std::uint8_t> isaac;
    std::vector<std::uint8_t> keys;
};

struct TInspectedWindow {
    // The window itself: what a tool places itself beside, puts its shortcuts on and closes with.
    QWidget& window;
    const QPlainTextEdit& hashText;   // the Hash page's text (Memo1)
    const QLineEdit& digest;          // the digest the Hash page shows (Edit1)
    const QRadioButton& sha1;         // checked when the Hash page makes SHA-1 (btnSHA1)
    const QPlainTextEdit& publicKey;  // the RSA page's public key blob (txtPubKey)
    const QPlainTextEdit& cipherText; // the RSA page's cipher text (txtCipherText)
    const QPlainTextEdit& plainText;  // the RSA page's plain text (txtPlainText)
    // The RSA page's commands, whose clicks a tool follows to know what each one worked on; a
    // slot connected to clicked runs after the command.
    const QAbstractButton& keyGen;  // btnKeyGen
    const QAbstractButton& encrypt; // btnEncrypt
    const QAbstractButton& decrypt; // btnDecrypt
    // Null when start-up could not make the object.
    const TCryptoKey* key = nullptr; // the held key pair, which Decrypt uses
    const TKeyGenerator* keyGenerator = nullptr;
    const TIsaac* isaac = nullptr;
    // How many outputs of the ISAAC generator the PRNG page has taken since start-up.
    std::function<std::uint64_t()> isaacOutputsUsed;
    const TShownOutputs* shown = nullptr;
    // The calls behind the PRNG and Entropy pages' buttons, for a tool that draws more of the same
    // without showing it: count bytes of the provider's generator as Base64 text (GetRandomText;
    // raises as the command does), and a key from the pool (GenerateKey; false when none is
    // ready). Empty when start-up could not make the object.
    std::function<std::string(int)> randomText;
    std::function<bool(std::array<std::uint8_t, 32>&)> generateKey;
    // Added by the samples' keeper (main): every sample the key generator handed over, and where
    // a tool that assessed a source's samples reports the figures, the keeper deciding what
    // follows from them. Null and empty without a store.
    const TSampleStore* samples = nullptr;
    std::function<void(TSampleSource, const TAssessment&)> sourceAssessed;
};
