// The key generator: drawing keys against a step-by-step model, the count of keys, words from
// both collectors in one batch, and stopping the mouse worker safely.
#include "entropy/EntropyBound.h"
#include "entropy/EntropyWell.h"
#include "platform/bytes.h"
#include "tests/entropy/SamplingFakes.h"

#ifndef _WIN32
#include "tests/support/FakeXServer.h" // the X server is Linux's
#endif
#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using testsupport::CursorMode;
using testsupport::DrainUntil;
using testsupport::SamplingFakes;

using Key = std::array<std::uint8_t, 32>;

Key Bytes(const TEntropyWords& words) {
    Key bytes{};
    for (std::size_t i = 0; i < 8; ++i)
        platform::Store32LE(bytes.data() + 4 * i, words[i]);
    return bytes;
}

TEntropyWords Words(const Key& bytes) {
    TEntropyWords words{};
    for (std::size_t i = 0; i < 8; ++i)
        words[i] = platform::Load32LE(bytes.data() + 4 * i);
    return words;
}

// The draw as described: encrypt both halves under the stirred pool key, stir, 64 times.
Key ModelKey(const TEntropyWords& poolKey) {
    TEntropyWords aesKey = poolKey;
    StirWords(aesKey);
    TAesContext aes;
    AesSetKey256(aes, Bytes(aesKey));
    TEntropyWords work = poolKey;
    for (int pass = 0; pass < 64; ++pass) {
        Key bytes = Bytes(work);
        std::array<std::uint8_t, 16> low;
        std::array<std::uint8_t, 16> high;
        std::copy(bytes.begin(), bytes.begin() + 16, low.begin());
        std::copy(bytes.begin() + 16, bytes.end(), high.begin());
        AesEncryptBlock(aes, low);
        AesEncryptBlock(aes, high);
        std::copy(low.begin(), low.end(), bytes.begin());
        std::copy(high.begin(), high.end(), bytes.begin() + 16);
        work = Words(bytes);
        StirWords(work);
    }
    return Bytes(work);
}

// 64 key presses: 8 words, one batch.
void TypeBatches(TKeyGenerator& generator, int batches) {
    for (int press = 0; press < 64 * batches; ++press) {
        char key = 'x';
        generator.OnKeyPress(nullptr, key);
    }
}

// The pool key after 64 x batches presses that read the counter as first, first + 1, ...: the
// words typed, fed to a pool of its own.
TEntropyWords TypedPoolKey(std::int64_t first, int batches) {
    TEntropyPool pool;
    for (int word = 0; word < 8 * batches; ++word) {
        std::uint32_t bits = 0;
        for (int nibble = 0; nibble < 8; ++nibble)
            bits += (static_cast<std::uint32_t>(first + 8 * word + nibble) & 15) << (4 * nibble);
        pool.AddSample(bits);
    }
    return pool.PoolKey();
}

bool MouseEnded(const TKeyGenerator& generator) {
    return generator.Snapshot().MouseState != TMouseThreadState::mtsSampling;
}

class KeyGenerator : public ::testing::Test {
protected:
    void TearDown() override {
        SetMainThreadWakeup({});
        EXPECT_EQ(RunningThreadCount(), 0);
    }
    // Ends the generator's mouse worker, whose counter reads would otherwise fall between the
    // typed presses and shift the readings they take: its first check fails at once.
    void StopMouse(const TKeyGenerator& generator) {
        fakes->cursorMode = CursorMode::Failing;
        fakes->counterStep = 1'000'000;
        ASSERT_TRUE(DrainUntil([&generator] { return MouseEnded(generator); }));
        fakes->counterStep = 1;
    }

    // A still cursor at (0, 0): the mouse worker runs but takes no nibble.
    SamplingFakes fakes;
};

TEST_F(KeyGenerator, ANewGeneratorHasNoKeyAndLeavesTheBufferAlone) {
    TKeyGenerator generator;
    Key filled;
    filled.fill(0xA5);
    Key key = filled;
    EXPECT_FALSE(generator.GenerateKey(key));
    EXPECT_EQ(key, filled);
    TypeBatches(generator, 1);
    EXPECT_TRUE(generator.GenerateKey(key));
}

