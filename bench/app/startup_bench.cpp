// Start-up to the first shown window: the time from starting a program that shows the real
// window to the moment it reports the window up, beside the same for a bare Qt window showing a
// label, on the same platform plugin (QT_QPA_PLATFORM, offscreen when unset) and in a private
// state folder. The two run side by side, their repetitions randomly interleaved, so that both
// see the same machine. Shutting down is not counted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

long long NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Seconds from spawning the program to the moment it printed.
double StartUpSeconds(const char* program) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    const long long started = NowNs();
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0)
        throw std::runtime_error(std::string("cannot start ") + program);
    std::string output;
    char chunk[64];
    for (ssize_t got; (got = read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        output.append(chunk, static_cast<std::size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.empty())
        throw std::runtime_error(std::string("failed run of ") + program);
    return static_cast<double>(std::stoll(output) - started) / 1e9;
}

void Measure(benchmark::State& state, const char* program) {
    for (auto _ : state)
        state.SetIterationTime(StartUpSeconds(program));
}

void BM_StartupOrmalinDemoWindow(benchmark::State& state) {
    Measure(state, FORM_PROGRAM);
}
void BM_StartupMinimalQtWindow(benchmark::State& state) {
    Measure(state, MINIMAL_PROGRAM);
}

BENCHMARK(BM_StartupOrmalinDemoWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(20);
BENCHMARK(BM_StartupMinimalQtWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(20);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char folder[] = "/tmp/ormalin-bench-XXXXXX";
    if (mkdtemp(folder) != nullptr)
        setenv("XDG_STATE_HOME", folder, 1);
    // Repetitions of the two interleave at random unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
