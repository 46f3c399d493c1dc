// The mouse and keystroke collectors with a fake counter and cursor. The mouse collector's
// passes are first run on the test's own (main) thread, where the hand-over delivers directly,
// then as the real worker.
#include "entropy/EntropyWell.h"
#include "tests/entropy/SamplingFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

std::uint32_t NextOf(TShuffledRandom generator) {
    return ShuffledRandomNext(generator);
}

class MouseCollectorPass : public ::testing::Test {
protected:
    SamplingFakes fakes{kFrequency};
    std::vector<std::uint32_t> delivered;
    TMouseCollector collector{[this](std::uint32_t word) { delivered.push_back(word); }};

    void SetUp() override { collector.BeginSampling(); }
};

TEST_F(MouseCollectorPass, TheFirstAttemptComesRightAfterTheFirstPause) {
    fakes->counter = 1000;
    const auto start = std::chrono::steady_clock::now();
    collector.SamplePass();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9));
    // Against (0, 0) with fInterval 0: the cursor is read, the still cursor gives nothing.
    EXPECT_EQ(fakes->cursorReads, 1);
    EXPECT_EQ(collector.Interval(), 0);
    EXPECT_EQ(collector.LastTick(), 1001);
    // Without a nibble the interval stays 0, so an attempt follows every pause.
    collector.SamplePass();
    EXPECT_EQ(fakes->cursorReads, 2);
}

