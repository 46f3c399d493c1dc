// The mouse and keystroke collectors with a fake counter and cursor. The mouse collector's
// passes are first run on the test's own (main) thread, where the hand-over delivers directly,
// then as the real worker.
#include "entropy/EntropyWell.h"
#include "tests/entropy/SamplingFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

namespace {

using testsupport::CursorMode;
using testsupport::DrainUntil;
using testsupport::SamplingFakes;

constexpr std::int64_t kFrequency = 10'000'000; // 10 MHz

// The interval for r mod 10 = 0 .. 9 at 10 MHz.
constexpr std::int64_t kIntervals[10] = {100'000, 100'000, 110'000, 110'000, 120'000,
                                         120'000, 130'000, 130'000, 140'000, 140'000};

// The collector's generator as the fixture's collector starts it: seeded with the counter's
// value at construction, which the fake counter gives as 0.
TShuffledRandom StartingGenerator() {
    TShuffledRandom generator;
    ShuffledRandomSeed(generator, 0);
    return generator;
}

class MouseCollectorPass : public ::testing::Test {
protected:
    SamplingFakes fakes{kFrequency};
    std::vector<std::uint32_t> delivered;
    std::shared_ptr<TMouseCollectorStatus> status = std::make_shared<TMouseCollectorStatus>();
    TMouseCollector collector{[this](std::uint32_t word) { delivered.push_back(word); }, status};

    void SetUp() override { collector.BeginSampling(); }
};

TEST_F(MouseCollectorPass, TheFirstAttemptComesRightAfterTheFirstPause) {
    fakes->counter = 1000;
    const auto start = std::chrono::steady_clock::now();
    collector.SamplePass();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9));
    // Against (0, 0) with fInterval 0: the cursor is read, the still cursor gives nothing.
    EXPECT_EQ(fakes->cursorReads, 1);
    EXPECT_EQ(status->Attempts, 1u);
    EXPECT_EQ(status->Still, 1u);
    // Without a nibble the interval stays 0, so an attempt follows every pause.
    collector.SamplePass();
    EXPECT_EQ(fakes->cursorReads, 2);
    EXPECT_EQ(status->Attempts, 2u);
    EXPECT_EQ(status->Still, 2u);
    EXPECT_EQ(status->State, TMouseThreadState::mtsSampling);
}

struct MoveCase {
    const char* name;
    LONG x;
    LONG y;
    // Counts after a check at (x, y) against the start (0, 0), then after one at (x, 40).
    int still, oneAxis, nibbles;
    int thenOneAxis, thenNibbles;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class MouseCollectorMoves : public MouseCollectorPass,
                            public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MouseCollectorMoves, ANibbleNeedsBothAxesToMoveAndOnlyANibbleMovesTheLastPosition) {
    const MoveCase& move = GetParam();
    fakes->x = move.x;
    fakes->y = move.y;
    fakes->counter = 0x1230;
    collector.SamplePass();
    EXPECT_EQ(status->Still, static_cast<std::uint64_t>(move.still));
    EXPECT_EQ(status->OneAxis, static_cast<std::uint64_t>(move.oneAxis));
    EXPECT_EQ(status->Nibbles, move.nibbles);
    // The second check is past any interval; whether X counts as moved shows the last position.
    fakes->y = 40;
    fakes->counter = 0x1230 + 1'000'000;
    collector.SamplePass();
    EXPECT_EQ(status->Attempts, 2u);
    EXPECT_EQ(status->OneAxis, static_cast<std::uint64_t>(move.oneAxis + move.thenOneAxis));
    EXPECT_EQ(status->Nibbles, move.nibbles + move.thenNibbles);
}

