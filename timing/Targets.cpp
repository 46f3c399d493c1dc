/*
 * Puts five operations behind one interface, so that a timing loop can prepare inputs of a chosen
 * class and then run only the operation. MakeTarget checks availability and picks the AES target
 * or the decryption target by the kind's method. Keys, and the cipher texts of the decryption
 * classes, are made in the constructors; Prepare then only fills buffers, and has to run again
 * before each Run because an operation may overwrite its input. The class number ties together the
 * class names, the prepared inputs and the order of DecryptionClassBlocks.
 */
#include "timing/Targets.h"

#include "cryptoapi/CryptoKey.h"
#include "cryptoapi/CryptoProvider.h"
#include "entropy/EWCryptInternal.h"
#include "platform/bignum.h"
#include "platform/keyblob.h"
#include "platform/rawrsa.h"
#include "platform/wincrypt.h"
#include "timing/TableAes.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace timing {
namespace {

// Must follow the order of TTargetKind, since TargetName indexes it by the enumerator's value and
// TargetFromName casts the index back.
constexpr std::array<const char*, kTargetCount> kNames{"aes-ni", "aes-bitsliced", "aes-table",
                                                       "decrypt", "raw-rsa"};

// dudect's classes for a block cipher: a fixed block of zeros against random blocks, under one
// key drawn at construction.
class TAesTarget final : public ITimingTarget {
public:
    // The seed's generator draws the key only; the random class takes its blocks from the
    // generator handed to Prepare. The key schedule goes into fTable for the table-driven form and
    // into fContext for the others.
    TAesTarget(TTargetKind kind, std::uint64_t seed) : fKind(kind) {
        TRandom random(seed);
        std::array<std::uint8_t, 32> key{};
        random.Fill(key);
        if (kind == TTargetKind::tkAesTable)
            TableAesSetKey(fTable, key);
        else if (kind == TTargetKind::tkAesBitsliced)
            ewcrypt_detail::AesSetKey256Bitsliced(fContext, key);
#if EWCRYPT_HAVE_AESNI
        else
            ewcrypt_detail::AesSetKey256AesNi(fContext, key);
#endif
    }
    TTargetKind Kind() const noexcept override {
        return fKind;
    }
    std::size_t InputSize() const noexcept override {
        return 16;
    }
    const std::vector<std::string>& ClassNames() const noexcept override {
        return fClasses;
    }
    // The span may hold the blocks of several calls. The zeros have to be written again each time,
    // as Run encrypts in place and leaves cipher text behind.
    void Prepare(std::size_t cls, std::span<std::uint8_t> inputs, TRandom& random) override {
        if (cls == 0)
            std::fill(inputs.begin(), inputs.end(), std::uint8_t{0});
        else
            random.Fill(inputs);
    }
    void Run(std::uint8_t* input) noexcept override {
        const std::span<std::uint8_t, 16> block(input, 16);
        switch (fKind) {
        case TTargetKind::tkAesTable:
            TableAesEncrypt(fTable, block);
            break;
        case TTargetKind::tkAesBitsliced:
            ewcrypt_detail::AesEncryptBlockBitsliced(fContext, block);
            break;
        default:
#if EWCRYPT_HAVE_AESNI
            ewcrypt_detail::AesEncryptBlockAesNi(fContext, block);
#endif
            break;
        }
    }

private:
    TTargetKind fKind;
    TAesContext fContext{};
    TTableAes fTable{};
    std::vector<std::string> fClasses{"fixed", "random"};
};

// Marvin's classes of cipher text for the key pair's decryption.
class TDecryptTarget final : public ITimingTarget {
public:
    TDecryptTarget(TTargetKind kind, std::uint64_t seed)
        : fKind(kind), fProvider(cptRSAFull, {cpfVerifyContext, cpfMachineKeySet}),
          fKey(fProvider, cktKeyExchange) {
        fKey.GenerateKey();
        // The length goes in as the buffer's capacity and comes back as the blob's size, which
        // then bounds the parsing.
        std::array<BYTE, 2048 + 20> blob{};
        DWORD length = static_cast<DWORD>(blob.size());
        if (!CryptExportKey(fKey.Handle(), 0, PUBLICKEYBLOB, 0, blob.data(), &length))
            throw std::runtime_error("the key's public half cannot be exported");
        const platform::TPublicKeyBlob parsed = platform::ParsePublicKeyBlob({blob.data(), length});
        // For the 1024-bit key this is 128 bytes, the size of each input and each cipher text.
        fBlockLength = parsed.keyBits / 8;
        // Byte orders differ here: the blob's modulus is little-endian, the padded blocks are read
        // big-endian, and the cipher texts are written little-endian as CryptDecrypt takes them.
        const auto n = platform::TBigNum::FromLittleEndian(std::span<const std::uint8_t>(
            blob.data() + parsed.modulusOffset, parsed.modulusLength));
        const platform::TBigNum e(parsed.rsa.pubexp);
        TRandom random(seed);
        // Raising each block to the public exponent gives a cipher text whose private operation
        // returns that very block, provided the block is below the modulus. A first byte of 01
        // still meets this for a modulus with its top bit set.
        for (const auto& block : DecryptionClassBlocks(fBlockLength, random))
            fCiphers.push_back(
                platform::TBigNum::ModExp(platform::TBigNum::FromBigEndian(block), e, n)
                    .ToLittleEndian(fBlockLength));
        fOutput.resize(fBlockLength);
    }
    TTargetKind Kind() const noexcept override { return fKind; }
    std::size_t InputSize() const noexcept override { return fBlockLength; }
    const std::vector<std::string>& ClassNames() const noexcept override { return fClasses; }
    // Each class has a single cipher text, fixed at construction, so no draws are needed. The
    // span's size must be a whole multiple of fBlockLength, because the loop ends on exact
    // equality.
    void Prepare(std::size_t cls, std::span<std::uint8_t> inputs, TRandom&) override {
        for (auto input = inputs.begin(); input != inputs.end(); input += fBlockLength)
            std::copy(fCiphers[cls].begin(), fCiphers[cls].end(), input);
    }
    // The length is set anew for each call because the calls get its address to write to. Results
    // are ignored: several classes have malformed padding, so a failing decryption is an expected
    // outcome and its time is wanted as well.
    void Run(std::uint8_t* input) noexcept override {
        DWORD length = static_cast<DWORD>(fBlockLength);
        if (fKind == TTargetKind::tkDecrypt) {
            (void)CryptDecrypt(fKey.Handle(), 0, TRUE, 0, input, &length);
        } else {
            (void)CryptRawDecryptBlock(fKey.Handle(), input, length, fOutput.data(), &length);
        }
    }

private:
    TTargetKind fKind;
    // Declared before fKey, which is constructed from it; members are destroyed in reverse order,
    // so the key goes before its provider.
    TCryptoProvider fProvider;
    TCryptoKey fKey;
    std::size_t fBlockLength = 0;
    std::vector<std::vector<std::uint8_t>> fCiphers;
    // Sized once in the constructor, so that the raw operation's timed call needs no allocation of
    // its own here.
    std::vector<std::uint8_t> fOutput;
    // In the order of the blocks from DecryptionClassBlocks, since the same index selects the name
    // and the cipher text.
    std::vector<std::string> fClasses{"valid_32",     "wrong_first_byte", "wrong_block_type",
                                      "no_separator", "short_padding_7",  "valid_longest",
                                      "valid_0"};
};

} // namespace

