// The key generator: drawing keys against a step-by-step model, the count of keys, words from
// both collectors in one batch, and stopping the mouse worker safely.
#include "entropy/EntropyWell.h"
#include "tests/entropy/SamplingFakes.h"

#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>

namespace {

using testsupport::CursorMode;
using testsupport::DrainUntil;
using testsupport::SamplingFakes;

using Key = std::array<std::uint8_t, 32>;

Key Bytes(const TEntropyWords& words) {
    Key bytes{};
    for (std::size_t i = 0; i < 32; ++i)
        bytes[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
    return bytes;
}

TEntropyWords Words(const Key& bytes) {
    TEntropyWords words{};
    for (std::size_t i = 0; i < 32; ++i)
        words[i / 4] |= static_cast<std::uint32_t>(bytes[i]) << (8 * (i % 4));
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

class KeyGenerator : public ::testing::Test {
protected:
    void TearDown() override {
        SetMainThreadWakeup({});
        EXPECT_EQ(RunningThreadCount(), 0);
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
    EXPECT_EQ(generator.Pool().KeysAvailable(), 0);
}

INSTANTIATE_TEST_SUITE_P(Batches, KeyGeneratorBatches, ::testing::Values(1, 2, 7, 8, 9, 12));

TEST_F(KeyGenerator, EachDrawStirsThePoolAndFollowsTheModel) {
    TKeyGenerator generator;
    TypeBatches(generator, 2);
    Key first{};
    Key second{};
    const TEntropyWords before = generator.Pool().PoolKey();
    ASSERT_TRUE(generator.GenerateKey(first));
    TEntropyWords stirred = before;
    StirWords(stirred);
    EXPECT_EQ(generator.Pool().PoolKey(), stirred);
    EXPECT_EQ(testsupport::ToHex(first.data(), 32),
              testsupport::ToHex(ModelKey(before).data(), 32));

    ASSERT_TRUE(generator.GenerateKey(second));
    EXPECT_NE(first, second);
    EXPECT_EQ(second, ModelKey(stirred));
}

TEST_F(KeyGenerator, EqualPoolKeysGiveEqualKeys) {
    Key keys[2];
    TEntropyWords poolKeys[2];
    for (int g = 0; g < 2; ++g) {
        TKeyGenerator generator;
        fakes->counter = 0x1234; // the same presses, the same counter readings
        TypeBatches(generator, 3);
        poolKeys[g] = generator.Pool().PoolKey();
        ASSERT_TRUE(generator.GenerateKey(keys[g]));
    }
    EXPECT_EQ(poolKeys[0], poolKeys[1]);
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
        fakes->counter = std::stoll(row.fields[0], nullptr, 16);
        TypeBatches(generator, std::stoi(row.fields[1]));
        EXPECT_EQ(testsupport::ToHex(Bytes(generator.Pool().PoolKey()).data(), 32), row.fields[2]);
        const TEntropyWords poolKey = generator.Pool().PoolKey();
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
    ASSERT_EQ(generator.Pool().SampleCount(), 4);
    fakes->movingReads = 128;
    fakes->cursorMode = CursorMode::Moving;
    ASSERT_TRUE(DrainUntil([&generator] { return generator.Pool().KeysAvailable() == 1; }));
    EXPECT_EQ(generator.Pool().SampleCount(), 0);
    Key key{};
    EXPECT_TRUE(generator.GenerateKey(key));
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
        const TThreadHandle collector = generator->MouseCollector();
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
        ASSERT_TRUE(collector.Finished()) << "iteration " << i;
        EXPECT_FALSE(collector.FatalException());
        EXPECT_FALSE(CheckSynchronize()) << "a hand-over outlived its generator";
        EXPECT_EQ(RunningThreadCount(), 0);
    }
    EXPECT_EQ(destroyedDuringHandOver, 30);
}

TEST_F(KeyGenerator, DestroyingAfterTheCollectorEndedOnAFailedCursorReadIsSafe) {
    fakes->cursorMode = CursorMode::Failing;
    for (int i = 0; i < 20; ++i) {
        auto generator = std::make_unique<TKeyGenerator>();
        const TThreadHandle collector = generator->MouseCollector();
        collector.WaitFor();
        EXPECT_TRUE(collector.FatalException());
        // Keystrokes and the pool go on without the mouse.
        TypeBatches(*generator, 1);
        EXPECT_EQ(generator->Pool().KeysAvailable(), 1);
        generator.reset();
        EXPECT_EQ(RunningThreadCount(), 0);
    }
}

} // namespace
