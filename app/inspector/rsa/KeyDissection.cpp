/*
 * Explains an RSA public-key blob and a cipher text as plain data a page can show.
 * DissectPublicKey decodes the text, lists the blob's fields, and asks the platform parser once
 * for the import and encrypt rules it breaks; the key's other forms are built only when neither
 * verdict holds a fault. Fields come from the same table that the parser's rules index, so a
 * fault's field number can point straight into the list. DissectCipherText works apart from this,
 * cutting decoded bytes into key-sized blocks. Nothing is kept between calls.
 */
#include "app/inspector/rsa/KeyDissection.h"

#include "cryptoapi/CryptoWrapper.h"
#include "cryptoapi/OrmalinErrors.h"
#include "platform/bytes.h"
#include "platform/keyblob.h"
#include "platform/keyforms.h"
#include "platform/wincrypt.h"

#include <algorithm>
#include <array>
#include <span>

namespace inspector {

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::kPublicKeyBlobFields;

// The modulus comes right after the fixed part, so its offset doubles as the header's length: 20
// bytes in the Windows layout, 8 of BLOBHEADER and 12 of RSAPUBKEY.
constexpr std::size_t kHeaderSize = kPublicKeyBlobFields[platform::kBlobModulus].offset;
constexpr std::size_t kImportBuffer = 256;      // what ImportKey decodes the text into
// The blob stores the bytes 52 53 41 31, which read in text order; loaded as a little-endian
// number, the last one, '1', becomes the top byte.
constexpr std::uint32_t kRsaMagic = 0x31415352; // "RSA1"
constexpr std::uint32_t kDefaultKeyBits = 1024; // what a bit length of 0 is read as

std::string AlgorithmName(std::uint32_t alg) {
    switch (alg) {
    case CALG_RSA_KEYX:
        return "CALG_RSA_KEYX: an RSA key-exchange key (encrypts)";
    case CALG_RSA_SIGN:
        return "CALG_RSA_SIGN: an RSA signature key";
    case 0:
        return "no algorithm";
    default:
        return "not an RSA algorithm";
    }
}

std::string BlobTypeName(std::uint32_t type) {
    switch (type) {
    case SIMPLEBLOB:
        return "SIMPLEBLOB: a session key wrapped for a key exchange key";
    case PUBLICKEYBLOB:
        return "PUBLICKEYBLOB: the public half of a key pair";
    case PRIVATEKEYBLOB:
        return "PRIVATEKEYBLOB: a whole key pair";
    case PLAINTEXTKEYBLOB:
        return "PLAINTEXTKEYBLOB: a session key in the clear";
    default:
        return "no blob type the provider knows";
    }
}

// Bytes outside printable ASCII become dots, so a damaged magic still shows one character per
// byte.
std::string MagicText(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t b : bytes)
        text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    return "\"" + text + "\"";
}

// The bytes of [offset, offset + size) that the blob holds.
std::span<const std::uint8_t> Present(const Bytes& b, std::size_t offset, std::size_t size) {
    // This must come before the subtraction below, which would wrap for an offset past the end.
    // For a 10-byte blob, a 4-byte field at offset 8 yields the 2 bytes that exist.
    if (offset >= b.size())
        return {};
    return std::span(b).subspan(offset, std::min(size, b.size() - offset));
}

// A field's value as its type reads it, and what that value means.
struct TReading {
    std::string value;
    std::string meaning;
};

