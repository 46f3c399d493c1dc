// The Generators page's model, the randomness bench: the bytes each of the window's generators
// handed out, taken from what the window showed; the FIPS 140-2 tests and ent's figures over them,
// carried forward a run at a time on a worker; and the draw of a megabyte more from each through
// the window's own calls, a step at a time on the user-interface thread. Qt-free, so that its
// work can be tested without a window; the page words and shows what it holds.
#pragma once

#include "app/InspectedWindow.h"
#include "assess/ByteTests.h"
#include "entropy/EntropyBound.h"
#include "prng/isaac.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum TGenerator { gCryptGenRandom, gIsaac, gKeys };
inline constexpr std::size_t kGenerators = 3;

// The draw: a megabyte from each generator that can give one.
inline constexpr std::size_t kDrawBytes = 1 << 20;

// One generator's bytes and the tests' state over its first `tested` of them.
struct TGeneratorBytes {
    std::vector<std::uint8_t> bytes;
    std::size_t fromWindow = 0; // bytes of the window's record taken
    std::size_t tested = 0;
    TFipsTests fips;
    TEntTests ent;
};

// The tests' state after a run, for the bench to take.
struct TTestState {
    std::array<std::size_t, kGenerators> tested{};
    std::array<TFipsTests, kGenerators> fips;
    std::array<TEntTests, kGenerators> ent;
};

// A run of the tests over the bytes not yet tested, holding copies of all it needs, so that it
// runs on any thread while the bench goes on taking bytes.
struct TTestRun {
    TTestState state; // the tests so far, and the counts they will have reached
    std::array<std::vector<std::uint8_t>, kGenerators> fresh;

    // Feeds the fresh bytes to the tests and wipes them.
    TTestState Run();
};

// What the draw has done so far.
struct TDrawProgress {
    std::size_t random = 0; // bytes drawn from CryptGenRandom
    std::size_t isaac = 0;  // bytes of ISAAC lines
    std::uint32_t keys = 0; // keys taken from the pool
    bool running = false;
    std::string failure; // the error that stopped the draw, as the call raised it
};

class TGeneratorBench {
public:
    TGeneratorBench() = default;
    TGeneratorBench(const TGeneratorBench&) = delete;
    TGeneratorBench& operator=(const TGeneratorBench&) = delete;
    ~TGeneratorBench();

    const TGeneratorBytes& Of(TGenerator generator) const { return fBytes[generator]; }

    // Takes the bytes the window showed since the last look.
    void TakeShown(const TShownOutputs& shown);

    // The tests over the bytes not yet tested; none when every byte is.
    std::optional<TTestRun> UntestedRun() const;
    // A run's state, once it is done: the counts and figures over the bytes it covered.
    void TakeTested(const TTestState& tested);

    // Starts the draw (again), with nothing drawn.
    void StartDraw();
    // One turn of the event loop's share of the draw, through the window's calls: keys first (all
    // the pool has ready, at most kMaxKeysReady), then up to 16 KiB more of each generator. Returns
    // whether the draw is still running; it ends when every generator the window has gave its
    // megabyte, or when a call raised.
    bool DrawStep(const TInspectedWindow& window);
    const TDrawProgress& Draw() const { return fDraw; }

private:
    std::array<TGeneratorBytes, kGenerators> fBytes;
    TDrawProgress fDraw;
    // ISAAC's copy the draw reads from, so that the window's own lines stay as they would have
    // been.
    std::optional<TIsaac> fIsaacCopy;
};
