#include "app/Headless.h"

#include "assess/ByteTests.h"
#include "assess/EntropyAssessment.h"
#include "lab/OracleLab.h"
#include "timing/TimingLab.h"

#include "platform/bytes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

bool ErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

// "1 query", "2,679 queries".
std::string Counted(std::uint64_t count, const char* one, const char* many) {
    return timing::GroupedCount(count) + " " + (count == 1 ? one : many);
}

std::string Fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// Three significant figures: 0.00649, 6.49.
std::string Significant(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

const char* StepName(lab::TAttackStep step) {
    switch (step) {
    case lab::TAttackStep::asBlinding:
        return "trying the oracle";
    case lab::TAttackStep::asTrimming:
        return "trimming the first interval";
    case lab::TAttackStep::asSearching:
        return "searching for the next s";
    case lab::TAttackStep::asNarrowing:
        return "narrowing the intervals";
    case lab::TAttackStep::asFinished:
        return "finished";
    }
    return "";
}

// The recovered bytes in quotes when every one is printable ASCII, else in hexadecimal.
std::string Shown(const std::vector<std::uint8_t>& bytes) {
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](std::uint8_t b) { return b >= 0x20 && b < 0x7F; }))
        return "\"" + std::string(bytes.begin(), bytes.end()) + "\"";
    return platform::HexUpper(bytes) + " (hexadecimal: not all of it is printable text)";
}

std::string LabSummary(const lab::TLabRun& run, const lab::TLabReport& report) {
    const lab::TAttackResult& r = report.result;
    std::string text = "oracle: " + std::string(lab::OracleName(run.oracle)) + ", seed " +
                       std::to_string(run.seed) + "\n";
    const std::string spent =
        Counted(r.queries, "query", "queries") + " in " + Fixed(r.seconds, 3) + " s";
    switch (r.outcome) {
    case lab::TAttackOutcome::aoRecovered:
        text += "recovered after " + spent + ": " + Shown(r.message) + "\n";
        text += r.equalsExpected.value_or(false) ? "the same as the text encrypted\n"
                                                 : "not the text encrypted\n";
        break;
    case lab::TAttackOutcome::aoNoLeak:
        text += "not recovered: the oracle accepted a block known to be badly padded, so its "
                "answers tell nothing (" +
                spent + ")\n";
        break;
    case lab::TAttackOutcome::aoGaveUp:
        text += "not recovered: gave up after " + spent + "\n";
        break;
    case lab::TAttackOutcome::aoStopped:
        text += "not recovered: stopped after " + spent + "\n";
        break;
    case lab::TAttackOutcome::aoOracleFailed:
        text += "not recovered: the oracle could not answer (" + spent + ")\n";
        break;
    case lab::TAttackOutcome::aoInconsistent:
        text +=
            "not recovered: the oracle's answers are no function of the padding (" + spent + ")\n";
        break;
    }
    return text;
}

std::string AssessSummary(const std::string& file, const TAssessment& a) {
    std::string text = file + ": " + Counted(a.Samples, "sample", "samples") + " of " +
                       std::to_string(a.Bits) + (a.Bits == 1 ? " bit" : " bits") + ", " +
                       std::to_string(a.Symbols) +
                       (a.Symbols == 1 ? " distinct value\n" : " distinct values\n");
    switch (a.Status) {
    case TAssessmentStatus::asDone:
        break;
    case TAssessmentStatus::asOneSymbol:
        return text + "min-entropy: 0 bits a sample: every sample has the same value\n";
    case TAssessmentStatus::asTooFewSamples:
        return text + "no estimate: an assessment needs at least " +
               std::to_string(kMinimumAssessedSamples) + " samples\n";
    case TAssessmentStatus::asBadWidth:
    case TAssessmentStatus::asCancelled:
        return text + "no estimate\n";
    }
    text += "min-entropy: " + Fixed(a.HInitial, 6) + " bits a sample, of " +
            std::to_string(a.Bits) + " (the initial estimate; " + EstimatorName(a.Binding) +
            (a.BindingIsBitstring ? " on the bit string" : "") + " binds)\n";
    text += "  H_original " + Fixed(a.HOriginal, 6);
    if (a.HasBitstring)
        text += ", H_bitstring " + Fixed(a.HBitstring, 6) + " a bit";
    return text + "; --json gives every estimate\n";
}

std::string ByteTestsSummary(const std::string& file, const TFipsCounts& fips,
                             const TEntFigures& ent) {
    static constexpr std::array<const char*, kFipsTestCount> kNames{"monobit", "poker", "runs",
                                                                    "long run", "continuous run"};
    std::string text = file + ": " + Counted(fips.Bytes, "byte", "bytes") + "\n";
    text += "FIPS 140-2: " + timing::GroupedCount(fips.Successes) + " of " +
            Counted(fips.Blocks, "block", "blocks") + " passed, " +
            timing::GroupedCount(fips.Failures) + " failed (" +
            Significant(static_cast<double>(fips.Blocks) * FipsBlockFalseAlarmRate()) +
            " expected of random bytes)";
    for (std::size_t t = 0; t < kFipsTestCount; ++t)
        text += std::string(t == 0 ? ": " : ", ") + kNames[t] + " " +
                timing::GroupedCount(fips.TestFailures[t]);
    text += "\n";
    text += "entropy: " + Fixed(ent.Entropy, 6) + " bits a byte (at most " +
            Fixed(ent.EntropyCeiling, 6) + " for this many)\n";
    text += "chi-square: " + Fixed(ent.ChiSquare, 2) + ", exceeded by random bytes " +
            Fixed(100 * ent.ChiSquareProbability, 2) + " % of the time\n";
    text += "mean: " + Fixed(ent.Mean, 4) + " (127.5 for random bytes)\n";
    text += "Monte Carlo pi: " + Fixed(ent.MonteCarloPi, 9) + " (error " +
            Fixed(100 * ent.MonteCarloError, 2) + " %)\n";
    text += "serial correlation: " + Fixed(ent.SerialCorrelation, 6) + " (0 for random bytes)\n";
    return text;
}

} // namespace