// Reads whatever bytes it is given, even too few; Field discards the reading of a field that is
// cut short, so callers need not check first.
TReading ReadHeaderField(std::size_t index, std::span<const std::uint8_t> bytes) {
    const std::uint32_t v = platform::LoadLE(bytes);
    // Two hex digits per byte keep the field's width visible: a one-byte 6 is padded to two
    // digits, a four-byte one to eight.
    const int digits = static_cast<int>(2 * bytes.size());
    switch (index) {
    case platform::kBlobType:
        return {platform::Hex32(v, digits), BlobTypeName(v)};
    case platform::kBlobVersion:
        return {platform::Hex32(v, digits),
                v == CUR_BLOB_VERSION ? "CUR_BLOB_VERSION (2)" : "not the blob version 2"};
    case platform::kBlobReserved:
        return {platform::Hex32(v, digits), v == 0 ? "0, as it must be" : "must be 0"};
    case platform::kBlobKeyAlg:
        return {platform::Hex32(v, digits), AlgorithmName(v)};
    case platform::kBlobMagic:
        return {MagicText(bytes) + " " + platform::Hex32(v, digits),
                v == kRsaMagic ? "\"RSA1\": an RSA public key follows"
                               : "must be \"RSA1\" (0x31415352)"};
    case platform::kBlobBitLength: {
        // The meaning must use the same default as Fields, or the text would disagree with the
        // modulus listed: 0 gives 1024 / 8 = 128 bytes, 2048 gives 256.
        const std::uint32_t keyBits = v == 0 ? kDefaultKeyBits : v;
        return {std::to_string(v), std::string(v == 0 ? "0, read as 1024: " : "") +
                                       "modulus length in bits: " + std::to_string(keyBits / 8) +
                                       " modulus bytes follow"};
    }
    default:
        return {std::to_string(v) + " " + platform::Hex32(v, digits), "the public exponent"};
    }
}

// A field with the meaning of its value; one the blob cuts short gets only its role.
TBlobField Field(const Bytes& b, std::size_t offset, std::size_t size, const char* name,
                 TReading reading, std::string_view role) {
    TBlobField field;
    field.offset = offset;
    field.size = size;
    field.present = Present(b, offset, size).size();
    field.name = name;
    // A partly present number would read as a wrong value, so anything short of the full size
    // counts as missing; present still tells how many bytes are there.
    const bool whole = field.present == size;
    field.value = whole ? std::move(reading.value) : std::string("(missing)");
    field.meaning = whole ? std::move(reading.meaning)
                          : std::string(role) + (field.present == 0 ? "; the blob ends before it"
                                                                    : "; the blob ends inside it");
    return field;
}

TReading ReadModulus(const Bytes& b, std::size_t modulusSize) {
    // The first bytes as stored and, beside them, the last ones reversed: the modulus's most
    // significant bytes, where other tools start printing it.
    std::string stored, printed;
    // Both previews need the whole modulus, since its last bytes are its most significant ones.
    // The minimum of 4 keeps the second window from reaching back into the header.
    if (b.size() >= kHeaderSize + modulusSize && modulusSize >= 4) {
        stored = ": " + platform::HexBytes(std::span(b).subspan(kHeaderSize, 4), ' ') + " ...";
        // For a 1024-bit key behind a 20-byte header these are bytes 144 to 147, shown as 147,
        // 146, 145, 144.
        const auto top = std::span(b).subspan(kHeaderSize + modulusSize - 4, 4);
        const Bytes reversed(top.rbegin(), top.rend());
        printed = "; most significant first, as other tools print it: " +
                  platform::HexBytes(reversed, ' ') + " ...";
    }
    return {std::to_string(modulusSize) + " bytes" + stored,
            std::string(kPublicKeyBlobFields[platform::kBlobModulus].role) + printed};
}

