// The entropy pool, checked against a model that hashes whole messages afresh instead of keeping
// running contexts, and the stir transformation, checked against its stored values.
#include "entropy/EntropyWell.h"
#include "platform/bytes.h"

#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes WordBytes(const std::uint32_t* words, std::size_t count) {
    Bytes bytes(4 * count);
    for (std::size_t i = 0; i < count; ++i)
        platform::Store32LE(bytes.data() + 4 * i, words[i]);
    return bytes;
}

Bytes WordBytes(const TEntropyWords& words) {
    return WordBytes(words.data(), words.size());
}

TEntropyWords BytesWords(const Bytes& bytes) {
    TEntropyWords words{};
    for (std::size_t i = 0; i < 8; ++i)
        words[i] = platform::Load32LE(bytes.data() + 4 * i);
    return words;
}

// One-shot HAVAL-256 of a whole message.
Bytes Haval(const Bytes& message) {
    THavalContext context;
    HavalInit(context);
    HavalUpdate(context, message.data(), static_cast<std::int32_t>(message.size()));
    Bytes digest(32);
    HavalFinal(context, std::span<std::uint8_t, 32>(digest.data(), 32));
    return digest;
}

// The stir transformation itself, checked against its fixed values below.
TEntropyWords Stirred(TEntropyWords value) {
    StirWords(value);
    return value;
}

// Distinct, easily recognised sample words.
std::uint32_t SampleWord(std::size_t n) {
    return static_cast<std::uint32_t>(0x9E3779B9u * (n + 1) ^ 0x01000193u * n);
}

// The pool as its description reads, with every digest taken over the whole message again.
struct PoolModel {
    TEntropyWords key{};
    Bytes sinceReseed;
    Bytes slowMessage;
    int absorbed = 0;
    int keys = 0;

    void Batch(const TEntropyWords& samples) {
        Bytes batch = WordBytes(samples);
        sinceReseed.insert(sinceReseed.end(), batch.begin(), batch.end());
        if (absorbed == 8) {
            Bytes fast = Haval(sinceReseed);
            slowMessage.insert(slowMessage.end(), fast.begin(), fast.end());
            key = Stirred(BytesWords(Haval(slowMessage)));
            sinceReseed.clear();
            absorbed = 0;
        } else {
            TEntropyWords digest = BytesWords(Haval(sinceReseed));
            for (std::size_t i = 0; i < 8; ++i)
                key[i] ^= digest[i];
            ++absorbed;
        }
        keys = std::min(keys + 1, 8);
    }
};

TEST(EntropyPool, StartsEmpty) {
    TEntropyPool pool;
    EXPECT_EQ(pool.PoolKey(), TEntropyWords{});
    EXPECT_EQ(pool.KeysAvailable(), 0);
    EXPECT_EQ(pool.SampleCount(), 0);
    EXPECT_EQ(pool.AbsorbCount(), 0);
    EXPECT_EQ(pool.BatchesAbsorbed(), 0u);
}

TEST(EntropyPool, SevenSamplesWaitAndTheEighthAbsorbsTheBatch) {
    TEntropyPool pool;
    TEntropyWords batch{};
    for (std::size_t n = 0; n < 7; ++n) {
        batch[n] = SampleWord(n);
        pool.AddSample(batch[n]);
        EXPECT_EQ(pool.SampleCount(), n + 1);
    }
    EXPECT_EQ(pool.PoolKey(), TEntropyWords{});
    EXPECT_EQ(pool.KeysAvailable(), 0);
    EXPECT_EQ(pool.AbsorbCount(), 0);

    batch[7] = SampleWord(7);
    pool.AddSample(batch[7]);
    EXPECT_EQ(pool.SampleCount(), 0);
    EXPECT_EQ(pool.AbsorbCount(), 1);
    EXPECT_EQ(pool.KeysAvailable(), 1);
    EXPECT_EQ(pool.BatchesAbsorbed(), 1u);
    // Zero key XOR the digest of the one batch: the seven waiting samples were kept in order.
    EXPECT_EQ(pool.PoolKey(), BytesWords(Haval(WordBytes(batch))));
}

// After n batches of a new pool: the key, the absorb count and the keys available, all against
// the model. Covers the first XOR, the running digest of batch 2, the cap of 8 keys, the reseed
// at batch 9 (no XOR, slow digest, stirred), XOR after a reseed and the reseed at batch 18,
// where the slow context holds both fast digests.
class EntropyPoolBatches : public ::testing::TestWithParam<int> {};

