// The platform's call observer: one place where a developer tool (the Inspector) or a test can
// watch every CryptoAPI call and registry read the program makes, with its arguments decoded,
// its buffers, result and error. With no observer set, a call pays one relaxed atomic load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Which thread made a call: the user interface's, the mouse collector's, or any other.
enum class TCallThread : std::uint8_t { UserInterface, Mouse, Other };

enum class THandleKind : std::uint8_t { Provider, Hash, Key };
// Made: the call handed the handle out; Used: it worked on it; Destroyed: it released it.
enum class THandleRole : std::uint8_t { Made, Used, Destroyed };

struct THandleUse {
    THandleKind kind = THandleKind::Provider;
    THandleRole role = THandleRole::Used;
    std::uint64_t value = 0; // 32 bits from the stand-in, a pointer's width from the system
    bool operator==(const THandleUse&) const = default;
};

// One argument, its value decoded to the platform's symbolic names where it has them
// ("PROV_RSA_FULL", "CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET", "CALG_SHA", "TRUE"), otherwise
// in hexadecimal ("0x00A10003") for handles and flag words or decimal ("148") for counts.
struct TCallArgument {
    std::string name;
    std::string value;
    bool operator==(const TCallArgument&) const = default;
};

// The bytes a buffer held: at most the first kCallDataHead of them, and how many there were.
inline constexpr std::size_t kCallDataHead = 4096;
struct TCallData {
    std::vector<std::uint8_t> head;
    std::size_t length = 0;
};

struct TCallRecord {
    std::uint64_t sequence = 0;   // 1, 2, ... across the process, in the order calls returned
    std::int64_t startMicros = 0; // since the process started (steady clock)
    std::int64_t durationMicros = 0;
    TCallThread thread = TCallThread::Other;
    std::string command;  // the command running on the calling thread, "" if none
    std::string function; // "CryptEncrypt", "TRegistry.OpenKeyReadOnly", ...
    std::vector<TCallArgument> arguments;
    std::optional<std::uint32_t> lengthIn, lengthOut; // *pdwDataLen before and after the call
    bool succeeded = false;
    std::uint32_t error = 0; // the thread's last error when the call failed
    std::string raised;      // the exception's message when the call raised one, else ""
    std::vector<THandleUse> handles;
    TCallData dataIn, dataOut;
};

class ICallObserver {
public:
    virtual ~ICallObserver() = default;
    // Called on the thread that made the call, after it returned; from any thread, so it must be
    // thread-safe, and quick, since the caller waits for it. It must neither set the observer nor
    // make a reported call itself.
    virtual void OnCall(const TCallRecord& record) noexcept = 0;
    // Cursor reads are too many to record one by one: they are only counted.
    virtual void OnCursorRead(bool succeeded) noexcept { (void)succeeded; }
    // So are the calls of a thread inside a TCallCountScope (the padding-oracle lab makes
    // thousands a second): each reaches the observer here, with its function's name (a string
    // literal), in place of OnCall.
    virtual void OnCountedCall(const char* function, bool succeeded) noexcept {
        (void)function;
        (void)succeeded;
    }
    // A command scope (TCommandScope) of the calling thread ends: the command of this name has
    // returned, its calls all reported before. The same rules as for OnCall.
    virtual void OnCommandEnded(const char* name) noexcept { (void)name; }
};

// One observer at a time; nullptr removes it. Once this returns, the observer it replaced gets
// no further calls and may be destroyed. The observer must outlive its being set.
void SetCallObserver(ICallObserver* observer) noexcept;

// The command a thread is running, for the records' `command` field. The application object
// sets it around each command it dispatches; scopes nest, the inner name standing while it lives.
// The name must outlive the scope (handler names are string literals).
class TCommandScope {
public:
    explicit TCommandScope(const char* name) noexcept;
    ~TCommandScope();
    TCommandScope(const TCommandScope&) = delete;
    TCommandScope& operator=(const TCommandScope&) = delete;

private:
    const char* fOuter;
};

// While it lives, the calling thread's reported calls are only counted (OnCountedCall). The
// padding-oracle lab's worker holds one for its whole run. Scopes nest.
class TCallCountScope {
public:
    TCallCountScope() noexcept;
    ~TCallCountScope();
    TCallCountScope(const TCallCountScope&) = delete;
    TCallCountScope& operator=(const TCallCountScope&) = delete;

private:
    bool fOuter;
};

// Marks the calling thread (the user interface's or the mouse collector's) for the records'
// `thread` field; threads not marked are TCallThread::Other.
void SetCallThreadKind(TCallThread kind) noexcept;

// Microseconds since the process started, on the clock of the records' startMicros.
std::int64_t CallClockMicros() noexcept;

// ---- Test hooks ----------------------------------------------------------------------------
// For tests only: make observed calls fail as the system would, without replacing them. While a
// hook lives, the named function ("CryptGenRandom", "CryptDestroyKey", ...) fails with the given
// last error before doing anything, on any thread, and its record says so. Hooks nest; the
// newest one for a function stands.
namespace test {

class TFailCalls {
public:
    // Fails the next `count` calls of the function, or every call while the hook lives when
    // count is 0.
    TFailCalls(const char* function, std::uint32_t error, unsigned count = 0);
    ~TFailCalls();
    TFailCalls(const TFailCalls&) = delete;
    TFailCalls& operator=(const TFailCalls&) = delete;

    // How many calls the hook has failed so far.
    unsigned Failed() const noexcept;

private:
    std::size_t fId;
};

// The next call of the function fails; later ones run as usual.
class TFailNextCall : public TFailCalls {
public:
    TFailNextCall(const char* function, std::uint32_t error) : TFailCalls(function, error, 1) {}
};

} // namespace test
} // namespace platform