class KeyGeneratorBatches : public KeyGenerator, public ::testing::WithParamInterface<int> {};

TEST_P(KeyGeneratorBatches, GiveOneKeyEachUpToEight) {
    const int batches = GetParam();
    TKeyGenerator generator;
    TypeBatches(generator, batches);
    Key key{};
    for (int k = 0; k < std::min(batches, 8); ++k)
        EXPECT_TRUE(generator.GenerateKey(key)) << "key " << k + 1;
    Key untouched;
    untouched.fill(0x3C);
    key = untouched;
    EXPECT_FALSE(generator.GenerateKey(key));
    EXPECT_EQ(key, untouched);
    EXPECT_EQ(generator.Snapshot().KeysReady, 0);
}

INSTANTIATE_TEST_SUITE_P(Batches, KeyGeneratorBatches, ::testing::Values(1, 2, 7, 8, 9, 12));

TEST_F(KeyGenerator, EachDrawStirsThePoolAndFollowsTheModel) {
    TKeyGenerator generator;
    StopMouse(generator);
    fakes->counter = 0x40;
    TypeBatches(generator, 2);
    Key first{};
    Key second{};
    const TEntropyWords before = TypedPoolKey(0x40, 2);
    ASSERT_TRUE(generator.GenerateKey(first));
    TEntropyWords stirred = before;
    StirWords(stirred);
    EXPECT_EQ(testsupport::ToHex(first.data(), 32),
              testsupport::ToHex(ModelKey(before).data(), 32));

    ASSERT_TRUE(generator.GenerateKey(second));
    EXPECT_NE(first, second);
    EXPECT_EQ(second, ModelKey(stirred));
}

TEST_F(KeyGenerator, EqualPoolKeysGiveEqualKeys) {
    Key keys[2];
    for (int g = 0; g < 2; ++g) {
        TKeyGenerator generator;
        StopMouse(generator);
        fakes->counter = 0x1234; // the same presses, the same counter readings
        TypeBatches(generator, 3);
        ASSERT_TRUE(generator.GenerateKey(keys[g]));
    }
    EXPECT_EQ(keys[0], keys[1]);
}

// Fixed draws, stored once: typed batches with known counter readings give a known pool key
// and key, so that a change anywhere below GenerateKey shows.
TEST_F(KeyGenerator, KnownKeys) {
    const auto rows = testsupport::LoadVectors("entropywell_keys.txt");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row);
        ASSERT_EQ(row.fields.size(), 4u);
        TKeyGenerator generator;
        StopMouse(generator);
        const std::int64_t counter = std::stoll(row.fields[0], nullptr, 16);
        const int batches = std::stoi(row.fields[1]);
        fakes->counter = counter;
        TypeBatches(generator, batches);
        const TEntropyWords poolKey = TypedPoolKey(counter, batches);
        EXPECT_EQ(testsupport::ToHex(Bytes(poolKey).data(), 32), row.fields[2]);
        Key key{};
        ASSERT_TRUE(generator.GenerateKey(key));
        EXPECT_EQ(testsupport::ToHex(key.data(), 32), row.fields[3]);
        EXPECT_EQ(key, ModelKey(poolKey));
    }
}

TEST_F(KeyGenerator, MouseAndKeyboardWordsMakeOneBatch) {
    // Four words typed, then the cursor moves for exactly 32 nibbles (4 reads each): four mouse
    // words complete the batch.
    fakes->counterStep = 200'000;
    TKeyGenerator generator;
    for (int press = 0; press < 32; ++press) {
        char key = 'k';
        generator.OnKeyPress(nullptr, key);
    }
    ASSERT_EQ(generator.Snapshot().BatchWords, 4);
    fakes->movingReads = 128;
    fakes->cursorMode = CursorMode::Moving;
    ASSERT_TRUE(DrainUntil([&generator] { return generator.Snapshot().KeysReady == 1; }));
    const TEntropySnapshot snapshot = generator.Snapshot();
    EXPECT_EQ(snapshot.BatchWords, 0);
    EXPECT_EQ(snapshot.BatchesAbsorbed, 1u);
    EXPECT_EQ(snapshot.KeyboardWords, 4u);
    EXPECT_EQ(snapshot.MouseWords, 4u);
    Key key{};
    EXPECT_TRUE(generator.GenerateKey(key));
    EXPECT_EQ(generator.Snapshot().KeysReady, 0);
}