TEST_P(EntropyPoolBatches, MatchTheModel) {
    const int batches = GetParam();
    TEntropyPool pool;
    PoolModel model;
    std::size_t n = 0;
    for (int b = 0; b < batches; ++b) {
        TEntropyWords batch;
        for (auto& word : batch) {
            word = SampleWord(n++);
            pool.AddSample(word);
        }
        model.Batch(batch);
    }
    EXPECT_EQ(testsupport::ToHex(WordBytes(pool.PoolKey())),
              testsupport::ToHex(WordBytes(model.key)));
    EXPECT_EQ(pool.AbsorbCount(), model.absorbed);
    EXPECT_EQ(pool.KeysAvailable(), model.keys);
    EXPECT_EQ(pool.SampleCount(), 0);
    EXPECT_EQ(pool.BatchesAbsorbed(), static_cast<std::uint64_t>(batches));
}

INSTANTIATE_TEST_SUITE_P(Batches, EntropyPoolBatches,
                         ::testing::Values(1, 2, 7, 8, 9, 10, 17, 18, 19, 27, 40));

TEST(EntropyPool, TheNinthBatchReplacesTheKeyByTheStirredSlowDigest) {
    // Stated directly, as well as through the model: nothing of the earlier key survives.
    TEntropyPool pool;
    Bytes message;
    for (std::size_t n = 0; n < 72; ++n) {
        pool.AddSample(SampleWord(n));
        const std::uint32_t word = SampleWord(n);
        Bytes bytes = WordBytes(&word, 1);
        message.insert(message.end(), bytes.begin(), bytes.end());
    }
    ASSERT_EQ(message.size(), 288u);
    EXPECT_EQ(pool.PoolKey(), Stirred(BytesWords(Haval(Haval(message)))));
    EXPECT_EQ(pool.AbsorbCount(), 0);
    EXPECT_EQ(pool.KeysAvailable(), 8);
}

TEST(EntropyPool, StirIsTheStirTransformationOfTheKey) {
    TEntropyPool first;
    TEntropyPool second;
    for (std::size_t n = 0; n < 8; ++n) {
        first.AddSample(SampleWord(n));
        second.AddSample(SampleWord(n));
    }
    const TEntropyWords before = first.PoolKey();
    first.Stir();
    second.Stir();
    EXPECT_EQ(first.PoolKey(), Stirred(before));
    EXPECT_EQ(first.PoolKey(), second.PoolKey());
    EXPECT_NE(first.PoolKey(), before);
    EXPECT_EQ(first.KeysAvailable(), 1); // stirring draws nothing
}

// The key is a secret: nothing of it stays in the pool's memory once the pool is gone.
TEST(EntropyPool, DestructionWipesTheKey) {
    alignas(TEntropyPool) unsigned char storage[sizeof(TEntropyPool)];
    auto* pool = new (storage) TEntropyPool;
    for (std::size_t n = 0; n < 8 * 3 + 5; ++n)
        pool->AddSample(SampleWord(n));
    const Bytes key = WordBytes(pool->PoolKey());
    ASSERT_NE(key, Bytes(32, 0));
    const auto contains = [&storage](const Bytes& what) {
        return std::search(storage, storage + sizeof storage, what.begin(), what.end()) !=
               storage + sizeof storage;
    };
    ASSERT_TRUE(contains(key));
    pool->~TEntropyPool();
    EXPECT_FALSE(contains(key));
    // The waiting samples go too.
    const std::uint32_t waiting = SampleWord(8 * 3 + 4);
    EXPECT_FALSE(contains(WordBytes(&waiting, 1)));
}

// Stored values of the stir transformation (tests/data), a regression snapshot of this code, so
// that a change in the stir or in any primitive it rests on shows here.
TEST(StirWords, KnownValues) {
    const auto rows = testsupport::LoadVectors("entropywell_stir.txt");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row);
        ASSERT_EQ(row.fields.size(), 2u);
        TEntropyWords value = BytesWords(testsupport::FromHex(row.fields[0]));
        StirWords(value);
        EXPECT_EQ(testsupport::ToHex(WordBytes(value)), row.fields[1]);
    }
}

} // namespace
