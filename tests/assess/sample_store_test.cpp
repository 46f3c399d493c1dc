// The sample store: samples in the order taken per source, the newest kept, snapshots from any
// thread, and the file the reference tool reads.
#include "assess/SampleStore.h"

#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

TEST(SampleStore, SamplesInTheOrderTakenTheirLowFourBitsPerSource) {
    TSampleStore store(2);
    const std::vector<std::uint8_t> first{1, 2, 3, 0x14};
    store.AddSamples(0, first);
    store.AddSample(0, 15);
    const TSampleSnapshot s = store.Snapshot(0);
    EXPECT_EQ(s.Samples, (std::vector<std::uint8_t>{1, 2, 3, 4, 15}));
    EXPECT_EQ(s.Taken, 5u);
    EXPECT_EQ(s.Health.Samples, 5u);
    EXPECT_EQ(store.Held(1), 0u);
    EXPECT_THROW(store.AddSample(2, 0), std::out_of_range);
}

TEST(SampleStore, KeepsTheNewestOldestFirst) {
    TSampleStore store(2, 5);
    for (std::uint8_t v = 0; v < 12; ++v)
        store.AddSample(1, v);
    const TSampleSnapshot s = store.Snapshot(1);
    EXPECT_EQ(s.Samples, (std::vector<std::uint8_t>{7, 8, 9, 10, 11}));
    EXPECT_EQ(s.Taken, 12u);
    EXPECT_EQ(store.Taken(1), 12u);
}

TEST(SampleStore, TheDefaultStoreHoldsAMillionASource) {
    TSampleStore store(1);
    std::vector<std::uint8_t> samples(8);
    for (int i = 0; i < 130'000; ++i) {
        samples[static_cast<std::size_t>(i % 8)] = static_cast<std::uint8_t>(i);
        store.AddSamples(0, samples);
    }
    EXPECT_EQ(store.Held(0), kSamplesKept);
    EXPECT_EQ(store.Taken(0), 1'040'000u);
}

// Collectors add on their threads while another takes snapshots: each snapshot is a whole number
// of words, in order, and nothing is lost.
TEST(SampleStore, AddsAndSnapshotsOnSeveralThreads) {
    TSampleStore store(2);
    constexpr std::uint32_t kWords = 20'000;
    std::thread mouse([&store] {
        const std::vector<std::uint8_t> word{0, 1, 2, 3, 4, 5, 6, 7};
        for (std::uint32_t w = 0; w < kWords; ++w)
            store.AddSamples(0, word);
    });
    std::thread keys([&store] {
        for (std::uint32_t w = 0; w < kWords; ++w)
            store.AddSamples(1, std::vector<std::uint8_t>(8, static_cast<std::uint8_t>(w % 16)));
    });
    for (int i = 0; i < 50; ++i) {
        const TSampleSnapshot s = store.Snapshot(0);
        ASSERT_EQ(s.Samples.size() % 8, 0u);
        for (std::size_t k = 0; k < s.Samples.size(); ++k)
            ASSERT_EQ(s.Samples[k], k % 8);
    }
    mouse.join();
    keys.join();
    EXPECT_EQ(store.Taken(0), 8u * kWords);
    EXPECT_EQ(store.Taken(1), 8u * kWords);
    // Sixteen-sample runs of one value would fail the repetition test at 4 bits a sample (cutoff
    // 6).
    EXPECT_GT(store.Health(1).RepetitionFailures, 0u);
    EXPECT_EQ(store.Health(0).RepetitionFailures, 0u);
}

TEST(SampleStore, TheFileHoldsOneByteASample) {
    const std::vector<std::uint8_t> samples{0, 15, 7, 3, 3};
    const auto path = std::filesystem::temp_directory_path() / "ormalin-samples-test.bin";
    ASSERT_TRUE(WriteSamplesFile(path.string(), samples));
    const std::string bytes = testsupport::ReadFile(path.string());
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), samples);
    std::filesystem::remove(path);
    EXPECT_FALSE(WriteSamplesFile((path / "no" / "such" / "folder").string(), samples));
}

} // namespace