// Whoever keeps the samples is handed every nibble in the order taken, per source, as the pool
// gets the same words: typed presses read the counter once each, so their nibbles are its low
// bits.
TEST_F(KeyGenerator, HandsOverEveryWordsNibblesInTheOrderTaken) {
    fakes->counterStep = 200'000;
    TKeyGenerator generator;
    StopMouse(generator);
    std::array<std::vector<std::uint8_t>, kSampleSourceCount> handed;
    generator.SetOnSamples(
        [&handed](TSampleSource source, std::span<const std::uint8_t, kNibblesPerWord> samples) {
            auto& kept = handed[SourceIndex(source)];
            kept.insert(kept.end(), samples.begin(), samples.end());
        });
    const std::int64_t first = fakes->counter;
    for (int press = 0; press < 20; ++press) {
        char key = 'k';
        generator.OnKeyPress(nullptr, key);
    }
    // Two words delivered; the four nibbles of the third are not a word yet.
    const auto& typed = handed[SourceIndex(TSampleSource::ssKeyboard)];
    ASSERT_EQ(typed.size(), 16u);
    for (std::size_t k = 0; k < typed.size(); ++k)
        EXPECT_EQ(typed[k], (first + static_cast<std::int64_t>(k)) & 15) << k;
    EXPECT_EQ(generator.Snapshot().KeyboardWords, 2u);
    EXPECT_TRUE(handed[SourceIndex(TSampleSource::ssMouse)].empty());
}

TEST(EntropyBound, TheMeasuredBound) {
    struct Case {
        std::vector<TSourceMeasure> sources;
        double bits;
    };
    for (const Case& c : {Case{{}, 0}, Case{{{2.5, 40}, {0, 1000}}, 100},
                          Case{{{2.5, 40}, {1.25, 8}}, 110}, Case{{{3.9, 1'000'000}}, 256}}) {
        EXPECT_DOUBLE_EQ(MeasuredBoundBits(c.sources), c.bits);
    }
}

// What the window's diagnostics read, through one batch and a reseed: every count moves as the
// pool and the keystroke collector do.
TEST_F(KeyGenerator, TheSnapshotFollowsThePoolAndTheKeystrokes) {
    TKeyGenerator generator;
    TEntropySnapshot s = generator.Snapshot();
    EXPECT_EQ(s.KeyNibbles, 0);
    EXPECT_EQ(s.BatchWords, 0);
    EXPECT_EQ(s.BatchesAbsorbed, 0u);
    EXPECT_EQ(s.BatchesUntilReseed, 9);
    EXPECT_EQ(s.KeysReady, 0);
    EXPECT_EQ(s.KeyboardWords, 0u);
    for (int press = 1; press <= 64 * 9 + 8 * 3 + 5; ++press) {
        char key = 'x';
        generator.OnKeyPress(nullptr, key);
        s = generator.Snapshot();
        ASSERT_EQ(s.KeyNibbles, press % 8) << "press " << press;
        ASSERT_EQ(s.KeyboardWords, static_cast<std::uint64_t>(press / 8)) << "press " << press;
        ASSERT_EQ(s.BatchWords, press / 8 % 8) << "press " << press;
        ASSERT_EQ(s.BatchesAbsorbed, static_cast<std::uint64_t>(press / 64)) << "press " << press;
        // Batches 1 to 8 are XOR-ed in, the ninth reseeds and the count starts again.
        ASSERT_EQ(s.BatchesUntilReseed, 9 - press / 64 % 9) << "press " << press;
        ASSERT_EQ(s.KeysReady, std::min(press / 64, 8)) << "press " << press;
    }
    EXPECT_EQ(s.MouseWords, 0u); // the still cursor yields nothing
    EXPECT_EQ(s.MouseOneAxis, 0u);
    EXPECT_EQ(s.MouseStill, s.MouseAttempts);
    Key key{};
    ASSERT_TRUE(generator.GenerateKey(key));
    EXPECT_EQ(generator.Snapshot().KeysReady, 7);
}

