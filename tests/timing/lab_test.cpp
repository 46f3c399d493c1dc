// The timing lab's plumbing: the table-driven AES against FIPS-197 and the key generator's
// cipher, the decryption classes as CryptDecrypt judges them, dudect's running sums against
// Welch's test on the same timings, and short runs of both loops with their reports and export.
// No verdict is checked: a few thousand measurements on a busy machine decide nothing.
#include "cryptoapi/CryptoKey.h"
#include "cryptoapi/CryptoProvider.h"
#include "entropy/EWCrypt.h"
#include "platform/bignum.h"
#include "platform/keyblob.h"
#include "tests/support/Vectors.h"
#include "timing/TableAes.h"
#include "timing/TimingLab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace {

TEST(TimingLab, TheTableDrivenAesIsAes256) {
    for (const auto& row : testsupport::LoadVectors("aes256_fips197.txt")) {
        SCOPED_TRACE(row.line);
        const auto key = testsupport::FromHex(row.fields[0]);
        auto block = testsupport::FromHex(row.fields[1]);
        timing::TTableAes context{};
        timing::TableAesSetKey(context, std::span<const std::uint8_t, 32>(key.data(), 32));
        timing::TableAesEncrypt(context, std::span<std::uint8_t, 16>(block.data(), 16));
        EXPECT_EQ(testsupport::ToHex(block),
                  testsupport::ToHex(testsupport::FromHex(row.fields[2])));
    }
    // And the key generator's cipher on random keys and blocks.
    timing::TRandom random(5);
    // Random keys and blocks go past what the fixed vectors cover, and any mismatch stops the test
    // at the first differing pair.
    for (int i = 0; i < 100; ++i) {
        std::array<std::uint8_t, 32> key{};
        std::array<std::uint8_t, 16> ours{};
        random.Fill(key);
        random.Fill(ours);
        // The copy has to be taken before either cipher runs, because both encrypt in place. Taken
        // later, it would hand the second cipher a ciphertext instead of the same plaintext.
        auto theirs = ours;
        timing::TTableAes table{};
        timing::TableAesSetKey(table, key);
        timing::TableAesEncrypt(table, ours);
        TAesContext context{};
        AesSetKey256(context, key);
        AesEncryptBlock(context, theirs);
        ASSERT_EQ(ours, theirs);
    }
}

TEST(TimingLab, CryptDecryptAcceptsExactlyTheConformingClassesWithTheirMessageLengths) {
    const TCryptoProvider provider(cptRSAFull, {cpfVerifyContext, cpfMachineKeySet});
    TCryptoKey key(provider, cktKeyExchange);
    key.GenerateKey();
    std::array<BYTE, 2048 + 20> blob{};
    // The length goes in as the buffer's capacity and comes back as the bytes written. The parser
    // below is given only that many bytes, not the whole array.
    DWORD length = static_cast<DWORD>(blob.size());
    ASSERT_TRUE(CryptExportKey(key.Handle(), 0, PUBLICKEYBLOB, 0, blob.data(), &length));
    const platform::TPublicKeyBlob parsed = platform::ParsePublicKeyBlob({blob.data(), length});
    // The blob holds the modulus little-endian, while the padded blocks below are read as
    // big-endian numbers. Mixing up the two orders would give ciphertexts of other blocks, and the
    // valid classes would fail too.
    const auto n = platform::TBigNum::FromLittleEndian(
        std::span<const std::uint8_t>(blob.data() + parsed.modulusOffset, parsed.modulusLength));
    const std::size_t k = parsed.keyBits / 8;
    timing::TRandom random(3);
    // The blocks are padded messages not yet encrypted. The test raises them to the public
    // exponent itself, since an ordinary encryption call adds correct padding and could not
    // produce the malformed classes.
    const auto blocks = timing::DecryptionClassBlocks(k, random);
    ASSERT_EQ(blocks.size(), 7u);
    // valid_32, wrong_first_byte, wrong_block_type, no_separator, short_padding_7,
    // valid_longest, valid_0: the message's length, or -1 for a refusal.
    const int expected[] = {32, -1, -1, -1, -1, static_cast<int>(k - 11), 0};
    // PKCS#1 v1.5 padding takes at least 11 bytes: 00 02, eight nonzero bytes and a 00 separator.
    // The longest message is therefore k - 11, which is 245 bytes for a 256-byte modulus.
    for (std::size_t c = 0; c < blocks.size(); ++c) {
        SCOPED_TRACE(c);
        // The result is written little-endian, the order CryptDecrypt takes, and at the full k
        // bytes, so a ciphertext with leading zeros keeps its length.
        auto cipher = platform::TBigNum::ModExp(platform::TBigNum::FromBigEndian(blocks[c]),
                                                platform::TBigNum(parsed.rsa.pubexp), n)
                          .ToLittleEndian(k);
        // This is the ciphertext's length on the way in and the message's on the way out, so it
        // must be set again for each class.
        DWORD data = static_cast<DWORD>(k);
        const BOOL decrypted = CryptDecrypt(key.Handle(), 0, TRUE, 0, cipher.data(), &data);
        // Only a negative entry means refusal. The 0 of valid_0 is a success with an empty
        // message, so the return value must be checked as well as the length.
        if (expected[c] < 0) {
            EXPECT_FALSE(decrypted);
            // Each malformed class must give the same error code, so that the code does not tell
            // which padding check failed.
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_DATA));
        } else {
            ASSERT_TRUE(decrypted);
            EXPECT_EQ(data, static_cast<DWORD>(expected[c]));
        }
    }
}

