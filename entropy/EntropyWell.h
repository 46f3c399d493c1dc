// The entropy library's front: the pool that condenses 32-bit sample words into a 256-bit key,
// the mouse and keystroke collectors that turn timing noise into those words, and the key
// generator that owns them all and draws 256-bit keys from the pool.
#pragma once

#include "entropy/EWCrypt.h"
#include "platform/thread.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

// Where a collector delivers each finished word. Empty until its owner binds it.
using TEntropySampleEvent = std::function<void(std::uint32_t sample)>;

// A key press as the window reports it: the sending control and the typed character, which a
// handler may change before the control sees it.
using TKeyPressEvent = std::function<void(void* sender, char& key)>;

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

    // Read-only views of the state, for the key generator and for checks.
    const TEntropyWords& PoolKey() const { return fPoolKey; }
    const TEntropyWords& Samples() const { return fSamples; }
    std::uint8_t AbsorbCount() const { return fAbsorbCount; }
    std::uint8_t SampleCount() const { return fSampleCount; }
    std::uint8_t KeysAvailable() const { return fKeysAvailable; }

private:
    friend class TKeyGenerator; // draws keys: it alone lowers fKeysAvailable

    void AbsorbSamples();
    void Reseed();

    TEntropyWords fPoolKey{};
    TEntropyWords fSamples{};
    THavalContext fFastHash;
    THavalContext fSlowHash;
    std::uint8_t fAbsorbCount = 0;
    std::uint8_t fSampleCount = 0;
    std::uint8_t fKeysAvailable = 0;
};

// The mouse collector: a worker that checks the cursor at random intervals of 10 to 14 ms and
// takes 4 bits from each position that moved along both axes, mixed with the performance
// counter; eight such nibbles make a word, handed to the main thread synchronously.
//
// It frees itself when its body ends: when stopped, or when a cursor read fails (the error is
// kept by the thread, mouse sampling then stops for the run). Its owner therefore keeps only the
// handle that Spawn returns, and before freeing whatever onSample delivers into it stops the
// collector and waits for it (TThreadHandle::Terminate, WaitFor), which runs pending hand-overs
// meanwhile.
class TMouseCollector : public TThread {
public:
    // Creates a collector delivering to onSample and starts it.
    static TThreadHandle Spawn(TEntropySampleEvent onSample);

    // Builds the collector suspended, its generator seeded from the performance counter (the
    // tick count where there is none). The callback is bound before the worker can run, as a
    // self-freeing object may be gone by the time its creator could bind it. Start() runs it.
    explicit TMouseCollector(TEntropySampleEvent onSample);

    // The body's two steps, public so that a test can run passes on its own thread, where the
    // hand-over runs the delivery directly: BeginSampling once, then SamplePass until stopped.
    void BeginSampling();
    void SamplePass();

    std::int32_t LastX() const { return fLastX; }
    std::int32_t LastY() const { return fLastY; }
    std::uint32_t SampleBits() const { return fSampleBits; }
    std::int32_t BitCount() const { return fBitCount; }
    std::int64_t Interval() const { return fInterval; }
    std::int64_t LastTick() const { return fLastTick; }
    const TShuffledRandom& Random() const { return fRandom; }

protected:
    void Execute() override;

private:
    void DeliverSample();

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

private:
    std::uint32_t fSampleBits = 0;
    std::int32_t fBitCount = 0;
    std::int64_t fCounter = 0;
    TEntropySampleEvent fOnSample;
};

// The library's front object: owns the pool and the keystroke collector, runs the mouse
// collector, and draws 256-bit keys. Everything but the mouse worker runs on the main thread.
class TKeyGenerator {
public:
    TKeyGenerator();
    // Stops the mouse collector and waits for it (running its pending hand-overs) before the
    // pool goes, so no word is delivered into a freed pool. The wait lasts at most the pass in
    // progress: the rest of a 10 ms pause and one cursor read. Run on the main thread.
    ~TKeyGenerator();

    TKeyGenerator(const TKeyGenerator&) = delete;
    TKeyGenerator& operator=(const TKeyGenerator&) = delete;

    // Draws a key: 64 passes of AES-256 encryption under the freshly stirred pool key, each
    // followed by the stir transformation, over a copy of the pool key taken before the stir.
    // Returns false and leaves key untouched when the pool has no key available.
    bool GenerateKey(std::span<std::uint8_t, 32> key);

    // Bound to the keystroke collector's Sample; the window forwards its memo's key presses.
    TKeyPressEvent OnKeyPress;

    // Read-only view of the pool, for the window's diagnostics and for checks.
    const TEntropyPool& Pool() const { return fPool; }

    // The mouse collector, which may already have ended.
    const TThreadHandle& MouseCollector() const { return fMouseCollector; }

private:
    TEntropyPool fPool;
    TThreadHandle fMouseCollector;
    TLatencyCollector fLatencyCollector;
};