// ---------------------------------------------------------------------------------------------
// Stopping.

TEST_F(KeyGenerator, CreatingAndDestroyingWhileTheCursorMovesNeverHangsNorOutlivesThePool) {
    // The counter jumps 20 ms a read and the cursor moves on every read, so the worker takes a
    // nibble after every pause and hands a word over every eighth. Most generators die young,
    // some while their worker waits in a hand-over that nobody has drained.
    fakes->cursorMode = CursorMode::Moving;
    fakes->counterStep = 200'000;
    std::atomic<int> queued{0};
    SetMainThreadWakeup([&queued] { ++queued; });
    int destroyedDuringHandOver = 0;
    for (int i = 0; i < 300; ++i) {
        auto generator = std::make_unique<TKeyGenerator>();
        if (i % 10 == 9) {
            const int before = queued;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (queued == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (queued != before)
                ++destroyedDuringHandOver;
        } else if (i % 3 == 0) {
            CheckSynchronize(i % 25);
        }
        generator.reset();
        ASSERT_EQ(RunningThreadCount(), 0) << "iteration " << i;
        EXPECT_FALSE(CheckSynchronize()) << "a hand-over outlived its generator";
        EXPECT_EQ(RunningThreadCount(), 0);
    }
    EXPECT_EQ(destroyedDuringHandOver, 30);
}

TEST_F(KeyGenerator, DestroyingAfterTheCollectorEndedOnAFailedCursorReadIsSafe) {
    fakes->cursorMode = CursorMode::Failing;
    for (int i = 0; i < 20; ++i) {
        auto generator = std::make_unique<TKeyGenerator>();
        ASSERT_TRUE(DrainUntil([&generator] { return MouseEnded(*generator); }));
        const TEntropySnapshot snapshot = generator->Snapshot();
        EXPECT_EQ(snapshot.MouseState, TMouseThreadState::mtsCursorUnreadable);
        EXPECT_EQ(snapshot.MouseError, ERROR_ACCESS_DENIED);
        // Keystrokes and the pool go on without the mouse.
        TypeBatches(*generator, 1);
        EXPECT_EQ(generator->Snapshot().KeysReady, 1);
        generator.reset();
        EXPECT_EQ(RunningThreadCount(), 0);
    }
}

#ifndef _WIN32
// An X server that stops answering, from the start or once connected, never holds up the
// generator's end: the worker's cursor read gives up within its bound, and the worker ends
// saying why.
class KeyGeneratorSilentServer : public ::testing::TestWithParam<testsupport::FakeXServer::Mode> {
protected:
    void TearDown() override { EXPECT_EQ(RunningThreadCount(), 0); }
};

TEST_P(KeyGeneratorSilentServer, EndsPromptlyAndTheMouseStopsForNoAnswer) {
    testsupport::FakeXServer server(GetParam());
    testsupport::ScopedDisplay display(server.Display());
    {
        // Destroyed while its worker waits for the server.
        auto generator = std::make_unique<TKeyGenerator>();
        ASSERT_TRUE(DrainUntil([&server] { return server.Connections() == 1; }));
        const auto start = std::chrono::steady_clock::now();
        generator.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(RunningThreadCount(), 0);
    }
    TKeyGenerator generator;
    ASSERT_TRUE(DrainUntil([&generator] { return MouseEnded(generator); }, 5));
    const TEntropySnapshot snapshot = generator.Snapshot();
    EXPECT_EQ(snapshot.MouseState, TMouseThreadState::mtsNoAnswer);
    EXPECT_EQ(snapshot.MouseError, ERROR_ACCESS_DENIED);
    EXPECT_EQ(snapshot.MouseAttempts, 1u);
}

INSTANTIATE_TEST_SUITE_P(Servers, KeyGeneratorSilentServer,
                         ::testing::Values(testsupport::FakeXServer::Mode::Silent,
                                           testsupport::FakeXServer::Mode::SetupOnly),
                         [](const auto& p) {
                             return p.param == testsupport::FakeXServer::Mode::Silent
                                        ? "SilentFromTheStart"
                                        : "SilentAfterTheSetup";
                         });
#endif // !_WIN32

} // namespace