int RunOracleLab(const TCommandLine& line) {
    lab::TLabRun run;
    run.oracle = *lab::OracleFromName(line.oracle);
    run.seed = line.seed;
    run.text = line.labText;
    if (line.labKeyFile) {
        std::ifstream file(*line.labKeyFile, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "ormalin-demo: cannot read %s: %s\n", line.labKeyFile->c_str(),
                         std::strerror(errno));
            return 1;
        }
        run.keyPem.emplace(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    const bool showProgress = ErrorIsTerminal();
    if (showProgress)
        run.progress = [](const lab::TAttackSnapshot& at) {
            std::fprintf(stderr, "\r%s, %s; %s, the narrowest %.0f bits\x1b[K",
                         Counted(at.queries, "query", "queries").c_str(), StepName(at.step),
                         Counted(at.intervalCount, "interval", "intervals").c_str(),
                         at.narrowestBits);
            std::fflush(stderr);
        };
    // The progress line is cleared before anything else is written.
    const auto clearProgress = [&] {
        if (showProgress)
            std::fputs("\r\x1b[K", stderr);
    };
    try {
        const lab::TLabReport report = lab::RunLab(run);
        clearProgress();
        std::fputs((line.json ? lab::LabReportJson(run, report) : LabSummary(run, report)).c_str(),
                   stdout);
        return 0;
    } catch (const std::exception& error) {
        clearProgress();
        std::fprintf(stderr, "ormalin-demo: %s\n", error.what());
        return 1;
    }
}

int RunAssess(const TCommandLine& line) {
    std::error_code ignored;
    if (std::filesystem::is_directory(line.assessFile, ignored)) {
        std::fprintf(stderr, "ormalin-demo: cannot read %s: it is a folder\n",
                     line.assessFile.c_str());
        return 1;
    }
    std::ifstream file(line.assessFile, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "ormalin-demo: cannot read %s: %s\n", line.assessFile.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const std::vector<std::uint8_t> samples{std::istreambuf_iterator<char>(file),
                                            std::istreambuf_iterator<char>()};
    if (file.bad()) {
        std::fprintf(stderr, "ormalin-demo: cannot read %s\n", line.assessFile.c_str());
        return 1;
    }
    if (samples.empty()) {
        std::fprintf(stderr, "ormalin-demo: %s is empty: there are no samples to assess\n",
                     line.assessFile.c_str());
        return 1;
    }
    const TAssessment assessment = AssessSamples(samples, line.assessBits);
    std::fputs(
        (line.json ? AssessmentToJson(assessment) : AssessSummary(line.assessFile, assessment))
            .c_str(),
        stdout);
    return 0;
}

int RunTestBytes(const TCommandLine& line) {
    std::ifstream file(line.bytesFile, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "ormalin-demo: cannot open '%s'\n", line.bytesFile.c_str());
        return 1;
    }
    TFipsTests fips;
    TEntTests ent;
    std::vector<char> chunk(1 << 16);
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(file.gcount());
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(chunk.data()), got);
        fips.Add(bytes);
        ent.Add(bytes);
    }
    if (file.bad()) {
        std::fprintf(stderr, "ormalin-demo: cannot read '%s'\n", line.bytesFile.c_str());
        return 1;
    }
    if (fips.Counts().Bytes == 0) {
        std::fprintf(stderr, "ormalin-demo: '%s' is empty: there is nothing to test\n",
                     line.bytesFile.c_str());
        return 1;
    }
    std::fputs((line.json ? ByteTestsJson(fips.Counts(), ent.Figures())
                          : ByteTestsSummary(line.bytesFile, fips.Counts(), ent.Figures()))
                   .c_str(),
               stdout);
    return 0;
}

int RunTimingLab(const TCommandLine& line) {
    const timing::TTargetKind target = *timing::TargetFromName(line.timingTarget);
    timing::TRunSettings settings;
    settings.seed = line.seed;
    settings.measurements = line.timingMeasurements.value_or(
        timing::MethodOf(target) == timing::TMethod::mDudect ? 1000000 : 70000);
    settings.keepTimings = !line.timingExport.empty();
    std::ofstream exported;
    if (!line.timingExport.empty()) {
        exported.open(line.timingExport, std::ios::binary | std::ios::trunc);
        if (!exported) {
            std::fprintf(stderr, "ormalin-demo: cannot write %s: %s\n", line.timingExport.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    try {
        const timing::TTimingReport report = timing::RunTimingLab(target, settings);
        if (exported.is_open()) {
            timing::WriteTimingsCsv(exported, report.classNames, report.timings, report.nsPerTick);
            exported.close();
            if (!exported) {
                std::fprintf(stderr, "ormalin-demo: cannot write %s\n", line.timingExport.c_str());
                return 1;
            }
        }
        const std::string text =
            line.json ? timing::ReportJson(report) : timing::ReportSummary(report);
        std::fputs(text.c_str(), stdout);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ormalin-demo: %s\n", error.what());
        return 1;
    }
}
