// The entropy library's front: the pool that condenses 32-bit sample words into a 256-bit key,
// the mouse and keystroke collectors that turn timing noise into those words, and the key
// generator that owns them all, draws 256-bit keys from the pool and hands each word's samples to
// whoever keeps them for a measurement.
#pragma once

#include "entropy/EWCrypt.h"
#include "entropy/EntropyBound.h"
#include "platform/thread.h"
#include "platform/win32.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>

// Where a collector delivers each finished word. Empty until its owner binds it.
using TEntropySampleEvent = std::function<void(std::uint32_t sample)>;

// A key press as the window reports it: the sending control and the typed character, which a
// handler may change before the control sees it.
using TKeyPressEvent = std::function<void(void* sender, char& key)>;

// The pool's two sources, in the order a measurement of them lists them.
enum class TSampleSource : std::uint8_t { ssMouse, ssKeyboard };
inline constexpr std::size_t kSampleSourceCount = 2;
constexpr std::size_t SourceIndex(TSampleSource source) {
    return static_cast<std::size_t>(source);
}

// A finished word's samples as it enters the pool: its source and its eight 4-bit samples in the
// order taken (sample k is bits 4k to 4k + 3 of the word).
using TSourceSamplesEvent =
    std::function<void(TSampleSource source, std::span<const std::uint8_t, kNibblesPerWord>)>;

// Eight 32-bit words: the pool key, a batch of samples, a key being drawn.
using TEntropyWords = std::array<std::uint32_t, 8>;

// The stir transformation: each word seeds a fresh shuffled generator whose first two outputs go
// to positions i and i + 8 of a 16-word buffer, and the value becomes the HAVAL-256 digest of
// that buffer. Depends on the value alone.
void StirWords(TEntropyWords& value);

// Condenses sample words, eight to a batch, into the pool key. Every batch is hashed into a fast
// HAVAL-256 context whose running digest is XOR-ed into the key; every ninth batch instead
// reseeds the key through a slow context that is never restarted, and stirs it. Each batch makes
// one more key available, up to eight. Not locked: used on one thread only.
class TEntropyPool {
public:
    TEntropyPool();

    // Takes one sample; the eighth of a batch absorbs the batch.
    void AddSample(std::uint32_t sample);

    // Replaces the pool key by its stir transformation.
    void Stir();

    // The key generator's side: it reads the key and the count of keys, and counts each key it
    // draws (never below zero).
    const TEntropyWords& PoolKey() const { return fPoolKey; }
    std::uint8_t KeysAvailable() const { return fKeysAvailable; }
    void KeyDrawn();

    // The counts behind the key generator's snapshot: samples in the batch being filled (0 to 7),
    // batches XOR-ed in since the last reseed (0 to 8) and batches absorbed since creation.
    std::uint8_t SampleCount() const { return fSampleCount; }
    std::uint8_t AbsorbCount() const { return fAbsorbCount; }
    std::uint64_t BatchesAbsorbed() const { return fBatchesAbsorbed; }

    // The key is a secret: wiped when the pool goes.
    ~TEntropyPool();
    TEntropyPool(const TEntropyPool&) = delete;
    TEntropyPool& operator=(const TEntropyPool&) = delete;

private:
    void AbsorbSamples();
    void Reseed();

    TEntropyWords fPoolKey{};
    TEntropyWords fSamples{};
    THavalContext fFastHash;
    THavalContext fSlowHash;
    std::uint8_t fAbsorbCount = 0;
    std::uint8_t fSampleCount = 0;
    std::uint8_t fKeysAvailable = 0;
    std::uint64_t fBatchesAbsorbed = 0;
};

// Where the mouse collector is: sampling (also before its first attempt), or ended, and why.
enum class TMouseThreadState : std::uint8_t {
    mtsSampling,
    mtsStopped,          // its owner asked it to stop
    mtsNoDisplay,        // no X display could be reached
    mtsNoAnswer,         // the X server did not answer a cursor read in time
    mtsCursorUnreadable, // a cursor read failed otherwise
    mtsFailed            // any other error ended it
};

// What the mouse collector has done, kept apart from the self-freeing collector so that its
// owner can read it at any time, also once the collector is gone. The worker writes it; any thread
// may read it. Each figure is exact; figures read together may be an attempt apart.
struct TMouseCollectorStatus {
    std::atomic<std::uint8_t> Nibbles{0};   // in the word being filled, 0 to 7
    std::atomic<std::uint64_t> Attempts{0}; // cursor checks made
    std::atomic<std::uint64_t> Still{0};    // checks that found the cursor where it was
    std::atomic<std::uint64_t> OneAxis{0};  // checks that found it moved along one axis only
    std::atomic<TMouseThreadState> State{TMouseThreadState::mtsSampling};
    std::atomic<std::uint32_t> Error{0}; // the system error that ended it, 0 if none
};

// The mouse collector: a worker that checks the cursor at random intervals of 10 to 14 ms and
// takes 4 bits from each position that moved along both axes, mixed with the performance
// counter; eight such nibbles make a word, handed to the main thread synchronously. Between
// checks it pauses 10 ms and then, while the interval has not passed, sleeps all but the last
// fraction of a millisecond of it, polling the counter only for that.
//
// It frees itself when its body ends: when stopped, or when a cursor read fails (the error is
// kept by the thread, mouse sampling then stops for the run). Its owner therefore keeps only the
// handle that Spawn returns, and before freeing whatever onSample delivers into it stops the
// collector and waits for it (TThreadHandle::Terminate, WaitFor), which runs pending hand-overs
// meanwhile.
class TMouseCollector : public TThread {
public:
    // Creates a collector delivering to onSample and reporting into status (null: a status of its
    // own, which nobody reads), and starts it.
    static TThreadHandle Spawn(TEntropySampleEvent onSample,
                               std::shared_ptr<TMouseCollectorStatus> status);

