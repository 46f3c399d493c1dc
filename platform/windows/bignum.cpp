// The big numbers on Windows, over libgcrypt's multi-precision integers (Debian's MinGW build of
// it). A TBigNum's opaque pointer is the gcry_mpi_t itself.
#include "platform/bignum.h"

#include "platform/bytes.h"

#include <gcrypt.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace platform {
namespace {

// Only a cast: no ownership changes hands, and a null pointer stays null.
gcry_mpi_t M(bignum_st* value) noexcept {
    return reinterpret_cast<gcry_mpi_t>(value);
}

// libgcrypt must be told once that nobody else set it up (no secure memory is used).
void Initialize() {
    // A function-local static is initialized exactly once, even when several threads arrive
    // together, and later calls only check that it is done.
    static const bool ready = [] {
        // Another user of libgcrypt in the same process may have finished the set-up already, and
        // it must not be repeated.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            // This call also initializes the library's internals and has to precede the others.
            // Secure memory is then switched off before the set-up is declared finished.
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return true;
    }();
    (void)ready;
}

bignum_st* Fresh() {
    // Comes before the first allocation, so that a TBigNum can be made at any time, even as a
    // global object.
    Initialize();
    gcry_mpi_t value = gcry_mpi_new(0);
    if (value == nullptr)
        throw std::bad_alloc();
    return reinterpret_cast<bignum_st*>(value);
}

// The value's bytes, most significant first, without leading zeros (none for zero).
std::vector<std::uint8_t> Minimal(gcry_mpi_t value) {
    std::size_t length = 0;
    // The first print has no buffer and only measures; the second writes into a vector of that
    // size.
    if (gcry_mpi_print(GCRYMPI_FMT_USG, nullptr, 0, &length, value) != 0)
        throw std::bad_alloc();
    std::vector<std::uint8_t> out(length);
    if (length > 0 && gcry_mpi_print(GCRYMPI_FMT_USG, out.data(), out.size(), &length, value) != 0)
        throw std::bad_alloc();
    out.resize(length);
    // A zero may still print one zero byte.
    out.erase(out.begin(), std::find_if(out.begin(), out.end(), [](std::uint8_t v) { return v; }));
    return out;
}

} // namespace

TBigNum::TBigNum() : fValue(Fresh()) {}

TBigNum::TBigNum(std::uint64_t value) : TBigNum() {
    // gcry_mpi_set_ui takes an unsigned long, which is 32 bits on Windows.
    gcry_mpi_set_ui(M(fValue), static_cast<unsigned long>(value >> 32));
    // For 0x100000005 the upper half is 1. Shifted by 32 it becomes 0x100000000, and adding the
    // lower half, 5, completes the value.
    gcry_mpi_lshift(M(fValue), M(fValue), 32);
    gcry_mpi_add_ui(M(fValue), M(fValue), static_cast<unsigned long>(value & 0xFFFFFFFFu));
}

// fValue may be null in a moved-from number, and gcry_mpi_release ignores null.
TBigNum::~TBigNum() {
    // libgcrypt wipes a number's limbs when it frees them: the lab's plain texts are cleared.
    gcry_mpi_release(M(fValue));
}

// Starts from a number of its own and copies the value into it, so the two never share an integer.
TBigNum::TBigNum(const TBigNum& other) : TBigNum() {
    gcry_mpi_set(M(fValue), M(other.fValue));
}

TBigNum& TBigNum::operator=(const TBigNum& other) {
    if (this != &other)
        gcry_mpi_set(M(fValue), M(other.fValue));
    return *this;
}

TBigNum::TBigNum(TBigNum&& other) noexcept : fValue(other.fValue) {
    // A moved-from value is zero, or null if even that failed.
    other.fValue = reinterpret_cast<bignum_st*>(gcry_mpi_new(0));
}

// Swapping needs no allocation and so cannot fail. The old value lives on in other until that is
// destroyed or assigned.
TBigNum& TBigNum::operator=(TBigNum&& other) noexcept {
    std::swap(fValue, other.fValue);
    return *this;
}

