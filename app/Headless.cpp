#include "app/Headless.h"

#include "assess/ByteTests.h"
#include "assess/EntropyAssessment.h"
#include "lab/OracleLab.h"
#include "timing/TimingLab.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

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
    try {
        const lab::TLabReport report = lab::RunLab(run);
        std::fputs(lab::LabReportJson(run, report).c_str(), stdout);
        return 0;
    } catch (const std::exception& error) {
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
    std::fputs(AssessmentToJson(AssessSamples(samples, line.assessBits)).c_str(), stdout);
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
    std::fputs(ByteTestsJson(fips.Counts(), ent.Figures()).c_str(), stdout);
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
            line.timingJson ? timing::ReportJson(report) : timing::ReportSummary(report);
        std::fputs(text.c_str(), stdout);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ormalin-demo: %s\n", error.what());
        return 1;
    }
}