INSTANTIATE_TEST_SUITE_P(Moves, MouseCollectorMoves,
                         ::testing::Values(MoveCase{"Still", 0, 0, 1, 0, 0, 1, 0},
                                           MoveCase{"Horizontal", 25, 0, 0, 1, 0, 0, 1},
                                           MoveCase{"Vertical", 0, 25, 0, 1, 0, 1, 0},
                                           MoveCase{"Diagonal", 25, 25, 0, 0, 1, 1, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

struct NibbleCase {
    LONG x;
    LONG y;
    std::int64_t counter;
    std::uint32_t nibble;
};

void PrintTo(const NibbleCase& c, std::ostream* os) {
    *os << "x " << c.x << ", y " << c.y << ", counter 0x" << std::hex << c.counter << std::dec;
}

class MouseCollectorNibbles : public MouseCollectorPass,
                              public ::testing::WithParamInterface<NibbleCase> {};

TEST_P(MouseCollectorNibbles, MixTheLowBitsOfPositionAndCounter) {
    // Eight checks at positions 16 apart and counter readings 2^20 apart keep the low bits, so
    // all eight nibbles of the word delivered are the same.
    const NibbleCase& c = GetParam();
    fakes->counter = c.counter;
    fakes->counterStep = 0x100000;
    for (LONG k = 0; k < 8; ++k) {
        fakes->x = c.x + 16 * k;
        fakes->y = c.y + 16 * k;
        collector.SamplePass();
        EXPECT_EQ(status->Nibbles, (k + 1) % 8);
    }
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], c.nibble * 0x11111111u);
}

INSTANTIATE_TEST_SUITE_P(Nibbles, MouseCollectorNibbles,
                         ::testing::Values(NibbleCase{100, 37, 0x49, 8}, // 4 ^ 5 ^ 9
                                           NibbleCase{-3, 2, 0x100, 15}, // 13 ^ 2 ^ 0
                                           NibbleCase{31, 16, 0x7FFFFFFFFFFFFFF5, 10}));

TEST_F(MouseCollectorPass, EightNibblesMakeAWordAndIntervalsFollowTheGenerator) {
    // Every check moves the cursor along both axes. Before each one the counter is set first to
    // exactly the expected interval past the last attempt, where the pass must only poll, then
    // one tick further, where it must check: so each interval is pinned to the tick. Each comes
    // from the next output of the collector's generator, which each finished word reseeds.
    fakes->counterStep = 0;
    TShuffledRandom model = StartingGenerator();
    std::set<std::uint32_t> residues;
    std::uint32_t expectedWord = 0;
    int nibbles = 0;
    std::int64_t lastTick = 0;
    std::int64_t interval = 0;
    for (int pass = 1; pass <= 48; ++pass) {
        // Scrambled positions: a pattern periodic in the low bits would repeat the words.
        const auto x = static_cast<LONG>((static_cast<std::uint32_t>(pass) * 2654435761u) >> 20);
        const auto y = static_cast<LONG>((static_cast<std::uint32_t>(pass) * 2246822519u) >> 20);
        fakes->x = x;
        fakes->y = y;
        if (pass > 1) {
            const int reads = fakes->cursorReads;
            fakes->counter = lastTick + interval;
            collector.SamplePass();
            ASSERT_EQ(fakes->cursorReads, reads) << "pass " << pass << ": checked too early";
        }
        const std::int64_t now = pass == 1 ? 5'000'000 : lastTick + interval + 1;
        fakes->counter = now;
        collector.SamplePass();
        ASSERT_EQ(status->Attempts, static_cast<std::uint64_t>(pass)) << "pass " << pass;
        const std::uint32_t nibble = (static_cast<std::uint32_t>(x) & 15) ^
                                     (static_cast<std::uint32_t>(y) & 15) ^
                                     (static_cast<std::uint32_t>(now) & 15);
        expectedWord += nibble << (4 * nibbles);
        ++nibbles;
        if (nibbles == 8) {
            ASSERT_EQ(delivered.size(), static_cast<std::size_t>(pass / 8));
            EXPECT_EQ(delivered.back(), expectedWord);
            ShuffledRandomSeed(model, expectedWord);
            expectedWord = 0;
            nibbles = 0;
        }
        EXPECT_EQ(status->Nibbles, nibbles);
        const std::uint32_t r = ShuffledRandomNext(model);
        interval = kIntervals[r % 10];
        lastTick = now; // the counter stands still, so the attempt ends at the same reading
        residues.insert(r % 10);
    }
    EXPECT_EQ(delivered.size(), 6u);
    EXPECT_EQ(residues.size(), 10u); // the fixed fakes happen to draw every residue
    // Nibble 1 in bits 0 to 3.
    EXPECT_EQ(delivered[0] & 15,
              ((2654435761u >> 20) & 15) ^ ((2246822519u >> 20) & 15) ^ (5'000'000 & 15));
}

TEST_F(MouseCollectorPass, AfterANibbleThePassesPollWithoutPauseOrCursorRead) {
    fakes->x = 9;
    fakes->y = 9;
    fakes->counter = 1'000'000;
    fakes->counterStep = 0;
    collector.SamplePass();
    ASSERT_EQ(status->Nibbles, 1);
    TShuffledRandom model = StartingGenerator();
    const std::int64_t interval = kIntervals[ShuffledRandomNext(model) % 10];
    fakes->x = 20;
    fakes->y = 30;
    const int readsBefore = fakes->cursorReads;

    fakes->counter = 1'000'000 + interval; // not more than the interval: polls only
    collector.SamplePass();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        collector.SamplePass();
    // Polling passes neither pause nor read the cursor.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(fakes->cursorReads, readsBefore);

    fakes->counter = 1'000'000 + interval + 1;
    collector.SamplePass();
    EXPECT_EQ(status->Nibbles, 2);
}

// Waiting for the interval: a pass far from due sleeps through most of what is left rather than
// have the passes poll the counter all the way; near the due reading it only polls, so the check
// still comes at the first reading past the interval.
TEST_F(MouseCollectorPass, AWaitFarFromDueIsSleptAndOnlyItsLastStretchPolled) {
    fakes->x = 9;
    fakes->y = 9;
    fakes->counter = 1'000'000;
    fakes->counterStep = 0;
    collector.SamplePass();
    ASSERT_EQ(status->Nibbles, 1);
    TShuffledRandom model = StartingGenerator();
    const std::int64_t interval = kIntervals[ShuffledRandomNext(model) % 10]; // 10 to 14 ms
    collector.SamplePass(); // the pause; the counter stands still, so all of the wait is left

    const int reads = fakes->counterReads;
    auto start = std::chrono::steady_clock::now();
    collector.SamplePass();
    const auto slept = std::chrono::steady_clock::now() - start;
    // Most of the interval asleep, on one counter reading.
    EXPECT_GE(slept, std::chrono::microseconds(interval / 10 - 1000));
    EXPECT_EQ(fakes->counterReads, reads + 1);
    EXPECT_EQ(status->Attempts, 1u);

    // 50 microseconds (500 ticks) from due: polled, not slept.
    fakes->counter = 1'000'000 + interval - 500;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i)
        collector.SamplePass();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
    EXPECT_EQ(status->Attempts, 1u);
}