struct MoveCase {
    const char* name;
    LONG x;
    LONG y;
    bool takesNibble;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class MouseCollectorMoves : public MouseCollectorPass,
                            public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MouseCollectorMoves, ANibbleNeedsBothAxesToMove) {
    const MoveCase& move = GetParam();
    fakes->x = move.x;
    fakes->y = move.y;
    fakes->counter = 0x1230;
    collector.SamplePass();
    if (move.takesNibble) {
        EXPECT_EQ(collector.LastX(), move.x);
        EXPECT_EQ(collector.LastY(), move.y);
        EXPECT_EQ(collector.BitCount(), 4);
        EXPECT_GT(collector.Interval(), 0);
    } else {
        EXPECT_EQ(collector.LastX(), 0);
        EXPECT_EQ(collector.LastY(), 0);
        EXPECT_EQ(collector.BitCount(), 0);
        EXPECT_EQ(collector.SampleBits(), 0u);
        EXPECT_EQ(collector.Interval(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Moves, MouseCollectorMoves,
                         ::testing::Values(MoveCase{"Still", 0, 0, false},
                                           MoveCase{"Horizontal", 25, 0, false},
                                           MoveCase{"Vertical", 0, 25, false},
                                           MoveCase{"Diagonal", 25, 25, true}),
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
    const NibbleCase& c = GetParam();
    fakes->x = c.x;
    fakes->y = c.y;
    fakes->counter = c.counter;
    fakes->counterStep = 0;
    collector.SamplePass();
    EXPECT_EQ(collector.SampleBits(), c.nibble);
}

INSTANTIATE_TEST_SUITE_P(Nibbles, MouseCollectorNibbles,
                         ::testing::Values(NibbleCase{100, 37, 0x49, 8}, // 4 ^ 5 ^ 9
                                           NibbleCase{-3, 2, 0x100, 15}, // 13 ^ 2 ^ 0
                                           NibbleCase{31, 16, 0x7FFFFFFFFFFFFFF5, 10}));

TEST_F(MouseCollectorPass, EightNibblesMakeAWordAndIntervalsFollowTheGenerator) {
    // Every pass moves the cursor along both axes and the counter jumps a little over 20 ms a read,
    // so every pass after its pause takes a nibble. Each interval comes from the next output of the
    // collector's generator, which each finished word reseeds.
    fakes->counter = 5'000'000;
    fakes->counterStep = 200'003;
    std::set<std::uint32_t> residues;
    std::uint32_t expectedWord = 0;
    int nibbles = 0;
    for (int pass = 1; pass <= 48; ++pass) {
        // Scrambled positions: a pattern periodic in the low bits would repeat the words.
        const auto x = static_cast<LONG>((static_cast<std::uint32_t>(pass) * 2654435761u) >> 20);
        const auto y = static_cast<LONG>((static_cast<std::uint32_t>(pass) * 2246822519u) >> 20);
        fakes->x = x;
        fakes->y = y;
        const std::int64_t now = fakes->counter;
        const TShuffledRandom before = collector.Random();
        collector.SamplePass();
        const std::uint32_t nibble = (static_cast<std::uint32_t>(x) & 15) ^
                                     (static_cast<std::uint32_t>(y) & 15) ^
                                     (static_cast<std::uint32_t>(now) & 15);
        expectedWord += nibble << (4 * nibbles);
        ++nibbles;
        std::uint32_t r;
        if (nibbles == 8) {
            ASSERT_EQ(delivered.size(), static_cast<std::size_t>(pass / 8));
            EXPECT_EQ(delivered.back(), expectedWord);
            EXPECT_EQ(collector.SampleBits(), 0u);
            EXPECT_EQ(collector.BitCount(), 0);
            TShuffledRandom reseeded;
            ShuffledRandomSeed(reseeded, expectedWord);
            r = NextOf(reseeded);
            expectedWord = 0;
            nibbles = 0;
        } else {
            EXPECT_EQ(collector.SampleBits(), expectedWord);
            EXPECT_EQ(collector.BitCount(), 4 * nibbles);
            r = NextOf(before);
        }
        EXPECT_EQ(collector.Interval(), kIntervals[r % 10]) << "pass " << pass;
        residues.insert(r % 10);
    }
    EXPECT_EQ(delivered.size(), 6u);
    EXPECT_EQ(residues.size(), 10u); // the fixed fakes happen to draw every residue
    // Nibble 1 in bits 0 to 3.
    EXPECT_EQ(delivered[0] & 15, ((2654435761u >> 20) & 15) ^ ((2246822519u >> 20) & 15));
}

TEST_F(MouseCollectorPass, AfterANibbleThePassesPollUntilMoreThanTheIntervalHasPassed) {
    fakes->x = 9;
    fakes->y = 9;
    fakes->counter = 1'000'000;
    fakes->counterStep = 0;
    collector.SamplePass();
    ASSERT_EQ(collector.BitCount(), 4);
    const std::int64_t lastTick = collector.LastTick();
    const std::int64_t interval = collector.Interval();
    fakes->x = 20;
    fakes->y = 30;
    const int readsBefore = fakes->cursorReads;

    fakes->counter = lastTick + interval; // not more than the interval: polls only
    collector.SamplePass();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        collector.SamplePass();
    // Polling passes neither pause nor read the cursor.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(fakes->cursorReads, readsBefore);

    fakes->counter = lastTick + interval + 1;
    collector.SamplePass();
    EXPECT_EQ(collector.BitCount(), 8);
    EXPECT_EQ(collector.LastX(), 20);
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
    TThreadHandle collector =
        TMouseCollector::Spawn([&onMain](std::uint32_t) { onMain.push_back(IsMainThread()); });
    ASSERT_TRUE(DrainUntil([&onMain] { return onMain.size() >= 2; }));
    collector.Terminate();
    collector.WaitFor();
    EXPECT_TRUE(collector.Finished());
    EXPECT_FALSE(collector.FatalException());
    EXPECT_EQ(onMain, std::vector<bool>(onMain.size(), true));
}

TEST_F(MouseCollectorThread, AStopDuringAHandOverWaitsUntilTheMainThreadHasRunIt) {
    fakes->cursorMode = CursorMode::Moving;
    fakes->counterStep = 200'000;
    std::atomic<int> queued{0};
    SetMainThreadWakeup([&queued] { ++queued; });
    int words = 0;
    TThreadHandle collector = TMouseCollector::Spawn([&words](std::uint32_t) { ++words; });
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
    TThreadHandle collector = TMouseCollector::Spawn([&words](std::uint32_t) { ++words; });
    collector.WaitFor(); // ends by itself after its first attempt
    EXPECT_TRUE(collector.FatalException());
    EXPECT_EQ(words, 0);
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
    }
    // Presses 1 to 8 read 0x50 to 0x57, presses 9 to 16 read 0x58 to 0x5F: nibble 1 lowest.
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0x76543210u, 0xFEDCBA98u}));
}

} // namespace
