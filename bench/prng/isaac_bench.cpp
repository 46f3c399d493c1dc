// ISAAC: the cost of Next, which mostly reads the current batch, beside the cost of one batch
// divided by the 256 outputs it yields.
#include "prng/isaac.h"

#include <benchmark/benchmark.h>

struct TIsaacProbe {
    static void Generate(TIsaac& g) { g.Generate(); }
};

namespace {

void BM_Isaac_Next(benchmark::State& state) {
    TIsaac g;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g.Next());
    }
}

// One iteration makes one batch; the counter reports it per output.
void BM_Isaac_BatchPerOutput(benchmark::State& state) {
    TIsaac g;
    for (auto _ : state) {
        TIsaacProbe::Generate(g);
        benchmark::DoNotOptimize(g);
    }
    state.counters["ns_per_output"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 256,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Isaac_Next);
BENCHMARK(BM_Isaac_BatchPerOutput);

} // namespace

BENCHMARK_MAIN();