TEST(TimingLab, DudectsRunningSumsGiveWelchsTOnTheRawAndTheCroppedTimings) {
    // Timings with a class difference, fed in as the loop feeds them; then Welch's test computed
    // afresh on the kept and on the cropped timings.
    std::mt19937_64 random(8);
    // Shape 4 and scale 30 give a mean of 120 and a long right tail, so with the 200 added the
    // timings centre near 320 and cropping has slow outliers to cut.
    std::gamma_distribution<double> spread(4, 30);
    std::vector<std::uint64_t> first(2000);
    for (auto& t : first)
        t = 200 + static_cast<std::uint64_t>(spread(random));
    timing::TDudect dudect;
    // The thresholds must be in place before the first Add, which sorts each timing into a bucket
    // by them. This batch only sets the thresholds and is not itself counted, so the count below
    // is 30000 and not 32000.
    dudect.SetPercentiles(first);
    const auto percentiles = dudect.Percentiles();
    // Add finds its bucket by binary search, which needs the thresholds in ascending order.
    EXPECT_TRUE(std::is_sorted(percentiles.begin(), percentiles.end()));
    std::vector<double> kept[2], cropped[2];
    const std::size_t crop = 37; // "crop 38"
    for (int i = 0; i < 30000; ++i) {
        const int cls = static_cast<int>(random() & 1);
        const std::uint64_t t =
            200 + static_cast<std::uint64_t>(spread(random)) + (cls != 0 ? 2 : 0);
        dudect.Add(t, cls);
        kept[cls].push_back(static_cast<double>(t));
        // The comparison is strict to match the buckets: with a threshold of 300, a timing of 299
        // is kept and one of 300 is cropped.
        if (t < percentiles[crop])
            cropped[cls].push_back(static_cast<double>(t));
    }
    // 2^32 is the smallest reading refused. It is dropped before it reaches a count or sum, so the
    // comparisons below still hold.
    dudect.Add(std::uint64_t{1} << 32, 0); // a suspended machine's reading
    EXPECT_EQ(dudect.Count(), 30000u);
    EXPECT_EQ(dudect.Dropped(), 1u);
    const auto tests = dudect.Tests();
    // The order is fixed: raw first, then one test per percentile, then the second-order test.
    // Hence the crop with index 37 sits at position 38 and is named "crop 38".
    ASSERT_EQ(tests.size(), timing::TDudect::kPercentiles + 2);
    const timing::TWelch raw = timing::WelchTest(kept[0], kept[1]);
    EXPECT_EQ(tests[0].name, "raw");
    // Class 0 goes first in both computations, so the sign of t must agree as well as its size.
    // The tolerance is relative, because the running sums and the stored samples round
    // differently.
    EXPECT_NEAR(tests[0].t, raw.t, 1e-9 * std::fabs(raw.t));
    EXPECT_NEAR(tests[0].p, raw.p, 1e-9 * raw.p);
    const timing::TWelch cut = timing::WelchTest(cropped[0], cropped[1]);
    EXPECT_EQ(tests[crop + 1].name, "crop 38");
    EXPECT_EQ(tests[crop + 1].n0 + tests[crop + 1].n1, cropped[0].size() + cropped[1].size());
    EXPECT_NEAR(tests[crop + 1].t, cut.t, 1e-9 * std::fabs(cut.t));
    EXPECT_EQ(tests.back().name, "second order");
    // The second-order sums start only once class 0 has passed kEnoughMeasurements, so a nonzero
    // count shows that the run got that far.
    EXPECT_GT(tests.back().n0, 0u);
    // The largest |t| is one of them.
    const auto largest = dudect.Largest();
    // Exact equality is right here: nothing was added in between, so both calls compute from the
    // same sums.
    EXPECT_TRUE(std::any_of(tests.begin(), tests.end(), [&](const auto& t) {
        return t.name == largest.name && t.t == largest.t;
    }));
}

