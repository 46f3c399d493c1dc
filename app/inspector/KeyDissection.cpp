#include "app/inspector/KeyDissection.h"

#include "cryptoapi/CryptoWrapper.h"
#include "cryptoapi/OrmalinErrors.h"
#include "platform/bytes.h"
#include "platform/keyblob.h"
#include "platform/keyforms.h"
#include "platform/wincrypt.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace inspector {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kHeaderSize = 20;         // BLOBHEADER and RSAPUBKEY
constexpr std::size_t kImportBuffer = 256;      // what ImportKey decodes the text into
constexpr std::uint32_t kRsaMagic = 0x31415352; // "RSA1"

std::string Hex(std::uint32_t value, int digits) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "0x%0*X", digits, value);
    return text.data();
}

std::string SpacedBytes(const Bytes& bytes, std::size_t offset, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (i != 0)
            text += ' ';
        text += platform::HexUpper(std::span(bytes).subspan(offset + i, 1));
    }
    return text;
}

std::uint32_t Little(const Bytes& bytes, std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size && offset + i < bytes.size(); ++i)
        value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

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

std::string MagicText(const Bytes& bytes) {
    std::string text;
    for (std::size_t i = 8; i < 12 && i < bytes.size(); ++i) {
        const auto c = static_cast<char>(bytes[i]);
        text += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return "\"" + text + "\"";
}

// A field with the meaning of its value; one the blob cuts short gets only its role.
TBlobField Field(const Bytes& bytes, std::size_t offset, std::size_t size, std::string name,
                 std::string value, std::string meaning, std::string_view role) {
    TBlobField field;
    field.offset = offset;
    field.size = size;
    field.present = bytes.size() > offset ? std::min(size, bytes.size() - offset) : 0;
    field.name = std::move(name);
    field.value = field.present == size ? std::move(value) : std::string("(missing)");
    field.meaning = field.present == size
                        ? std::move(meaning)
                        : std::string(role) + (field.present == 0 ? "; the blob ends before it"
                                                                  : "; the blob ends inside it");
    return field;
}

std::vector<TBlobField> Fields(const Bytes& b) {
    std::vector<TBlobField> fields;
    if (b.empty())
        return fields;
    fields.push_back(
        Field(b, 0, 1, "bType", Hex(Little(b, 0, 1), 2), BlobTypeName(Little(b, 0, 1)), ""));
    fields.push_back(Field(b, 1, 1, "bVersion", Hex(Little(b, 1, 1), 2),
                           Little(b, 1, 1) == CUR_BLOB_VERSION ? "CUR_BLOB_VERSION (2)"
                                                               : "not the blob version 2",
                           "the blob version"));
    fields.push_back(Field(b, 2, 2, "reserved", Hex(Little(b, 2, 2), 4),
                           Little(b, 2, 2) == 0 ? "0, as it must be" : "must be 0", "reserved, 0"));
    fields.push_back(Field(b, 4, 4, "aiKeyAlg", Hex(Little(b, 4, 4), 8),
                           AlgorithmName(Little(b, 4, 4)), "the key algorithm"));
    fields.push_back(Field(b, 8, 4, "magic", MagicText(b) + " " + Hex(Little(b, 8, 4), 8),
                           Little(b, 8, 4) == kRsaMagic ? "\"RSA1\": an RSA public key follows"
                                                        : "must be \"RSA1\" (0x31415352)",
                           "\"RSA1\" for an RSA public key"));
    const std::uint32_t bits = Little(b, 12, 4);
    const std::uint32_t keyBits = bits == 0 ? 1024 : bits;
    fields.push_back(Field(b, 12, 4, "bitlen", std::to_string(bits),
                           std::string(bits == 0 ? "0, read as 1024: " : "") +
                               "modulus length in bits: " + std::to_string(keyBits / 8) +
                               " modulus bytes follow",
                           "the modulus length in bits"));
    const std::uint32_t exponent = Little(b, 16, 4);
    fields.push_back(Field(b, 16, 4, "pubexp", std::to_string(exponent) + " " + Hex(exponent, 8),
                           "the public exponent", "the public exponent"));
    if (b.size() < kHeaderSize)
        return fields;
    const std::size_t modulusSize = keyBits / 8;
    // The first bytes as stored and, beside them, the last ones reversed: the modulus's most
    // significant bytes, where other tools start printing it.
    std::string stored, printed;
    if (b.size() >= kHeaderSize + modulusSize && modulusSize >= 4) {
        stored = ": " + SpacedBytes(b, kHeaderSize, 4) + " ...";
        const Bytes top(
            b.rbegin() + static_cast<std::ptrdiff_t>(b.size() - kHeaderSize - modulusSize),
            b.rbegin() + static_cast<std::ptrdiff_t>(b.size() - kHeaderSize - modulusSize + 4));
        printed =
            "; most significant first, as other tools print it: " + SpacedBytes(top, 0, 4) + " ...";
    }
    fields.push_back(Field(b, kHeaderSize, modulusSize, "modulus",
                           std::to_string(modulusSize) + " bytes" + stored,
                           "the modulus, least significant byte first" + printed,
                           "the modulus, least significant byte first"));
    const std::size_t end = kHeaderSize + modulusSize;
    if (b.size() > end)
        fields.push_back(Field(b, end, b.size() - end, "(after the modulus)",
                               std::to_string(b.size() - end) + " bytes",
                               "not part of the key; the import ignores them", ""));
    return fields;
}

// The two Win32 codes the import gives are outside the CryptoAPI error table.
std::string ErrorName(std::uint32_t error) {
    switch (error) {
    case ERROR_INVALID_PARAMETER:
        return "ERROR_INVALID_PARAMETER";
    case ERROR_MORE_DATA:
        return "ERROR_MORE_DATA";
    default:
        return CryptoErrorName(static_cast<std::int32_t>(error));
    }
}

TBlobFault Fault(std::uint32_t error, std::size_t offset, std::size_t size, std::string rule) {
    TBlobFault fault;
    fault.error = error;
    fault.errorName = ErrorName(error);
    fault.offset = offset;
    fault.size = size;
    fault.rule = std::move(rule);
    return fault;
}

std::string ByteText(const Bytes& b, std::size_t offset, std::size_t size) {
    return platform::HexUpper(std::span(b).subspan(offset, size));
}

Bytes Mpint(const Bytes& bigEndian) {
    auto first = std::find_if(bigEndian.begin(), bigEndian.end(), [](auto v) { return v != 0; });
    Bytes value(first, bigEndian.end());
    if (!value.empty() && (value.front() & 0x80) != 0)
        value.insert(value.begin(), 0);
    return value;
}

void PutString(Bytes& out, const Bytes& value) {
    const auto size = static_cast<std::uint32_t>(value.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.insert(out.end(), value.begin(), value.end());
}

std::string OneLineBase64(const Bytes& bytes) {
    std::string text = BytesToBase64(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

// The field that holds byte offset of the blob, for naming it in a rule.
const char* FieldAt(std::size_t offset) {
    static constexpr std::array<std::pair<std::size_t, const char*>, 7> kFields{{
        {0, "bType"},
        {1, "bVersion"},
        {2, "reserved"},
        {4, "aiKeyAlg"},
        {8, "magic"},
        {12, "bitlen"},
        {16, "pubexp"},
    }};
    const char* name = "modulus";
    if (offset < kHeaderSize)
        for (const auto& [start, field] : kFields)
            if (offset >= start)
                name = field;
    return name;
}

std::size_t FieldSize(std::size_t offset, std::size_t blobSize, std::size_t modulusEnd) {
    if (offset >= blobSize)
        return 0; // the bytes at fault are missing
    switch (offset) {
    case 0:
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
    case 8:
    case 12:
    case 16:
        return 4;
    default:
        // A byte inside the modulus; the modulus's start stands for the whole modulus.
        return offset == kHeaderSize ? modulusEnd - kHeaderSize : 1;
    }
}

TBlobFault RuleFault(const platform::TKeyBlobRule& rule, const Bytes& b, std::size_t modulusEnd) {
    const std::size_t size = FieldSize(rule.offset, b.size(), modulusEnd);
    std::string text;
    if (b.empty()) {
        text = "The text decodes to no bytes: the import is given nothing to read.";
    } else if (size == 0) {
        const std::string_view words = rule.rule;
        text = "The blob ends after " + std::to_string(b.size()) + " bytes: it " +
               (words.starts_with("shorter") ? "is " : "") + rule.rule + ".";
    } else {
        const std::size_t shown = std::min<std::size_t>(size, 4);
        text = std::string(size == 1 ? "Byte " : "Bytes ") + std::to_string(rule.offset) +
               (size == 1 ? "" : "-" + std::to_string(rule.offset + size - 1)) + " (" +
               FieldAt(rule.offset) + ") " + (size == 1 ? "is " : "are ") +
               ByteText(b, rule.offset, shown) + (shown < size ? "...: " : ": ") + rule.rule + ".";
    }
    return Fault(rule.error, rule.offset, size, text);
}

} // namespace

std::optional<TBlobFault> CheckPublicKeyBlob(const Bytes& b) {
    if (b.size() > kImportBuffer)
        return Fault(ERROR_MORE_DATA, kImportBuffer, b.size() - kImportBuffer,
                     "The text decodes to " + std::to_string(b.size()) +
                         " bytes; the import's buffer holds 256, so the key is refused before "
                         "it reaches the provider.");
    // The provider's own reader, so that the page and the import give the same answer.
    const platform::TPublicKeyBlob parsed = platform::ParsePublicKeyBlob(b);
    const std::size_t modulusEnd = kHeaderSize + parsed.keyBits / 8;
    if (parsed.import.error != ERROR_SUCCESS)
        return RuleFault(parsed.import, b, modulusEnd);
    return std::nullopt;
}

std::optional<TBlobFault> CheckEncryptingKey(const Bytes& b) {
    if (CheckPublicKeyBlob(b))
        return std::nullopt;
    const platform::TPublicKeyBlob parsed = platform::ParsePublicKeyBlob(b);
    if (parsed.encrypt.error == ERROR_SUCCESS)
        return std::nullopt;
    return RuleFault(parsed.encrypt, b, kHeaderSize + parsed.keyBits / 8);
}

namespace {

TKeyForms Forms(const Bytes& blob) {
    const platform::TPublicKeyBlob parsed = platform::ParsePublicKeyBlob(blob);
    TKeyForms key;
    key.bits = parsed.keyBits;
    key.exponent = parsed.rsa.pubexp;
    const auto modulusLE = std::span(blob).subspan(parsed.modulusOffset, parsed.modulusLength);
    key.modulus.assign(modulusLE.rbegin(), modulusLE.rend());
    Bytes exponent;
    for (int shift = 24; shift >= 0; shift -= 8)
        exponent.push_back(static_cast<std::uint8_t>(key.exponent >> shift));

    const std::string type = "ssh-rsa";
    PutString(key.sshWire, Bytes(type.begin(), type.end()));
    PutString(key.sshWire, Mpint(exponent));
    PutString(key.sshWire, Mpint(key.modulus));
    key.sshLine = type + " " + OneLineBase64(key.sshWire) + " ormalin-demo";

    key.spkiDer = platform::RsaSubjectPublicKeyInfo(key.modulus, exponent);
    key.pem = platform::RsaPublicKeyPem(key.modulus, exponent);

    const auto sshSha256 = platform::Sha256(key.sshWire);
    std::string sha = OneLineBase64(Bytes(sshSha256.begin(), sshSha256.end()));
    while (!sha.empty() && sha.back() == '=')
        sha.pop_back();
    key.sha256Fingerprint = "SHA256:" + sha;
    const auto sshMd5 = platform::Md5(key.sshWire);
    key.md5Fingerprint = "MD5:" + ColonHex(Bytes(sshMd5.begin(), sshMd5.end()));
    const auto pin = platform::Sha256(key.spkiDer);
    key.spkiPin = OneLineBase64(Bytes(pin.begin(), pin.end()));
    return key;
}

} // namespace

TKeyDissection DissectPublicKey(std::string_view text) {
    TKeyDissection d;
    d.bytes = Base64ToBytes(text);
    for (const char c : text) {
        const bool read = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
        ++(read ? d.base64Characters : d.skippedCharacters);
    }
    d.fields = Fields(d.bytes);
    d.fault = CheckPublicKeyBlob(d.bytes);
    if (!d.fault)
        d.encryptFault = CheckEncryptingKey(d.bytes);
    if (!d.fault && !d.encryptFault)
        d.key = Forms(d.bytes);
    return d;
}

TCipherDissection DissectCipherText(std::string_view text, std::size_t keyBytes) {
    TCipherDissection d;
    const Bytes bytes = Base64ToBytes(text);
    d.totalBytes = bytes.size();
    d.blockSize = keyBytes;
    if (keyBytes == 0)
        return d;
    // Decrypt reads the bytes in units of the held key's length; a shorter last unit is refused.
    for (std::size_t offset = 0; offset < bytes.size(); offset += keyBytes) {
        const std::size_t size = std::min(keyBytes, bytes.size() - offset);
        TCipherBlock b;
        b.offset = offset;
        b.asWritten.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
        b.reversed.assign(b.asWritten.rbegin(), b.asWritten.rend());
        b.matchesKey = size == keyBytes;
        d.blocks.push_back(std::move(b));
    }
    return d;
}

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

std::string ColonHex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            text += ':';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

} // namespace inspector