TBigNum TBigNum::FromBigEndian(std::span<const std::uint8_t> bytes) {
    // gcry_mpi_scan allocates the integer itself, without passing through Fresh, so the library
    // must be made ready here.
    Initialize();
    if (bytes.empty())
        return TBigNum();
    gcry_mpi_t value = nullptr;
    if (gcry_mpi_scan(&value, GCRYMPI_FMT_USG, bytes.data(), bytes.size(), nullptr) != 0)
        throw std::bad_alloc();
    return TBigNum(reinterpret_cast<bignum_st*>(value));
}

TBigNum TBigNum::FromLittleEndian(std::span<const std::uint8_t> bytes) {
    // The bytes 01 02 are reversed to 02 01 and read as 0x0201.
    const std::vector<std::uint8_t> reversed(bytes.rbegin(), bytes.rend());
    return FromBigEndian(reversed);
}

std::vector<std::uint8_t> TBigNum::ToBigEndian(std::size_t length) const {
    const std::vector<std::uint8_t> value = Minimal(M(fValue));
    // A value that does not fit is refused and never cut short. One that fits is padded with zeros
    // in front: 0x0102 in 4 bytes is 00 00 01 02.
    if (value.size() > length)
        throw std::length_error("value longer than its field");
    std::vector<std::uint8_t> out(length - value.size());
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

std::vector<std::uint8_t> TBigNum::ToLittleEndian(std::size_t length) const {
    std::vector<std::uint8_t> out = ToBigEndian(length);
    std::reverse(out.begin(), out.end());
    return out;
}

std::string TBigNum::Hex() const {
    const std::string text = HexUpper(Minimal(M(fValue)));
    // Two digits a byte can leave one leading zero, so 0A becomes "A". Zero has no bytes and hence
    // no digits, and gives "0".
    const std::size_t first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

std::size_t TBigNum::BitLength() const noexcept {
    return gcry_mpi_get_nbits(M(fValue));
}

bool TBigNum::IsZero() const noexcept {
    return gcry_mpi_cmp_ui(M(fValue), 0) == 0;
}

std::uint64_t TBigNum::Low64() const noexcept {
    // Larger values saturate, so the maximum can mean either exactly 2^64 - 1 or something bigger.
    // The limit also guarantees that the 8-byte buffer below is enough.
    if (BitLength() > 64)
        return std::numeric_limits<std::uint64_t>::max();
    std::uint8_t bytes[8] = {};
    std::size_t length = 0;
    gcry_mpi_print(GCRYMPI_FMT_USG, bytes, sizeof bytes, &length, M(fValue));
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i)
        value = value << 8 | bytes[i];
    return value;
}

double TBigNum::Log2() const noexcept {
    const std::size_t bits = BitLength();
    // Zero and one both give 0.0, which keeps zero from yielding minus infinity.
    if (bits <= 1)
        return 0.0;
    // The top 53 bits carry all a double can hold.
    const std::size_t drop = bits > 53 ? bits - 53 : 0;
    gcry_mpi_t top = gcry_mpi_new(0);
    if (top == nullptr)
        return static_cast<double>(bits - 1);
    // For 2^100 there are 101 bits, so 48 are dropped and 2^52 remains. Its logarithm, 52, plus
    // the 48 dropped gives 100.
    gcry_mpi_rshift(top, M(fValue), static_cast<unsigned int>(drop));
    std::uint8_t bytes[8] = {};
    std::size_t length = 0;
    gcry_mpi_print(GCRYMPI_FMT_USG, bytes, sizeof bytes, &length, top);
    gcry_mpi_release(top);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i)
        value = value << 8 | bytes[i];
    return std::log2(static_cast<double>(value)) + static_cast<double>(drop);
}

TBigNum operator+(const TBigNum& a, const TBigNum& b) {
    TBigNum r;
    gcry_mpi_add(M(r.fValue), M(a.fValue), M(b.fValue));
    return r;
}