TEST(TimingLab, ADudectRunMeasuresWhatItWasAskedAndKeepsItsTimingsForTheExport) {
    const auto target = timing::MakeTarget(timing::TTargetKind::tkAesTable, 4);
    timing::TRunSettings settings;
    settings.measurements = 3000;
    settings.batch = 1000;
    settings.keepTimings = true;
    timing::TDudectRun run(*target, settings);
    int steps = 0;
    while (run.Step())
        ++steps;
    // 3000 measurements in batches of 1000 make three steps, each leaving one history entry.
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(run.Measured(), 3000u);
    EXPECT_EQ(run.History().size(), 3u);
    EXPECT_EQ(run.History().back().measurements, 3000u);
    // The class of each measurement is drawn at random, so only the total of the two columns is
    // known beforehand.
    EXPECT_EQ(run.Timings()[0].size() + run.Timings()[1].size(), 3000u);
    const timing::TTimingReport report = timing::DudectReport(run, 0.5);
    const std::string json = timing::ReportJson(report);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(json.rfind("{\"target\":\"aes-table\",\"method\":\"dudect\",\"measurements\":3000,"
                         "\"calls_per_measurement\":8,",
                         0),
              0u)
        << json;
    EXPECT_NE(json.find("\"raw\":{\"name\":\"raw\",\"t\":"), std::string::npos) << json;
    // The first newline is also the last character, so the report is exactly one line.
    EXPECT_EQ(json.find('\n'), json.size() - 1);
    EXPECT_NE(timing::VerdictLine(report).find("3,000 measurements of 8 calls each"),
              std::string::npos);
}

// Stands for a target of the kind given and records the class of every input it runs on.
class TRecordingTarget final : public timing::ITimingTarget {
public:
    explicit TRecordingTarget(timing::TTargetKind kind) : fKind(kind) {}
    timing::TTargetKind Kind() const noexcept override { return fKind; }
    std::size_t InputSize() const noexcept override { return 1; }
    const std::vector<std::string>& ClassNames() const noexcept override { return fNames; }
    // The class number is written into the input itself, because Run is not told the class and can
    // recover it only from that byte.
    void Prepare(std::size_t cls, std::span<std::uint8_t> input, timing::TRandom&) override {
        std::fill(input.begin(), input.end(), static_cast<std::uint8_t>(cls));
    }
    // Appending may allocate, so the timings of this target mean nothing; the tests use only the
    // order and classes of the calls.
    void Run(std::uint8_t* input) noexcept override { runs.push_back(*input); }
    std::vector<std::uint8_t> runs;

private:
    timing::TTargetKind fKind;
    std::vector<std::string> fNames{"fixed", "random"};
};

