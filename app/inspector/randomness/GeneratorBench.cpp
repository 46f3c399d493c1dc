#include "app/inspector/randomness/GeneratorBench.h"

#include "cryptoapi/CryptoWrapper.h"
#include "platform/bytes.h"
#include "platform/observer.h"
#include "platform/rtl.h"

namespace {

// A turn of the event loop's share of the draw: short enough that the window never waits for it.
constexpr std::size_t kDrawStep = 16 * 1024;
// GetRandomText encodes each 1024 bytes on their own, so a call of up to 1024 decodes as one text.
constexpr int kRandomTextCall = 1024;

void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& from,
            std::size_t start) {
    to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(start), from.end());
}

} // namespace

TTestState TTestRun::Run() {
    for (std::size_t g = 0; g < kGenerators; ++g) {
        state.fips[g].Add(fresh[g]);
        state.ent[g].Add(fresh[g]);
        platform::SecureWipe(fresh[g].data(), fresh[g].size());
    }
    return state;
}

TGeneratorBench::~TGeneratorBench() {
    for (TGeneratorBytes& generator : fBytes)
        platform::SecureWipe(generator.bytes.data(), generator.bytes.size());
}

void TGeneratorBench::TakeShown(const TShownOutputs& shown) {
    const auto take = [](TGeneratorBytes& generator, const std::vector<std::uint8_t>& from) {
        Append(generator.bytes, from, generator.fromWindow);
        generator.fromWindow = from.size();
    };
    take(fBytes[gCryptGenRandom], shown.cryptGenRandom);
    take(fBytes[gKeys], shown.keys);
    // ISAAC's bytes are one stream from start-up: a draw read ahead of the window, on a copy, so
    // the lines the window shows since are bytes the bench already holds.
    TGeneratorBytes& isaac = fBytes[gIsaac];
    if (shown.isaac.size() > isaac.bytes.size())
        Append(isaac.bytes, shown.isaac, isaac.bytes.size());
    isaac.fromWindow = shown.isaac.size();
}

std::optional<TTestRun> TGeneratorBench::UntestedRun() const {
    bool any = false;
    for (const TGeneratorBytes& generator : fBytes)
        any = any || generator.bytes.size() > generator.tested;
    if (!any)
        return std::nullopt;
    // Copies: the tests' state so far and the bytes they have not seen.
    TTestRun run;
    for (std::size_t g = 0; g < kGenerators; ++g) {
        const TGeneratorBytes& generator = fBytes[g];
        run.state.fips[g] = generator.fips;
        run.state.ent[g] = generator.ent;
        run.state.tested[g] = generator.bytes.size();
        run.fresh[g].assign(generator.bytes.begin() + static_cast<std::ptrdiff_t>(generator.tested),
                            generator.bytes.end());
    }
    return run;
}

void TGeneratorBench::TakeTested(const TTestState& tested) {
    for (std::size_t g = 0; g < kGenerators; ++g) {
        fBytes[g].fips = tested.fips[g];
        fBytes[g].ent = tested.ent[g];
        fBytes[g].tested = tested.tested[g];
    }
}

void TGeneratorBench::StartDraw() {
    fDraw = {};
    fDraw.running = true;
    fIsaacCopy.reset();
}

bool TGeneratorBench::DrawStep(const TInspectedWindow& window) {
    if (window.shown != nullptr)
        TakeShown(*window.shown);
    try {
        // The page's own calls, named so that the Calls page does not show them as the program's.
        const platform::TCommandScope scope("Inspector: Generators page");
        if (fDraw.random == 0 && fDraw.isaac == 0 && window.generateKey &&
            window.keyGenerator != nullptr) {
            std::array<std::uint8_t, 32> key{};
            while (fDraw.keys < kMaxKeysReady && window.generateKey(key)) {
                fBytes[gKeys].bytes.insert(fBytes[gKeys].bytes.end(), key.begin(), key.end());
                ++fDraw.keys;
            }
            platform::SecureWipeObject(key);
        }
        if (window.randomText && fDraw.random < kDrawBytes) {
            for (std::size_t done = 0; done < kDrawStep; done += kRandomTextCall) {
                const std::vector<std::uint8_t> bytes =
                    Base64ToBytes(window.randomText(kRandomTextCall));
                Append(fBytes[gCryptGenRandom].bytes, bytes, 0);
                fDraw.random += bytes.size();
            }
        }
    } catch (const Exception& e) {
        fDraw.failure = e.Message;
    }
    if (window.isaac != nullptr && fDraw.isaac < kDrawBytes) {
        TGeneratorBytes& isaac = fBytes[gIsaac];
        if (!fIsaacCopy) {
            // The window's generator as it stands, moved on past what the bench already holds.
            fIsaacCopy = *window.isaac;
            const std::uint64_t used = window.isaacOutputsUsed ? window.isaacOutputsUsed() : 0;
            for (std::uint64_t at = used; at < isaac.bytes.size() / 4; ++at)
                (void)fIsaacCopy->Next();
        }
        for (std::size_t done = 0; done < kDrawStep; done += 32) {
            const std::array<std::uint8_t, 32> line = IsaacLine(*fIsaacCopy);
            isaac.bytes.insert(isaac.bytes.end(), line.begin(), line.end());
        }
        fDraw.isaac += kDrawStep;
    }
    const bool randomDone = !window.randomText || fDraw.random >= kDrawBytes;
    const bool isaacDone = window.isaac == nullptr || fDraw.isaac >= kDrawBytes;
    if (fDraw.failure.empty() && !(randomDone && isaacDone))
        return true;
    fDraw.running = false;
    fIsaacCopy.reset();
    return false;
}