void TRandom::Fill(std::span<std::uint8_t> bytes) noexcept {
    // Whole words in the machine's byte order first (so that the draws of a measurement's
    // inputs stay cheap beside the fastest operation), then the rest byte by byte.
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t v = Next();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    if (i < bytes.size()) {
        // One draw serves the whole tail, low byte first, and its unused bytes are dropped: 20
        // bytes take two full words and then 4 bytes of a third.
        std::uint64_t v = Next();
        for (; i < bytes.size(); ++i, v >>= 8)
            bytes[i] = static_cast<std::uint8_t>(v);
    }
}

const char* TargetName(TTargetKind kind) noexcept {
    return kNames[static_cast<std::size_t>(kind)];
}

// The match is exact, including case; an unknown name gives nullopt.
std::optional<TTargetKind> TargetFromName(std::string_view name) noexcept {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (name == kNames[i])
            return static_cast<TTargetKind>(i);
    return std::nullopt;
}

const char* TargetDescription(TTargetKind kind) noexcept {
    switch (kind) {
    case TTargetKind::tkAesNi:
        return "The key generator's AES-256 block with the processor's AES instructions.";
    case TTargetKind::tkAesBitsliced:
        return "The key generator's AES-256 block in its bitsliced form, used where the "
               "processor has no AES instructions.";
    case TTargetKind::tkAesTable:
        return "A table-driven AES-256 block, kept in the lab only, to show what a leak looks "
               "like.";
    case TTargetKind::tkDecrypt:
        return "CryptDecrypt on the lab's 1024-bit key pair, with seven classes of cipher text "
               "built with its public key.";
    case TTargetKind::tkRawRsa:
        return "The raw RSA private operation under CryptDecrypt, on the same cipher texts.";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

// MakeTarget also chooses the class by this answer, so a new kind not named here would become a
// TAesTarget.
TMethod MethodOf(TTargetKind kind) noexcept {
    return kind == TTargetKind::tkDecrypt || kind == TTargetKind::tkRawRsa ? TMethod::mMarvin
                                                                           : TMethod::mDudect;
}

const char* MethodName(TMethod method) noexcept {
    return method == TMethod::mDudect ? "dudect" : "marvin";
}

std::size_t CallsPerMeasurement(TTargetKind kind) noexcept {
    switch (kind) {
    case TTargetKind::tkAesNi:
        return 128;
    case TTargetKind::tkAesTable:
        return 8;
    default:
        return 1;
    }
}

// Needs both a build with the AES-NI code and a processor that supports it; without the code the
// answer is false on any machine.
bool TargetAvailable(TTargetKind kind) noexcept {
    if (kind != TTargetKind::tkAesNi)
        return true;
#if EWCRYPT_HAVE_AESNI
    return ewcrypt_detail::AesHardwareAvailable();
#else
    return false;
#endif
}

std::unique_ptr<ITimingTarget> MakeTarget(TTargetKind kind, std::uint64_t seed) {
    // Has to come before construction, as TAesTarget's constructor already sets the key with the
    // implementation chosen.
    if (!TargetAvailable(kind))
        throw std::runtime_error(std::string(TargetName(kind)) +
                                 " is not available: the processor has no AES instructions");
    if (MethodOf(kind) == TMethod::mDudect)
        return std::make_unique<TAesTarget>(kind, seed);
    return std::make_unique<TDecryptTarget>(kind, seed);
}

std::vector<std::vector<std::uint8_t>> DecryptionClassBlocks(std::size_t k, TRandom& random) {
    // 00 02, then paddingLength non-zero bytes, then (unless 0) a separator of 00 and the rest
    // random: a message of k - 3 - paddingLength bytes.
    const auto make = [&](std::uint8_t first, std::uint8_t type, std::size_t paddingLength,
                          bool separator) {
        std::vector<std::uint8_t> block(k);
        block[0] = first;
        block[1] = type;
        random.Fill(std::span(block).subspan(2));
        // A zero among the padding bytes would act as an early separator and change the class, so
        // zeros are redrawn until they are not. Bytes after the separator may be zero, as the
        // first zero ends the padding.
        for (std::size_t i = 2; i < 2 + paddingLength && i < k; ++i)
            while (block[i] == 0)
                block[i] = static_cast<std::uint8_t>(random.Next());
        if (separator && 2 + paddingLength < k)
            block[2 + paddingLength] = 0;
        return block;
    };
    // For k = 128 this is 93 padding bytes at 2 to 94, the separator at 95 and 32 message bytes at
    // 96 to 127. The subtraction is unsigned, so k must be at least 35, and at least 43 for the 8
    // padding bytes a conforming block needs.
    const std::size_t conforming = k - 3 - 32;
    // A braced list is evaluated from left to right, so a given generator state gives the same
    // blocks. For k = 128, padding of k - 2 fills the block to its end, 7 puts the separator at
    // index 9, 8 leaves a message of 117 bytes, and k - 3 puts the separator in the last byte.
    return {
        make(0x00, 0x02, conforming, true), make(0x01, 0x02, conforming, true),
        make(0x00, 0x01, conforming, true), make(0x00, 0x02, k - 2, false),
        make(0x00, 0x02, 7, true),          make(0x00, 0x02, 8, true),
        make(0x00, 0x02, k - 3, true),
    };
}

} // namespace timing