// The fields of the table as far as the blob reaches, then any bytes after the modulus.
std::vector<TBlobField> Fields(const Bytes& b) {
    std::vector<TBlobField> fields;
    if (b.empty())
        return fields;
    // One entry is pushed per table row, cut short or not, so positions here equal the table's
    // indices. RuleFault passes on rule.field relying on that; skipping a row would make faults
    // point at the wrong field.
    for (std::size_t i = 0; i < platform::kBlobModulus; ++i) {
        const platform::TKeyBlobField& f = kPublicKeyBlobFields[i];
        // A byte's meaning needs all its bytes; the type's is read even from none.
        fields.push_back(Field(b, f.offset, f.size, f.name,
                               ReadHeaderField(i, Present(b, f.offset, f.size)),
                               i == platform::kBlobType ? "" : f.role));
    }
    // Without a full header the modulus length can't be relied on, so no modulus entry is listed.
    // With exactly a header, the entry appears as missing.
    if (b.size() < kHeaderSize)
        return fields;
    const std::uint32_t bits =
        platform::LoadLE(Present(b, kPublicKeyBlobFields[platform::kBlobBitLength].offset, 4));
    // The division comes before any addition, so even the largest 32-bit bit length gives
    // 536870911 bytes, and adding the header does not overflow.
    const std::size_t modulusSize = (bits == 0 ? kDefaultKeyBits : bits) / 8;
    const platform::TKeyBlobField& modulus = kPublicKeyBlobFields[platform::kBlobModulus];
    fields.push_back(Field(b, kHeaderSize, modulusSize, modulus.name, ReadModulus(b, modulusSize),
                           modulus.role));
    // A 1024-bit key ends at 20 + 128 = 148, so a 150-byte blob gets a last entry of 2 bytes at
    // offset 148.
    const std::size_t end = kHeaderSize + modulusSize;
    if (b.size() > end)
        fields.push_back(Field(b, end, b.size() - end, "(after the modulus)",
                               {std::to_string(b.size() - end) + " bytes",
                                "not part of the key; the import ignores them"},
                               ""));
    return fields;
}

TBlobFault Fault(std::uint32_t error, std::size_t offset, std::size_t size, std::size_t field,
                 std::string rule) {
    TBlobFault fault;
    fault.error = error;
    fault.errorName = ErrorName(error);
    fault.offset = offset;
    fault.size = size;
    fault.field = field;
    fault.rule = std::move(rule);
    return fault;
}

// How many bytes a broken rule marks: the whole field when the rule is about the field's value
// (the modulus's start stands for the whole modulus), else the one byte; none when missing.
std::size_t FaultSize(const platform::TKeyBlobRule& rule, std::size_t blobSize,
                      std::size_t modulusEnd) {
    // A rule that points at or past the end is about absent bytes; RuleFault takes the 0 as its
    // cue to word the fault as a blob that ends too soon.
    if (rule.offset >= blobSize)
        return 0;
    const platform::TKeyBlobField& field = kPublicKeyBlobFields[rule.field];
    // A rule aimed inside a field, not at its start, concerns that byte alone.
    if (rule.offset != field.offset)
        return 1;
    return rule.field == platform::kBlobModulus ? modulusEnd - kHeaderSize : field.size;
}

// Turns a rule the parser reports into a fault with a full sentence, built around the rule's own
// wording. The caller passes only rules whose error is not ERROR_SUCCESS.
TBlobFault RuleFault(const platform::TKeyBlobRule& rule, const Bytes& b, std::size_t modulusEnd) {
    // Fields lists nothing for an empty blob, so a field index would point at no entry. The size
    // of 0 also keeps DissectPublicKey from searching for one.
    if (b.empty())
        return Fault(rule.error, rule.offset, 0, kNoField,
                     "The text decodes to no bytes: the import is given nothing to read.");
    const std::size_t size = FaultSize(rule, b.size(), modulusEnd);
    std::string text;
    // The rule's words complete the sentence "it ...": those that begin with "shorter" need "is "
    // before them, others bring their own verb.
    if (size == 0) {
        const std::string_view words = rule.rule;
        text = "The blob ends after " + std::to_string(b.size()) + " bytes: it " +
               (words.starts_with("shorter") ? "is " : "") + rule.rule + ".";
    } else {
        // At most four bytes are quoted, though the range names them all: a fault on a 128-byte
        // modulus at offset 20 reads "Bytes 20-147", with four bytes and an ellipsis.
        const std::size_t shown = std::min<std::size_t>(size, 4);
        text = std::string(size == 1 ? "Byte " : "Bytes ") + std::to_string(rule.offset) +
               (size == 1 ? "" : "-" + std::to_string(rule.offset + size - 1)) + " (" +
               kPublicKeyBlobFields[rule.field].name + ") " + (size == 1 ? "is " : "are ") +
               platform::HexUpper(std::span(b).subspan(rule.offset, shown)) +
               (shown < size ? "...: " : ": ") + rule.rule + ".";
    }
    return Fault(rule.error, rule.offset, size, rule.field, text);
}