TEST(TimingLab, EachDudectMeasurementTimesItsTargetsCallsOnInputsOfOneClass) {
    for (const auto kind : {timing::TTargetKind::tkAesNi, timing::TTargetKind::tkAesTable,
                            timing::TTargetKind::tkAesBitsliced}) {
        SCOPED_TRACE(timing::TargetName(kind));
        TRecordingTarget target(kind);
        timing::TRunSettings settings;
        // With a batch of 1000, this also makes the last batch a partial one of 500.
        settings.measurements = 1500; // more than one preparation of inputs for 32 calls
        settings.batch = 1000;
        settings.keepTimings = true;
        timing::TDudectRun run(target, settings);
        while (run.Step()) {
        }
        const std::size_t calls = timing::CallsPerMeasurement(kind);
        EXPECT_EQ(run.CallsPerMeasurement(), calls);
        // The warm-up batch and the measurements counted, each a run of calls of one class.
        ASSERT_EQ(target.runs.size(), (1000 + 1500) * calls);
        std::size_t switches = 0;
        for (std::size_t i = 0; i < target.runs.size(); i += calls) {
            // If classes were mixed within one measurement, its time could not be credited to
            // either class.
            for (std::size_t j = 1; j < calls; ++j)
                ASSERT_EQ(target.runs[i + j], target.runs[i]) << i;
            // Compares the first call of neighbouring measurements. The test of i comes first
            // because i - calls would wrap around at zero.
            switches += i > 0 && target.runs[i] != target.runs[i - calls];
        }
        // A fair draw over 2500 measurements switches class about 1250 times, so 500 leaves ample
        // room for chance.
        EXPECT_GT(switches, 500u); // the class is drawn for each measurement
        // The classes counted are those of the measurements after the warm-up.
        std::size_t fixed = 0;
        // Starts after the 1000 warm-up measurements. The exact match below shows that timings are
        // filed under the class that really ran.
        for (std::size_t i = 1000 * calls; i < target.runs.size(); i += calls)
            fixed += target.runs[i] == 0;
        EXPECT_EQ(run.Timings()[0].size(), fixed);
    }
}

TEST(TimingLab, AMarvinRunMeasuresWholeTuplesOfEveryClass) {
    const auto target = timing::MakeTarget(timing::TTargetKind::tkRawRsa, 4);
    timing::TRunSettings settings;
    // 423 divided by 7 classes is 60 whole tuples with 3 measurements left over, which are not
    // made.
    settings.measurements = 7 * 60 + 3; // rounded down to 60 tuples
    // The 60 tuples do not divide evenly by 25, so the run has to end on a short batch of 10.
    settings.tupleBatch = 25;
    settings.resamples = 100;
    timing::TMarvinRun run(*target, settings);
    while (run.Step()) {
    }
    ASSERT_EQ(run.Timings().size(), 7u);
    for (const auto& column : run.Timings())
        EXPECT_EQ(column.size(), 60u);
    const timing::TTimingReport report = timing::MarvinReport(run, 1.0);
    EXPECT_EQ(report.marvin.tuples, 60u);
    // Seven columns give six comparisons, since valid_32 is the one the others are set against and
    // has no entry of its own.
    ASSERT_EQ(report.marvin.classes.size(), 6u);
    EXPECT_EQ(report.marvin.classes[0].name, "wrong_first_byte");
    for (const auto& c : report.marvin.classes) {
        EXPECT_LE(c.median.low, c.median.high);
        // Each tuple gives one difference per class, and it is positive, negative or zero, so the
        // three counts add up to the tuples.
        EXPECT_EQ(c.sign.positive + c.sign.negative + c.sign.zeros, 60u);
    }
    const std::string json = timing::ReportJson(report);
    EXPECT_NE(json.find("\"method\":\"marvin\",\"measurements\":420,\"calls_per_measurement\":1,"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"friedman\":{\"statistic\":"), std::string::npos);
    std::ostringstream csv;
    timing::WriteTimingsCsv(csv, report.classNames, report.timings, 1.0);
    const std::string text = csv.str();
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "valid_32,wrong_first_byte,wrong_block_type,no_separator,short_padding_7,"
              "valid_longest,valid_0");
    // One header line and 60 tuples, each ended by a newline.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 61);
}

TEST(TimingLab, TheExportIsOneNamedColumnAClassInSeconds) {
    std::ostringstream csv;
    // At 2 ns a tick, 1000 ticks are 2000 ns, written as 2e-06 seconds. Rows stop at the shorter
    // column, so the 3000 without a partner is left out.
    timing::WriteTimingsCsv(csv, {"fixed", "random"}, {{1000, 2000, 3000}, {1500, 2500}}, 2.0);
    EXPECT_EQ(csv.str(), "fixed,random\n2.000000000e-06,3.000000000e-06\n"
                         "4.000000000e-06,5.000000000e-06\n");
    EXPECT_EQ(timing::GroupedCount(1234567), "1,234,567");
    EXPECT_EQ(timing::GroupedCount(999), "999");
}

} // namespace
