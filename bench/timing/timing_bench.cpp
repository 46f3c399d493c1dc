// The timing lab's loops against the operation alone: each iteration runs the bare operation on
// prepared inputs (for dudect's targets as many calls as its loop prepares at a time, a class
// drawn for each measurement's calls, as the loop does) and one batch of the lab's loop (drawing
// the classes and inputs, the clock readings, the running statistics) on the same target through
// the same call, and the counters give both rates in calls a second and their ratio (the loop's
// rate over the bare one; the goal for dudect's is 0.8 or more). Marvin's loop is measured alike
// on the raw RSA operation.
#include "platform/observer.h"
#include "timing/Clock.h"
#include "timing/Harness.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr std::size_t kBatch = 10000;

void BM_LoopBesideBare(benchmark::State& state, timing::TTargetKind kind) {
    if (!timing::TargetAvailable(kind)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    timing::PinThisThreadToOneCore();
    const platform::TCallCountScope counted;
    const auto target = timing::MakeTarget(kind, 1);
    const bool dudect = timing::MethodOf(kind) == timing::TMethod::mDudect;
    const std::size_t classes = target->ClassNames().size();
    const std::size_t calls = timing::CallsPerMeasurement(kind);
    const std::size_t operations = dudect ? timing::kPreparedCalls / calls * calls : kBatch / 100;
    timing::TRandom random(2);
    std::vector<std::uint8_t> inputs(operations * target->InputSize());
    timing::TRunSettings settings;
    settings.measurements = std::uint64_t{1} << 62;
    settings.batch = kBatch;
    settings.tupleBatch = operations / classes;
    timing::TDudectRun dudectRun(*target, settings);
    timing::TMarvinRun marvinRun(*target, settings);
    if (dudect)
        dudectRun.Step(); // the warm-up batch that sets the crops
    using Clock = std::chrono::steady_clock;
    double bareSeconds = 0, loopSeconds = 0, bareOps = 0, loopOps = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < operations; i += calls) {
            const std::size_t cls = random.Below(classes);
            target->Prepare(
                cls,
                std::span(inputs).subspan(i * target->InputSize(), calls * target->InputSize()),
                random);
        }
        const Clock::time_point start = Clock::now();
        std::uint8_t* input = inputs.data();
        for (std::size_t i = 0; i < operations; ++i, input += target->InputSize())
            target->Run(input);
        benchmark::DoNotOptimize(inputs.data());
        const Clock::time_point middle = Clock::now();
        if (dudect)
            dudectRun.Step();
        else
            marvinRun.Step();
        const Clock::time_point end = Clock::now();
        bareSeconds += std::chrono::duration<double>(middle - start).count();
        loopSeconds += std::chrono::duration<double>(end - middle).count();
        bareOps += static_cast<double>(operations);
        loopOps += static_cast<double>(dudect ? kBatch * calls : settings.tupleBatch * classes);
    }
    state.counters["bare_per_s"] = bareOps / bareSeconds;
    state.counters["loop_per_s"] = loopOps / loopSeconds;
    state.counters["calls_per_measurement"] = static_cast<double>(calls);
    state.counters["loop_over_bare"] = (loopOps / loopSeconds) / (bareOps / bareSeconds);
}

BENCHMARK_CAPTURE(BM_LoopBesideBare, aes_ni, timing::TTargetKind::tkAesNi)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoopBesideBare, aes_bitsliced, timing::TTargetKind::tkAesBitsliced)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoopBesideBare, aes_table, timing::TTargetKind::tkAesTable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoopBesideBare, raw_rsa_marvin, timing::TTargetKind::tkRawRsa)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
