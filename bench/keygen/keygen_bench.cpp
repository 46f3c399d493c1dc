// GenerateKey beside the primitive work it consists of, measured in the same run: one stir, one
// AES-256 key expansion, 128 block encryptions, 512 seedings of the shuffled generator with two
// outputs each and 64 HAVAL-256 digests of 64 bytes. The ratio of the two shows the cost of the
// glue around the primitives. Also AddSample per word and per batch.
#include "entropy/EntropyWell.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace {

void FeedBatches(TKeyGenerator& generator, int batches) {
    // 64 key presses make 8 words, one batch, one more key.
    char key = 'a';
    for (int press = 0; press < 64 * batches; ++press)
        generator.OnKeyPress(nullptr, key);
}

void BM_GenerateKey(benchmark::State& state) {
    TKeyGenerator generator;
    std::array<std::uint8_t, 32> key{};
    for (auto _ : state) {
        // Refilled eight keys at a time, so that the paused timer costs little per key.
        if (generator.Snapshot().KeysReady == 0) {
            state.PauseTiming();
            FeedBatches(generator, 8);
            state.ResumeTiming();
        }
        if (!generator.GenerateKey(key))
            state.SkipWithError("the pool had no key");
        benchmark::DoNotOptimize(key);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GenerateKey)->Unit(benchmark::kMicrosecond);

// The same work as GenerateKey, done by the primitives alone.
void BM_GenerateKeyParts(benchmark::State& state) {
    TEntropyWords value{0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210,
                        0x0F1E2D3C, 0x4B5A6978, 0x8796A5B4, 0xC3D2E1F0};
    std::array<std::uint8_t, 64> buffer{};
    std::array<std::uint8_t, 32> digest{};
    std::array<std::uint8_t, 32> aesKey{};
    for (auto _ : state) {
        StirWords(value);
        aesKey[0] = static_cast<std::uint8_t>(value[0]);
        TAesContext aes;
        AesSetKey256(aes, aesKey);
        for (int i = 0; i < 128; ++i)
            AesEncryptBlock(aes, std::span<std::uint8_t, 64>(buffer).first<16>());
        TShuffledRandom generator;
        for (std::uint32_t i = 0; i < 512; ++i) {
            ShuffledRandomSeed(generator, value[i % 8] + i);
            buffer[i % 64] ^= static_cast<std::uint8_t>(ShuffledRandomNext(generator));
            buffer[(i + 1) % 64] ^= static_cast<std::uint8_t>(ShuffledRandomNext(generator));
        }
        for (int i = 0; i < 64; ++i) {
            THavalContext hash;
            HavalInit(hash);
            HavalUpdate(hash, buffer.data(), 64);
            HavalFinal(hash, digest);
            buffer[static_cast<std::size_t>(i)] ^= digest[0];
        }
        benchmark::DoNotOptimize(buffer);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GenerateKeyParts)->Unit(benchmark::kMicrosecond);

// Each part on its own, to see where the time goes.
void BM_PartStir(benchmark::State& state) {
    TEntropyWords value{1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        StirWords(value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_PartStir);

void BM_PartSeedAndTwoOutputs(benchmark::State& state) {
    TShuffledRandom generator;
    std::uint32_t seed = 0;
    for (auto _ : state) {
        ShuffledRandomSeed(generator, seed++);
        benchmark::DoNotOptimize(ShuffledRandomNext(generator));
        benchmark::DoNotOptimize(ShuffledRandomNext(generator));
    }
}
BENCHMARK(BM_PartSeedAndTwoOutputs);

void BM_PartHaval64(benchmark::State& state) {
    std::array<std::uint8_t, 64> buffer{};
    std::array<std::uint8_t, 32> digest{};
    for (auto _ : state) {
        THavalContext hash;
        HavalInit(hash);
        HavalUpdate(hash, buffer.data(), 64);
        HavalFinal(hash, digest);
        buffer[0] ^= digest[0];
        benchmark::DoNotOptimize(digest);
    }
}
BENCHMARK(BM_PartHaval64);

void BM_PartAesKeyAndBlock(benchmark::State& state) {
    std::array<std::uint8_t, 32> key{};
    std::array<std::uint8_t, 16> block{};
    for (auto _ : state) {
        TAesContext aes;
        AesSetKey256(aes, key);
        AesEncryptBlock(aes, block);
        key[0] ^= block[0];
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_PartAesKeyAndBlock);

void BM_AddSampleWord(benchmark::State& state) {
    TEntropyPool pool;
    std::uint32_t word = 0x9E3779B9;
    for (auto _ : state) {
        pool.AddSample(word);
        word = word * 1664525u + 1013904223u;
    }
    benchmark::DoNotOptimize(pool.PoolKey());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSampleWord);

void BM_AddSampleBatch(benchmark::State& state) {
    TEntropyPool pool;
    std::uint32_t word = 0x9E3779B9;
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i) {
            pool.AddSample(word);
            word = word * 1664525u + 1013904223u;
        }
    }
    benchmark::DoNotOptimize(pool.PoolKey());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSampleBatch);

} // namespace