// The import's and Encrypt's verdicts on one reading of the blob.
struct TVerdicts {
    std::optional<TBlobFault> import;
    std::optional<TBlobFault> encrypt;
};

// At most one verdict is set, and the order decides which: the buffer limit, then the import's
// rules, then Encrypt's. A key that can't be imported therefore never gets an encrypt fault.
TVerdicts Verdicts(const Bytes& b, const platform::TPublicKeyBlob& parsed) {
    TVerdicts verdicts;
    // Exactly 256 bytes still fit. Behind a 20-byte header that leaves 236 for the modulus, so a
    // 2048-bit key, 276 bytes in all, stops here whatever its contents.
    if (b.size() > kImportBuffer) {
        verdicts.import = Fault(ERROR_MORE_DATA, kImportBuffer, b.size() - kImportBuffer, kNoField,
                                "The text decodes to " + std::to_string(b.size()) +
                                    " bytes; the import's buffer holds 256, so the key is "
                                    "refused before it reaches the provider.");
        return verdicts;
    }
    const std::size_t modulusEnd = kHeaderSize + parsed.keyBits / 8;
    if (parsed.import.error != ERROR_SUCCESS)
        verdicts.import = RuleFault(parsed.import, b, modulusEnd);
    else if (parsed.encrypt.error != ERROR_SUCCESS)
        verdicts.encrypt = RuleFault(parsed.encrypt, b, modulusEnd);
    return verdicts;
}

// Call it only for a blob that passed both verdicts: the parsed offset and length are used to
// slice the blob without another check.
TKeyForms Forms(const Bytes& blob, const platform::TPublicKeyBlob& parsed) {
    TKeyForms key;
    key.bits = parsed.keyBits;
    key.exponent = parsed.rsa.pubexp;
    const auto modulusLE = std::span(blob).subspan(parsed.modulusOffset, parsed.modulusLength);
    // The blob stores the modulus least significant byte first, while the SSH and DER forms are
    // big-endian, so it is reversed once here for all of them.
    key.modulus.assign(modulusLE.rbegin(), modulusLE.rend());
    Bytes exponent;
    // Yields four big-endian bytes, leading zeros included: 65537 becomes 00 01 00 01.
    for (int shift = 24; shift >= 0; shift -= 8)
        exponent.push_back(static_cast<std::uint8_t>(key.exponent >> shift));

    // The line and both fingerprints derive from this wire form, and the pin from spkiDer, so each
    // must be built before what uses it.
    key.sshWire = platform::SshRsaWire(key.modulus, exponent);
    key.sshLine = platform::SshPublicKeyLine(key.sshWire, "ormalin-demo");
    key.spkiDer = platform::RsaSubjectPublicKeyInfo(key.modulus, exponent);
    key.pem = platform::RsaPublicKeyPem(key.modulus, exponent);
    key.sha256Fingerprint = platform::SshSha256Fingerprint(key.sshWire);
    key.md5Fingerprint = platform::SshMd5Fingerprint(key.sshWire);
    key.spkiPin = platform::SpkiPin(key.spkiDer);
    return key;
}

} // namespace

std::optional<TBlobFault> CheckPublicKeyBlob(const Bytes& b) {
    // The provider's own reader, so that the page and the import give the same answer.
    return Verdicts(b, platform::ParsePublicKeyBlob(b)).import;
}

// An empty result does not prove the key usable: it is also what a blob refused by the import
// gives. Ask CheckPublicKeyBlob first.
std::optional<TBlobFault> CheckEncryptingKey(const Bytes& b) {
    return Verdicts(b, platform::ParsePublicKeyBlob(b)).encrypt;
}