// ---------------------------------------------------------------------------------------------
// The collector as a worker.

class MouseCollectorThread : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(RunningThreadCount(), 0); }
    SamplingFakes fakes{kFrequency};
};

TEST_F(MouseCollectorThread, DeliversWordsOnTheMainThreadAndStopsWhenAsked) {
    fakes->cursorMode = CursorMode::Moving;
    fakes->counterStep = 200'000;
    std::vector<bool> onMain;
    auto status = std::make_shared<TMouseCollectorStatus>();
    TThreadHandle collector = TMouseCollector::Spawn(
        [&onMain](std::uint32_t) { onMain.push_back(IsMainThread()); }, status);
    ASSERT_TRUE(DrainUntil([&onMain] { return onMain.size() >= 2; }));
    EXPECT_EQ(status->State, TMouseThreadState::mtsSampling);
    collector.Terminate();
    collector.WaitFor();
    EXPECT_TRUE(collector.Finished());
    EXPECT_FALSE(collector.FatalException());
    EXPECT_EQ(status->State, TMouseThreadState::mtsStopped);
    EXPECT_EQ(status->Error, 0u);
    EXPECT_EQ(onMain, std::vector<bool>(onMain.size(), true));
}

TEST_F(MouseCollectorThread, AStopDuringAHandOverWaitsUntilTheMainThreadHasRunIt) {
    fakes->cursorMode = CursorMode::Moving;
    fakes->counterStep = 200'000;
    std::atomic<int> queued{0};
    SetMainThreadWakeup([&queued] { ++queued; });
    int words = 0;
    TThreadHandle collector = TMouseCollector::Spawn([&words](std::uint32_t) { ++words; }, nullptr);
    while (queued == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    collector.Terminate();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(collector.Finished()); // still blocked in the hand-over
    EXPECT_EQ(words, 0);
    collector.WaitFor(); // runs the hand-over, then the pass ends and so does the worker
    SetMainThreadWakeup({});
    EXPECT_EQ(words, 1);
    EXPECT_EQ(queued, 1);
}

TEST_F(MouseCollectorThread, AFailedCursorReadEndsItQuietlyAndKeepsTheError) {
    fakes->cursorMode = CursorMode::Failing;
    int words = 0;
    auto status = std::make_shared<TMouseCollectorStatus>();
    TThreadHandle collector = TMouseCollector::Spawn([&words](std::uint32_t) { ++words; }, status);
    collector.WaitFor(); // ends by itself after its first attempt
    EXPECT_TRUE(collector.FatalException());
    EXPECT_EQ(words, 0);
    EXPECT_EQ(status->State, TMouseThreadState::mtsCursorUnreadable);
    EXPECT_EQ(status->Error, ERROR_ACCESS_DENIED);
    EXPECT_EQ(status->Attempts, 1u);
    collector.Terminate(); // the object is gone; asking again is harmless
    collector.WaitFor();
}

// ---------------------------------------------------------------------------------------------

TEST(LatencyCollector, EveryEighthPressDeliversTheCountersLowNibbles) {
    SamplingFakes fakes;
    fakes->counter = 0x50;
    fakes->counterStep = 1;
    std::vector<std::uint32_t> words;
    TLatencyCollector collector;
    collector.SetOnSample([&words](std::uint32_t word) { words.push_back(word); });
    for (int press = 1; press <= 17; ++press) {
        char key = 'q';
        collector.Sample(nullptr, key);
        EXPECT_EQ(key, 'q');
        EXPECT_EQ(words.size(), static_cast<std::size_t>(press / 8)) << "press " << press;
        EXPECT_EQ(collector.Nibbles(), press % 8) << "press " << press;
    }
    // Presses 1 to 8 read 0x50 to 0x57, presses 9 to 16 read 0x58 to 0x5F: nibble 1 lowest.
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0x76543210u, 0xFEDCBA98u}));
}

} // namespace
