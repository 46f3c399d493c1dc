// ISAAC outputs from the reset state and from seeds, against the published reference output.
#include "prng/isaac.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <climits>
#include <cstdlib>
#include <new>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

using testsupport::LoadVectors;
using testsupport::VectorRow;

namespace {

// The generator's fields in declaration order, to watch when a batch is made.
struct IsaacImage {
    std::array<std::uint32_t, 256> results;
    std::array<std::uint32_t, 256> memory;
    std::int32_t index;
    std::uint32_t a, b, c;
};
static_assert(sizeof(IsaacImage) == sizeof(TIsaac));

std::vector<std::uint32_t> Draw(TIsaac& g, std::size_t n) {
    std::vector<std::uint32_t> out(n);
    for (auto& v : out) {
        v = g.Next();
    }
    return out;
}

std::uint32_t Hex32(const std::string& s) {
    return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16));
}

// Generators in the state a row's CASE names: every way of reaching it must give its outputs.
std::vector<TIsaac> GeneratorsFor(const std::string& kind) {
    std::vector<TIsaac> out;
    if (kind == "reset") {
        out.emplace_back();
        TIsaac used;
        used.Seed(std::vector<std::uint32_t>{1, 2, 3});
        Draw(used, 300);
        used.Reset();
        out.push_back(used);
    } else if (kind == "zero-seed") {
        for (std::size_t count : {0, 1, 20, 256, 300}) {
            TIsaac g;
            Draw(g, 17);
            g.Seed(std::vector<std::uint32_t>(count, 0));
            out.push_back(g);
        }
        TIsaac g;
        g.Seed(nullptr, -1);
        out.push_back(g);
    } else {
        ADD_FAILURE() << "unknown case " << kind;
    }
    return out;
}

class IsaacKnown : public ::testing::TestWithParam<VectorRow> {};

TEST_P(IsaacKnown, OutputsFromStartingState) {
    const auto& row = GetParam();
    ASSERT_GE(row.fields.size(), 3u) << row;
    const auto first = std::stoul(row.fields[1]);
    for (auto g : GeneratorsFor(row.fields[0])) {
        Draw(g, first - 1);
        for (std::size_t i = 2; i < row.fields.size(); ++i) {
            EXPECT_EQ(g.Next(), Hex32(row.fields[i])) << row << " output " << first + i - 2;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, IsaacKnown,
                         ::testing::ValuesIn(LoadVectors("isaac_outputs.txt")));

// The reference program prints each batch from its end; handed out in ascending order, its
// first line is outputs 257 to 264 of the all-zero seed.
TEST(Isaac, ZeroSeedMatchesReferenceProgram) {
    const auto rows = LoadVectors("isaac_reference.txt");
    ASSERT_EQ(rows.size(), 1u);
    TIsaac g;
    g.Seed(std::vector<std::uint32_t>(20, 0));
    Draw(g, 256);
    for (const auto& field : rows[0].fields) {
        EXPECT_EQ(g.Next(), Hex32(field)) << rows[0];
    }
}

TEST(Isaac, WordsPastTheFirst256AreIgnored) {
    std::mt19937 rng(3);
    std::vector<std::uint32_t> words(300);
    for (auto& w : words) {
        w = static_cast<std::uint32_t>(rng());
    }
    TIsaac exact, longer, viaSpan;
    exact.Seed(words.data(), 255);
    longer.Seed(words.data(), 299);
    viaSpan.Seed(words);
    TIsaac hugeIndex; // only the first 256 words may be read, whatever the index says
    hugeIndex.Seed(words.data(), INT32_MAX);
    const auto expected = Draw(exact, 600);
    EXPECT_EQ(Draw(longer, 600), expected);
    EXPECT_EQ(Draw(viaSpan, 600), expected);
    EXPECT_EQ(Draw(hugeIndex, 600), expected);
}

TEST(Isaac, EqualSeedsGiveEqualStreamsWhateverCameBefore) {
    const std::vector<std::uint32_t> seed = {0xDEADBEEF, 1,  2,  3,  4,  5,  6,  7,  8,  9,
                                             10,         11, 12, 13, 14, 15, 16, 17, 18, 19};
    TIsaac fresh;
    TIsaac busy;
    busy.Seed(std::vector<std::uint32_t>{42});
    Draw(busy, 1000);
    fresh.Seed(seed);
    busy.Seed(seed);
    EXPECT_EQ(Draw(fresh, 600), Draw(busy, 600));
    TIsaac other;
    other.Seed(std::vector<std::uint32_t>{0xDEADBEEF, 1});
    EXPECT_NE(Draw(other, 8), Draw(fresh, 8));
}

// Every seed word counts: one non-zero word, wherever it stands among zeros, gives a stream of
// its own, unlike the all-zero seed's.
struct OneWordCase {
    int position; // index of the non-zero word
    int count;    // words passed
    std::uint32_t value;
};

void PrintTo(const OneWordCase& c, std::ostream* os) {
    *os << "word " << c.position << " of " << c.count << " = 0x" << std::hex << c.value;
}

class IsaacOneWord : public ::testing::TestWithParam<OneWordCase> {};

TEST_P(IsaacOneWord, DiffersFromTheZeroSeed) {
    const OneWordCase& c = GetParam();
    std::vector<std::uint32_t> words(static_cast<std::size_t>(c.count), 0);
    words[static_cast<std::size_t>(c.position)] = c.value;
    TIsaac seeded, zero;
    seeded.Seed(words);
    zero.Seed(std::vector<std::uint32_t>(static_cast<std::size_t>(c.count), 0));
    const auto ours = Draw(seeded, 8);
    EXPECT_NE(ours, Draw(zero, 8));
    // Nor may the word be taken for one at another place.
    if (c.position + 1 < c.count) {
        std::swap(words[static_cast<std::size_t>(c.position)],
                  words[static_cast<std::size_t>(c.position) + 1]);
        TIsaac moved;
        moved.Seed(words);
        EXPECT_NE(Draw(moved, 8), ours);
    }
}

INSTANTIATE_TEST_SUITE_P(Words, IsaacOneWord,
                         ::testing::Values(OneWordCase{0, 1, 1}, OneWordCase{0, 20, 0x80000000u},
                                           OneWordCase{7, 20, 1}, OneWordCase{8, 20, 1},
                                           OneWordCase{19, 20, 0xFFFFFFFFu},
                                           OneWordCase{255, 256, 1}));

TEST(Isaac, NewBatchRightAfterLastOutputOfBatch) {
    TIsaac g;
    Draw(g, 255);
    auto image = std::bit_cast<IsaacImage>(g);
    EXPECT_EQ(image.index, 255);
    EXPECT_EQ(image.c, 1u);
    const auto last = image.results[255];
    EXPECT_EQ(g.Next(), last);
    image = std::bit_cast<IsaacImage>(g);
    EXPECT_EQ(image.index, 0);
    EXPECT_EQ(image.c, 2u);
    EXPECT_EQ(g.Next(), image.results[0]);
}

TEST(Isaac, OperationsAllocateNothing) {
    const std::array<std::uint32_t, 20> seed{1, 2, 3};
    const long before = testsupport::AllocationCount();
    TIsaac g;
    g.Seed(seed.data(), 19);
    for (int i = 0; i < 600; ++i) {
        g.Next();
    }
    g.Reset();
    EXPECT_EQ(testsupport::AllocationCount(), before);
    EXPECT_GT(before, 0) << "the counting operator new is not in use";
}

} // namespace
