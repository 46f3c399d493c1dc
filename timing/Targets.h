// What the timing lab times: the key generator's AES-256 block in its two forms, the lab's own
// table-driven AES-256, the program's CryptDecrypt on a key pair it holds, and the raw RSA
// private operation under it. A target prepares each measurement's input before the clock starts
// and runs only the operation while it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace timing {

// SplitMix64: the lab's draws of classes and inputs, cheap enough not to slow the loop.
class TRandom {
public:
    explicit TRandom(std::uint64_t seed) noexcept : fState(seed) {}
    std::uint64_t Next() noexcept {
        std::uint64_t z = fState += 0x9E3779B97F4A7C15u;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    void Fill(std::span<std::uint8_t> bytes) noexcept;
    // 0 to bound - 1.
    std::size_t Below(std::size_t bound) noexcept {
        return static_cast<std::size_t>(Next() % bound);
    }

private:
    std::uint64_t fState;
};

enum class TTargetKind : std::uint8_t { tkAesNi, tkAesBitsliced, tkAesTable, tkDecrypt, tkRawRsa };
inline constexpr std::size_t kTargetCount = 5;

// dudect's two classes (fixed and random input) or Marvin's tuples of cipher-text classes.
enum class TMethod : std::uint8_t { mDudect, mMarvin };

// "aes-ni", "aes-bitsliced", "aes-table", "decrypt", "raw-rsa"; and back.
const char* TargetName(TTargetKind kind) noexcept;
std::optional<TTargetKind> TargetFromName(std::string_view name) noexcept;
// One sentence for people.
const char* TargetDescription(TTargetKind kind) noexcept;
TMethod MethodOf(TTargetKind kind) noexcept;
const char* MethodName(TMethod method) noexcept; // "dudect", "marvin"
// The calls one dudect measurement times, one after the other on inputs of one class, so that
// the clock's two readings and the draws of the class (about 70 ns in all) are small beside them:
// 128 for AES-NI (7 ns a block), 8 for the table-driven form (70 ns), 1 for the bitsliced form
// and the decryptions, which take far longer.
std::size_t CallsPerMeasurement(TTargetKind kind) noexcept;
// False for aes-ni on a processor without AES instructions.
bool TargetAvailable(TTargetKind kind) noexcept;

class ITimingTarget {
public:
    virtual ~ITimingTarget() = default;
    virtual TTargetKind Kind() const noexcept = 0;
    // The bytes of one measurement's input.
    virtual std::size_t InputSize() const noexcept = 0;
    // The classes, named as tlsfuzzer's analysis shows them; class 0 is the one the others are
    // compared with.
    virtual const std::vector<std::string>& ClassNames() const noexcept = 0;
    // Writes the inputs of one or more calls of the class, InputSize() bytes each, one after the
    // other (a measurement's calls are prepared at once); run before the clock starts.
    virtual void Prepare(std::size_t cls, std::span<std::uint8_t> inputs, TRandom& random) = 0;
    // The timed operation on a prepared input (which it may change).
    virtual void Run(std::uint8_t* input) noexcept = 0;
};

// Makes the target, its keys drawn from seed (the decryption targets make a 1024-bit key pair
// through the program's calls and build their cipher texts with its public key). Raises
// std::runtime_error when the target is not available or its key cannot be made.
std::unique_ptr<ITimingTarget> MakeTarget(TTargetKind kind, std::uint64_t seed);

// The PKCS#1 v1.5 blocks of the decryption classes for a block of k bytes, in RFC 8017's order:
// conforming with a 32-byte message, wrong first byte, wrong block type, no separator, fewer than
// 8 padding bytes, the longest message and a message of length 0.
std::vector<std::vector<std::uint8_t>> DecryptionClassBlocks(std::size_t k, TRandom& random);

} // namespace timing