TBigNum operator-(const TBigNum& a, const TBigNum& b) {
    // Checked first because the values are written out as unsigned, where a negative result would
    // lose its sign.
    if (gcry_mpi_cmp(M(a.fValue), M(b.fValue)) < 0)
        throw std::domain_error("difference below zero");
    TBigNum r;
    gcry_mpi_sub(M(r.fValue), M(a.fValue), M(b.fValue));
    return r;
}

TBigNum operator*(const TBigNum& a, const TBigNum& b) {
    TBigNum r;
    gcry_mpi_mul(M(r.fValue), M(a.fValue), M(b.fValue));
    return r;
}

TBigNum operator%(const TBigNum& a, const TBigNum& m) {
    if (m.IsZero())
        throw std::domain_error("division by zero");
    TBigNum r;
    gcry_mpi_mod(M(r.fValue), M(a.fValue), M(m.fValue));
    return r;
}

TBigNum TBigNum::Shifted(unsigned bits) const {
    TBigNum r;
    gcry_mpi_lshift(M(r.fValue), M(fValue), bits);
    return r;
}

TBigNum TBigNum::DivFloor(const TBigNum& a, const TBigNum& b) {
    if (b.IsZero())
        throw std::domain_error("division by zero");
    TBigNum q;
    // The rounding mode -1 rounds down, and the null pointer says that the remainder is not
    // wanted: 7 / 2 gives 3.
    gcry_mpi_div(M(q.fValue), nullptr, M(a.fValue), M(b.fValue), -1);
    return q;
}

TBigNum TBigNum::DivCeil(const TBigNum& a, const TBigNum& b) {
    if (b.IsZero())
        throw std::domain_error("division by zero");
    TBigNum q;
    TBigNum r;
    gcry_mpi_div(M(q.fValue), M(r.fValue), M(a.fValue), M(b.fValue), -1);
    // Any remainder means the quotient was rounded down: 7 / 2 gives 3 remainder 1 and so 4, while
    // 8 / 2 stays 4.
    if (!r.IsZero())
        gcry_mpi_add_ui(M(q.fValue), M(q.fValue), 1);
    return q;
}

TBigNum TBigNum::ModMul(const TBigNum& a, const TBigNum& b, const TBigNum& m) {
    if (m.IsZero())
        throw std::domain_error("division by zero");
    TBigNum r;
    gcry_mpi_mulm(M(r.fValue), M(a.fValue), M(b.fValue), M(m.fValue));
    return r;
}

TBigNum TBigNum::ModExp(const TBigNum& base, const TBigNum& exponent, const TBigNum& m) {
    if (m.IsZero())
        throw std::domain_error("division by zero");
    TBigNum r;
    // Modulo 1 everything is zero, even a power with exponent 0, and r already is zero.
    if (gcry_mpi_cmp_ui(M(m.fValue), 1) == 0)
        return r;
    gcry_mpi_powm(M(r.fValue), M(base.fValue), M(exponent.fValue), M(m.fValue));
    return r;
}

TBigNum TBigNum::ModInverse(const TBigNum& a, const TBigNum& m) {
    if (m.IsZero())
        throw std::domain_error("division by zero");
    TBigNum r;
    // A zero return means a and m share a factor, as 2 and 4 do. For 3 modulo 7 the result is 5.
    if (gcry_mpi_invm(M(r.fValue), M(a.fValue), M(m.fValue)) == 0)
        throw std::domain_error("no inverse");
    return r;
}

TBigNum TBigNum::Gcd(const TBigNum& a, const TBigNum& b) {
    TBigNum r;
    // The function also returns whether the divisor is 1; that is ignored, as callers get the
    // divisor itself.
    gcry_mpi_gcd(M(r.fValue), M(a.fValue), M(b.fValue));
    return r;
}

int Compare(const TBigNum& a, const TBigNum& b) noexcept {
    // Only the sign of the library's result counts, so it is reduced to -1, 0 or 1.
    const int order = gcry_mpi_cmp(M(a.fValue), M(b.fValue));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

} // namespace platform
