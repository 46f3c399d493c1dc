// Start-up to the first shown window: whole runs of a program that shows the real window and
// leaves, beside a minimal Qt window program, on the same platform plugin (QT_QPA_PLATFORM,
// offscreen when unset) and in a private state folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void RunOnce(const char* program) {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(program), nullptr};
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error(std::string("cannot start ") + program);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string("failed run of ") + program);
}

void BM_StartupOrmalinDemoWindow(benchmark::State& state) {
    for (auto _ : state)
        RunOnce(FORM_PROGRAM);
}

void BM_StartupMinimalQtWindow(benchmark::State& state) {
    for (auto _ : state)
        RunOnce(MINIMAL_PROGRAM);
}

BENCHMARK(BM_StartupOrmalinDemoWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StartupMinimalQtWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char folder[] = "/tmp/ormalin-bench-XXXXXX";
    if (mkdtemp(folder) != nullptr)
        setenv("XDG_STATE_HOME", folder, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