    // Builds the collector suspended, its generator seeded from the performance counter (the
    // tick count where there is none). The callback is bound before the worker can run, as a
    // self-freeing object may be gone by the time its creator could bind it. Start() runs it.
    TMouseCollector(TEntropySampleEvent onSample, std::shared_ptr<TMouseCollectorStatus> status);

    // The body's two steps, public so that a test can run passes on its own thread, where the
    // hand-over runs the delivery directly: BeginSampling once, then SamplePass until stopped.
    void BeginSampling();
    void SamplePass();

protected:
    void Execute() override;

private:
    void DeliverSample();
    POINT CursorPosition();
    void WaitTowardsDue(std::int64_t ticksLeft);

    TShuffledRandom fRandom;
    std::int32_t fLastX = 0;
    std::int32_t fLastY = 0;
    std::uint32_t fSampleBits = 0;
    std::int32_t fBitCount = 0;
    std::int64_t fInterval = 0;
    std::int64_t fFrequency = 0;
    std::int64_t fNow = 0;
    std::int64_t fLastTick = 0;
    TEntropySampleEvent fOnSample;
    bool fPauseDue = true;
    std::shared_ptr<TMouseCollectorStatus> fStatus;
};

// The keystroke collector: takes the counter's low 4 bits at every key press it is given; every
// eighth press completes a word, delivered at once on the calling thread.
class TLatencyCollector {
public:
    TLatencyCollector() = default;

    // The key-press handler: neither argument is used and the character is left as it is.
    void Sample(void* sender, char& key);

    // Binds the receiver of finished words; empty until bound.
    void SetOnSample(TEntropySampleEvent onSample) { fOnSample = std::move(onSample); }

    // Nibbles in the word being filled, 0 to 7.
    std::uint8_t Nibbles() const { return static_cast<std::uint8_t>(fBitCount / 4); }

private:
    std::uint32_t fSampleBits = 0;
    std::int32_t fBitCount = 0;
    std::int64_t fCounter = 0;
    TEntropySampleEvent fOnSample;
};

// The true state of the pool and its collectors at one moment, for a diagnostics view. Counts
// only: the pool key and the words in the pool are secrets and are not in it.
struct TEntropySnapshot {
    std::uint8_t MouseNibbles = 0;       // nibbles in the mouse word being filled, 0 to 7
    std::uint8_t KeyNibbles = 0;         // nibbles in the keystroke word being filled, 0 to 7
    std::uint8_t BatchWords = 0;         // words in the pool's current batch, 0 to 7
    std::uint64_t BatchesAbsorbed = 0;   // since the pool was made
    std::uint8_t BatchesUntilReseed = 9; // the batch that many from now reseeds, 1 to 9
    std::uint8_t KeysReady = 0;          // keys that may be drawn, 0 to 8
    std::uint64_t MouseWords = 0;        // words each source delivered into the pool
    std::uint64_t KeyboardWords = 0;
    std::uint64_t MouseAttempts = 0; // cursor checks the mouse collector made
    std::uint64_t MouseStill = 0;    // of them, checks that yielded nothing: no move,
    std::uint64_t MouseOneAxis = 0;  //   or a move along one axis only
    TMouseThreadState MouseState = TMouseThreadState::mtsSampling;
    std::uint32_t MouseError = 0; // the system error that ended the mouse collector
};

// The library's front object: owns the pool and the keystroke collector, runs the mouse
// collector, and draws 256-bit keys. Everything but the mouse worker runs on the main thread.
class TKeyGenerator {
public:
    TKeyGenerator();
    // Stops the mouse collector and waits for it (running its pending hand-overs) before the
    // pool goes, so no word is delivered into a freed pool. The wait lasts at most the pass in
    // progress: the rest of a 10 ms pause or of a sleep towards the interval (under 14 ms), and
    // one cursor read, which gives up after 250 ms. Run on the main thread.
    ~TKeyGenerator();

    TKeyGenerator(const TKeyGenerator&) = delete;
    TKeyGenerator& operator=(const TKeyGenerator&) = delete;

    // Draws a key: 64 passes of AES-256 encryption under the freshly stirred pool key, each
    // followed by the stir transformation, over a copy of the pool key taken before the stir.
    // Returns false and leaves key untouched when the pool has no key available.
    bool GenerateKey(std::span<std::uint8_t, 32> key);

    // Bound to the keystroke collector's Sample; the window forwards its memo's key presses.
    TKeyPressEvent OnKeyPress;

    // The state of the pool and the collectors now. Cheap (a copy of counts, no lock); call it on
    // the main thread, where the pool lives; the mouse worker's figures are read atomically.
    TEntropySnapshot Snapshot() const;

    // From now on every word either collector delivers is also handed, unpacked into its
    // samples, to onSamples, on the main thread, just before it enters the pool (unchanged). Empty:
    // no one is told. Set on the main thread.
    void SetOnSamples(TSourceSamplesEvent onSamples) { fOnSamples = std::move(onSamples); }

private:
    void Deliver(TSampleSource source, std::uint32_t word);

    TSourceSamplesEvent fOnSamples;
    TEntropyPool fPool;
    std::shared_ptr<TMouseCollectorStatus> fMouseStatus;
    TThreadHandle fMouseCollector;
    TLatencyCollector fLatencyCollector;
    std::uint64_t fMouseWords = 0;
    std::uint64_t fKeyboardWords = 0;
};