// The fields must be filled before the fault is placed. An oversized blob's fault starts at byte
// 256 with no field, so the list is searched for the entry covering that byte: for a 300-byte blob
// with a 1024-bit key, the trailing entry that spans 148 to 299.
TKeyDissection DissectPublicKey(std::string_view text) {
    TKeyDissection d;
    d.bytes = Base64ToBytes(text);
    for (const char c : text) {
        const bool read = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
        // Every character falls into one of the two counts, so they add up to the text's length;
        // '=' padding counts as read.
        ++(read ? d.base64Characters : d.skippedCharacters);
    }
    d.fields = Fields(d.bytes);
    const platform::TPublicKeyBlob parsed = platform::ParsePublicKeyBlob(d.bytes);
    TVerdicts verdicts = Verdicts(d.bytes, parsed);
    d.fault = std::move(verdicts.import);
    d.encryptFault = std::move(verdicts.encrypt);
    // Bytes past the import's buffer lie in the field after the modulus, when there is one.
    if (d.fault && d.fault->field == kNoField && d.fault->size != 0)
        for (std::size_t i = 0; i < d.fields.size(); ++i)
            if (d.fault->offset >= d.fields[i].offset &&
                d.fault->offset < d.fields[i].offset + d.fields[i].size)
                d.fault->field = i;
    // Leaving key unset is how callers learn that no other forms exist; Forms relies on this
    // check.
    if (!d.fault && !d.encryptFault)
        d.key = Forms(d.bytes, parsed);
    return d;
}

// With 300 bytes and a 128-byte key, the blocks start at 0, 128 and 256; the last holds 44 bytes
// and has matchesKey false.
TCipherDissection DissectCipherText(std::string_view text, std::size_t keyBytes) {
    TCipherDissection d;
    const Bytes bytes = Base64ToBytes(text);
    d.totalBytes = bytes.size();
    d.blockSize = keyBytes;
    // Beyond having no block length to use, a step of 0 would keep the loop below from ever
    // advancing. The total is already set and stays valid.
    if (keyBytes == 0)
        return d;
    // Decrypt reads the bytes in units of the held key's length; a shorter last unit is refused.
    for (std::size_t offset = 0; offset < bytes.size(); offset += keyBytes) {
        const std::size_t size = std::min(keyBytes, bytes.size() - offset);
        TCipherBlock b;
        b.offset = offset;
        b.asWritten.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
        // A short last block is reversed too, but only a full one is a whole number for the key.
        b.reversed.assign(b.asWritten.rbegin(), b.asWritten.rend());
        b.matchesKey = size == keyBytes;
        d.blocks.push_back(std::move(b));
    }
    return d;
}

// The order matters, as later commands read files that earlier ones write: key.blob gives key.pem,
// which the pin and the encryption use, and cipher.bin feeds the last. There, xxd prints one byte
// per line so that tac, which reverses lines, reverses the bytes.
std::vector<TKeyCommand> KeyCommands() {
    return {
        {"Save the box's text as key.b64, then its bytes as the blob file:",
         "base64 -d -i key.b64 > key.blob"},
        {"Read the blob with OpenSSL (the modulus as other tools print it):",
         "openssl rsa -pubin -inform \"MS PUBLICKEYBLOB\" -in key.blob -text -noout"},
        {"Write the same key as PEM:",
         "openssl rsa -pubin -inform \"MS PUBLICKEYBLOB\" -in key.blob -out key.pem"},
        {"Save the OpenSSH line as key.pub, then its fingerprints:",
         "ssh-keygen -l -f key.pub && ssh-keygen -l -E md5 -f key.pub"},
        {"The SPKI pin of the PEM:",
         "openssl pkey -pubin -in key.pem -outform DER | openssl dgst -sha256 -binary | "
         "base64"},
        {"Encrypt for the key (PKCS#1 v1.5, as Encrypt does); OpenSSL writes the block most "
         "significant byte first:",
         "printf '%s' 'secret' | openssl pkeyutl -encrypt -pubin -inkey key.pem -out "
         "cipher.bin"},
        {"Reverse the block to the order Decrypt expects, and paste the Base64 as the cipher "
         "text:",
         "xxd -p -c1 cipher.bin | tac | xxd -r -p | base64"},
    };
}

} // namespace inspector
