#include "entropy/EntropyWell.h"

#include "platform/bytes.h"
#include "platform/observer.h"
#include "platform/rtl.h"
#include "platform/sampling.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace {

// ---------------------------------------------------------------------------------------------
// The platform calls the collectors make.

std::int64_t CounterFrequency() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

std::int64_t CounterNow() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

void PauseTenMilliseconds() {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, 0);
}

// The last part of a wait that the mouse collector polls rather than sleeps: enough to cover a
// sleep's overshoot on a machine that is not overloaded.
constexpr std::int64_t kPollStretchMicroseconds = 200;

// The run-time's randomize step: the counter's low 32 bits, or the milliseconds since start-up
// where there is no counter.
std::uint32_t RandomizeSeed() {
    LARGE_INTEGER counter{};
    if (QueryPerformanceCounter(&counter))
        return static_cast<std::uint32_t>(counter.QuadPart);
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// ---------------------------------------------------------------------------------------------
// Words to bytes and back: word 0 first, each least significant byte first.

template <std::size_t N>
void WordsToBytes(const std::array<std::uint32_t, N>& words, std::span<std::uint8_t, 4 * N> bytes) {
    for (std::size_t i = 0; i < N; ++i)
        platform::Store32LE(bytes.data() + 4 * i, words[i]);
}

template <std::size_t N>
void BytesToWords(std::span<const std::uint8_t, 4 * N> bytes, std::array<std::uint32_t, N>& words) {
    for (std::size_t i = 0; i < N; ++i)
        words[i] = platform::Load32LE(bytes.data() + 4 * i);
}

// The temporaries below hold pool keys, samples or their digests: each is wiped when done.
void HashWords(const THavalContext& context, TEntropyWords& out) {
    std::array<std::uint8_t, 32> digest;
    HavalFinal(context, digest);
    BytesToWords<8>(digest, out);
    platform::SecureWipeObject(digest);
}

void AbsorbWords(THavalContext& context, const TEntropyWords& words) {
    std::array<std::uint8_t, 32> bytes;
    WordsToBytes<8>(words, bytes);
    HavalUpdate(context, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    platform::SecureWipeObject(bytes);
}

} // namespace

// ---------------------------------------------------------------------------------------------

void StirWords(TEntropyWords& value) {
    std::array<std::uint32_t, 16> buffer;
    TShuffledRandom generator;
    for (std::size_t i = 0; i < 8; ++i) {
        ShuffledRandomSeed(generator, value[i]);
        buffer[i] = ShuffledRandomNext(generator);
        buffer[i + 8] = ShuffledRandomNext(generator);
    }
    std::array<std::uint8_t, 64> bytes;
    WordsToBytes<16>(buffer, bytes);
    THavalContext hash;
    HavalInit(hash);
    HavalUpdate(hash, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    HashWords(hash, value);
    platform::SecureWipeObject(buffer);
    platform::SecureWipeObject(generator);
    platform::SecureWipeObject(bytes);
    platform::SecureWipeObject(hash);
}

// ---------------------------------------------------------------------------------------------

TEntropyPool::TEntropyPool() {
    HavalInit(fFastHash);
    HavalInit(fSlowHash);
}

TEntropyPool::~TEntropyPool() {
    platform::SecureWipeObject(fPoolKey);
    platform::SecureWipeObject(fSamples);
    platform::SecureWipeObject(fFastHash);
    platform::SecureWipeObject(fSlowHash);
}

void TEntropyPool::AddSample(std::uint32_t sample) {
    fSamples[fSampleCount] = sample;
    ++fSampleCount;
    if (fSampleCount == 8)
        AbsorbSamples();
}

void TEntropyPool::Stir() {
    StirWords(fPoolKey);
}

void TEntropyPool::AbsorbSamples() {
    AbsorbWords(fFastHash, fSamples);
    if (fAbsorbCount >= 8) {
        Reseed();
    } else {
        // The running digest covers every batch since the last reseed, not only this one.
        TEntropyWords digest;
        HashWords(fFastHash, digest);
        for (std::size_t i = 0; i < 8; ++i)
            fPoolKey[i] ^= digest[i];
        platform::SecureWipeObject(digest);
        ++fAbsorbCount;
    }
    fSamples.fill(0);
    if (fKeysAvailable < 8)
        ++fKeysAvailable;
    fSampleCount = 0;
    ++fBatchesAbsorbed;
}

void TEntropyPool::KeyDrawn() {
    if (fKeysAvailable > 0)
        --fKeysAvailable;
}

void TEntropyPool::Reseed() {
    HashWords(fFastHash, fPoolKey);
    AbsorbWords(fSlowHash, fPoolKey);
    HashWords(fSlowHash, fPoolKey);
    Stir();
    HavalInit(fFastHash);
    fAbsorbCount = 0;
}

// ---------------------------------------------------------------------------------------------

TThreadHandle TMouseCollector::Spawn(TEntropySampleEvent onSample,
                                     std::shared_ptr<TMouseCollectorStatus> status) {
    auto* collector = new TMouseCollector(std::move(onSample), std::move(status));
    TThreadHandle handle = collector->Handle();
    try {
        collector->Start();
    } catch (...) {
        delete collector;
        throw;
    }
    return handle;
}

TMouseCollector::TMouseCollector(TEntropySampleEvent onSample,
                                 std::shared_ptr<TMouseCollectorStatus> status)
    : fOnSample(std::move(onSample)),
      fStatus(status ? std::move(status) : std::make_shared<TMouseCollectorStatus>()) {
    ShuffledRandomSeed(fRandom, RandomizeSeed());
    SetFreeOnTerminate(true);
}

void TMouseCollector::Execute() {
    platform::SetCallThreadKind(platform::TCallThread::Mouse);
    try {
        BeginSampling();
        do {
            SamplePass();
        } while (!Terminated());
    } catch (...) {
        // A failed cursor read has said why already; anything else is reported as such.
        auto expected = TMouseThreadState::mtsSampling;
        fStatus->State.compare_exchange_strong(expected, TMouseThreadState::mtsFailed);
        throw;
    }
    fStatus->State.store(TMouseThreadState::mtsStopped);
}

// The platform's mouse object raises the operating-system error when the position cannot be
// read; the status keeps the code and the platform's reason before the body ends.
POINT TMouseCollector::CursorPosition() {
    POINT point{};
    if (!GetCursorPos(&point)) {
        const DWORD code = GetLastError();
        TMouseThreadState state = TMouseThreadState::mtsCursorUnreadable;
        switch (LastCursorFailure()) {
        case TCursorFailure::cfNoDisplay:
            state = TMouseThreadState::mtsNoDisplay;
            break;
        case TCursorFailure::cfNoAnswer:
            state = TMouseThreadState::mtsNoAnswer;
            break;
        case TCursorFailure::cfNone:
        case TCursorFailure::cfFailed:
            break;
        }
        fStatus->Error.store(code);
        fStatus->State.store(state);
        throw Exception("The cursor position cannot be read (system error " + std::to_string(code) +
                        ")");
    }
    return point;
}

void TMouseCollector::BeginSampling() {
    fBitCount = 0;
    fFrequency = CounterFrequency();
    fPauseDue = true;
}

void TMouseCollector::SamplePass() {
    if (fPauseDue) {
        PauseTenMilliseconds();
        fPauseDue = false;
    }
    fNow = CounterNow();
    // Until more than fInterval ticks have passed since the last attempt the passes only poll.
    // The difference is taken modulo 2^64 so that a counter far from fLastTick cannot overflow.
    const auto elapsed = static_cast<std::int64_t>(static_cast<std::uint64_t>(fNow) -
                                                   static_cast<std::uint64_t>(fLastTick));
    if (elapsed <= fInterval) {
        WaitTowardsDue(fInterval - elapsed + 1);
        return;
    }
    // Each coordinate is read afresh, as the cursor may move between the reads; a nibble needs
    // both to differ from the last accepted position. A check that yields nothing is counted as
    // still or as moved along one axis; the first read's Y tells which when X has not moved.
    fStatus->Attempts.fetch_add(1, std::memory_order_relaxed);
    const POINT first = CursorPosition();
    if (first.x == fLastX) {
        (first.y == fLastY ? fStatus->Still : fStatus->OneAxis)
            .fetch_add(1, std::memory_order_relaxed);
    } else if (CursorPosition().y == fLastY) {
        fStatus->OneAxis.fetch_add(1, std::memory_order_relaxed);
    } else {
        fLastX = CursorPosition().x;
        fLastY = CursorPosition().y;
        const std::uint32_t nibble = (static_cast<std::uint32_t>(fLastX) & 15) ^
                                     (static_cast<std::uint32_t>(fLastY) & 15) ^
                                     (static_cast<std::uint32_t>(fNow) & 15);
        fSampleBits += nibble << fBitCount;
        fBitCount += 4;
        if (fBitCount == 32) {
            ShuffledRandomSeed(fRandom, fSampleBits);
            Synchronize([this] { DeliverSample(); });
            fSampleBits = 0;
            fBitCount = 0;
        }
        fStatus->Nibbles.store(static_cast<std::uint8_t>(fBitCount / 4), std::memory_order_relaxed);
        const std::uint32_t r = ShuffledRandomNext(fRandom);
        fInterval = (10 + static_cast<std::int64_t>(r % 10) / 2) * fFrequency / 1000;
    }
    fLastTick = CounterNow();
    fPauseDue = true;
}

// Sleeps through all but the last stretch of a wait of ticksLeft counter ticks; the passes then
// poll the counter for that stretch, so the check still comes at the first reading past the
// interval while the thread spends the wait asleep. A wait longer than the interval (a counter
// that went back) is taken as the interval.
void TMouseCollector::WaitTowardsDue(std::int64_t ticksLeft) {
    if (fFrequency <= 0)
        return;
    const std::int64_t ticks = std::min(ticksLeft, fInterval);
    const std::int64_t microseconds = ticks * 1'000'000 / fFrequency;
    if (microseconds > kPollStretchMicroseconds)
        SleepMicroseconds(static_cast<DWORD>(microseconds - kPollStretchMicroseconds));
}

void TMouseCollector::DeliverSample() {
    if (fOnSample)
        fOnSample(fSampleBits);
}

// ---------------------------------------------------------------------------------------------

void TLatencyCollector::Sample(void* /*sender*/, char& /*key*/) {
    fCounter = CounterNow();
    fSampleBits += (static_cast<std::uint32_t>(fCounter) & 15) << fBitCount;
    fBitCount += 4;
    if (fBitCount == 32) {
        // Cleared before the delivery, so that a receiver that raises cannot leave a full word
        // behind for the next press to overflow.
        const std::uint32_t word = fSampleBits;
        fSampleBits = 0;
        fBitCount = 0;
        if (fOnSample)
            fOnSample(word);
    }
}

// ---------------------------------------------------------------------------------------------

TKeyGenerator::TKeyGenerator() : fMouseStatus(std::make_shared<TMouseCollectorStatus>()) {
    fMouseCollector = TMouseCollector::Spawn(
        [this](std::uint32_t word) {
            ++fMouseWords;
            Deliver(TSampleSource::ssMouse, word);
        },
        fMouseStatus);
    fLatencyCollector.SetOnSample([this](std::uint32_t word) {
        ++fKeyboardWords;
        Deliver(TSampleSource::ssKeyboard, word);
    });
    OnKeyPress = [this](void* sender, char& key) { fLatencyCollector.Sample(sender, key); };
}

TKeyGenerator::~TKeyGenerator() {
    // The collector may be blocked in a hand-over into the pool; waiting runs it, and the
    // collector then sees the stop request at the end of that pass. Once it has ended nothing
    // can reach the pool any more. A collector that already ended is simply found finished.
    fMouseCollector.Terminate();
    try {
        fMouseCollector.WaitFor();
    } catch (...) {
        // Only a collector waiting for itself could refuse, and it never destroys its owner.
    }
}

void TKeyGenerator::Deliver(TSampleSource source, std::uint32_t word) {
    if (fOnSamples) {
        std::array<std::uint8_t, kNibblesPerWord> samples;
        for (std::size_t k = 0; k < samples.size(); ++k)
            samples[k] = static_cast<std::uint8_t>((word >> (kBitsPerNibble * k)) & 15);
        fOnSamples(source, samples);
    }
    fPool.AddSample(word);
}

TEntropySnapshot TKeyGenerator::Snapshot() const {
    TEntropySnapshot snapshot;
    snapshot.MouseNibbles = fMouseStatus->Nibbles.load(std::memory_order_relaxed);
    snapshot.KeyNibbles = fLatencyCollector.Nibbles();
    snapshot.BatchWords = fPool.SampleCount();
    snapshot.BatchesAbsorbed = fPool.BatchesAbsorbed();
    // Batches 1 to 8 after a reseed are XOR-ed in, the ninth reseeds.
    snapshot.BatchesUntilReseed = static_cast<std::uint8_t>(9 - fPool.AbsorbCount());
    snapshot.KeysReady = fPool.KeysAvailable();
    snapshot.MouseWords = fMouseWords;
    snapshot.KeyboardWords = fKeyboardWords;
    snapshot.MouseAttempts = fMouseStatus->Attempts.load(std::memory_order_relaxed);
    snapshot.MouseStill = fMouseStatus->Still.load(std::memory_order_relaxed);
    snapshot.MouseOneAxis = fMouseStatus->OneAxis.load(std::memory_order_relaxed);
    // The error is stored before the state, so a state that says why also has its code.
    snapshot.MouseState = fMouseStatus->State.load();
    snapshot.MouseError = fMouseStatus->Error.load();
    return snapshot;
}

bool TKeyGenerator::GenerateKey(std::span<std::uint8_t, 32> key) {
    if (fPool.KeysAvailable() == 0)
        return false;
    TEntropyWords work = fPool.PoolKey();
    fPool.Stir();
    std::array<std::uint8_t, 32> poolKey;
    WordsToBytes<8>(fPool.PoolKey(), poolKey);
    TAesContext aes;
    AesSetKey256(aes, poolKey);
    std::array<std::uint8_t, 32> bytes;
    for (int pass = 0; pass < 64; ++pass) {
        WordsToBytes<8>(work, bytes);
        AesEncryptBlock(aes, std::span<std::uint8_t, 32>(bytes).first<16>());
        AesEncryptBlock(aes, std::span<std::uint8_t, 32>(bytes).last<16>());
        BytesToWords<8>(bytes, work);
        StirWords(work);
    }
    WordsToBytes<8>(work, key);
    platform::SecureWipeObject(work);
    platform::SecureWipeObject(poolKey);
    platform::SecureWipeObject(aes);
    platform::SecureWipeObject(bytes);
    fPool.KeyDrawn();
    return true;
}
