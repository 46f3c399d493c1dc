// What the Key page shows, computed without widgets: the public-key text decoded as the import
// decodes it, each field of the PUBLICKEYBLOB with its offset and meaning, the rule a damaged
// blob breaks, the same key in the forms other tools print (PEM, an OpenSSH line, fingerprints),
// and the blocks of a cipher text in both byte orders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inspector {

// One field of the blob: where its bytes are, what they hold and what that means. A field the
// blob ends inside has fewer bytes than it needs (present < size).
struct TBlobField {
    std::size_t offset = 0;
    std::size_t size = 0;
    std::size_t present = 0;
    std::string name;    // the field's name in the blob's C structures ("bType", "aiKeyAlg")
    std::string value;   // the bytes read as the field's type ("0x06", "65537", "RSA1")
    std::string meaning; // what the value means ("PUBLICKEYBLOB: a public key blob")
};

// No field: the index a fault has when it lies in none of the blob's fields.
inline constexpr std::size_t kNoField = SIZE_MAX;

// Why the import refuses the bytes: the error it sets and the bytes that break its rule.
struct TBlobFault {
    std::uint32_t error = 0;
    std::string errorName;        // "NTE_BAD_DATA"
    std::size_t offset = 0;       // first byte at fault; the blob's length when bytes are missing
    std::size_t size = 0;         // 0 when the fault is bytes that are missing
    std::size_t field = kNoField; // the field at fault, an index of TKeyDissection::fields
    std::string rule;             // the rule in words, naming the byte and its value
};

// A valid key, in the forms other tools print and read.
struct TKeyForms {
    std::uint32_t bits = 0;
    std::uint32_t exponent = 0;
    std::vector<std::uint8_t> modulus; // most significant byte first, as other tools print it
    std::vector<std::uint8_t> sshWire; // string "ssh-rsa", mpint e, mpint n
    std::vector<std::uint8_t> spkiDer; // DER SubjectPublicKeyInfo
    std::string pem;                   // PEM of spkiDer, LF line ends
    std::string sshLine;               // "ssh-rsa AAAA... ormalin-demo"
    std::string sha256Fingerprint;     // "SHA256:" and unpadded Base64 of SHA-256(sshWire)
    std::string md5Fingerprint;        // "MD5:" and colon hex of MD5(sshWire)
    std::string spkiPin;               // padded Base64 of SHA-256(spkiDer)
};

struct TKeyDissection {
    std::vector<std::uint8_t> bytes;   // the text decoded, as ImportKey decodes it
    std::size_t base64Characters = 0;  // characters of the text that Base64 reads
    std::size_t skippedCharacters = 0; // characters it skips (line breaks, others)
    std::vector<TBlobField> fields;
    std::optional<TBlobFault> fault; // none for a blob the import takes
    // For a blob the import takes: why a key made of it cannot encrypt (CryptEncrypt fails).
    std::optional<TBlobFault> encryptFault;
    std::optional<TKeyForms> key; // the key, when the import takes it and it can encrypt

    // The fault the page shows: the import's, else Encrypt's; null for a usable key.
    const TBlobFault* FirstFault() const {
        return fault ? &*fault : encryptFault ? &*encryptFault : nullptr;
    }
};

// Dissects the text of the public-key box, reading the blob once. Never fails: a text that is no
// blob says why. Its fields are those of platform::kPublicKeyBlobFields, by the same indices,
// then any bytes after the modulus.
TKeyDissection DissectPublicKey(std::string_view text);

// The import's verdict on blob bytes, with the bytes at fault; nullopt when it takes them. The
// provider's own blob reader gives it, so the page and the import always agree.
std::optional<TBlobFault> CheckPublicKeyBlob(const std::vector<std::uint8_t>& blob);
// For bytes the import takes: why the key cannot encrypt; nullopt when it can (or the import
// refuses the bytes).
std::optional<TBlobFault> CheckEncryptingKey(const std::vector<std::uint8_t>& blob);

// One block of the cipher text: as CryptEncrypt wrote it (least significant byte first) and
// reversed, the big-endian number that OpenSSL's rsautl and pkeyutl read.
struct TCipherBlock {
    std::size_t offset = 0;
    std::vector<std::uint8_t> asWritten;
    std::vector<std::uint8_t> reversed;
    bool matchesKey = false; // as long as the held key's modulus, so Decrypt takes it
};

struct TCipherDissection {
    std::size_t totalBytes = 0;
    std::size_t blockSize = 0;        // the held key's modulus length in bytes
    std::vector<TCipherBlock> blocks; // the units Decrypt reads; the last may be short
};

// Splits the cipher text's bytes into the units Decrypt reads: blocks of the held key's length
// (keyBytes), the last one shorter when the bytes do not fill it; no blocks for keyBytes 0.
TCipherDissection DissectCipherText(std::string_view text, std::size_t keyBytes);

// Shell commands that check the key elsewhere and encrypt for it, with the file names they
// tell the user to save the box's text, the PEM and the OpenSSH line under.
struct TKeyCommand {
    std::string purpose;
    std::string command;
};
std::vector<TKeyCommand> KeyCommands();

} // namespace inspector
