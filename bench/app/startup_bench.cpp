// Start-up to the first shown window: the time from starting a program that shows the real
// window to the moment it reports the window up, beside the same for a bare Qt window showing a
// label, in a private state folder. The two run side by side, their repetitions randomly
// interleaved, so that both see the same machine. Shutting down is not counted.
//
// Each pair runs on the platform plugin QT_QPA_PLATFORM names (offscreen when unset) and, where
// Xvfb and openbox are installed, once more on a private Xvfb server with openbox managing its
// windows, as a desktop would (ORMALIN_BENCH_DISPLAY picks its display, e.g. ":77"; by default
// Xvfb takes the first free one).
//
// Standard output is the benchmark library's (its JSON with --benchmark_format=json): every child
// writes to children.log in the state folder instead, the measured programs their errors too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

long long NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Where every child's output goes (set once the state folder exists).
std::string gChildLog = "/dev/null";

// Actions that send a child's standard error, and its standard output unless told, to the log.
class TChildOutput {
public:
    explicit TChildOutput(bool output = true) {
        posix_spawn_file_actions_init(&fActions);
        for (const int fd : {STDOUT_FILENO, STDERR_FILENO})
            if (fd != STDOUT_FILENO || output)
                posix_spawn_file_actions_addopen(&fActions, fd, gChildLog.c_str(),
                                                 O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    TChildOutput(const TChildOutput&) = delete;
    TChildOutput& operator=(const TChildOutput&) = delete;
    ~TChildOutput() { posix_spawn_file_actions_destroy(&fActions); }
    posix_spawn_file_actions_t* Get() { return &fActions; }

private:
    posix_spawn_file_actions_t fActions;
};

// Seconds from spawning the program with its arguments to the moment it printed.
double StartUpSeconds(const char* program, const std::vector<std::string>& arguments,
                      char** environment) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("no pipe");
    TChildOutput output(false);
    posix_spawn_file_actions_t& actions = *output.Get();
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const long long started = NowNs();
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environment);
    close(pipeFds[1]);
    if (spawned != 0)
        throw std::runtime_error(std::string("cannot start ") + program);
    std::string printed;
    char chunk[64];
    for (ssize_t got; (got = read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        printed.append(chunk, static_cast<std::size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || printed.empty())
        throw std::runtime_error(std::string("failed run of ") + program + " (see " + gChildLog +
                                 ")");
    return static_cast<double>(std::stoll(printed) - started) / 1e9;
}

// The environment with some variables set anew, as posix_spawn takes it.
class TEnvironment {
public:
    explicit TEnvironment(const std::vector<std::string>& overrides) : fStrings(overrides) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('=') + 1);
            bool replaced = false;
            for (const std::string& o : overrides)
                replaced = replaced || o.rfind(name, 0) == 0;
            if (!replaced)
                fStrings.push_back(text);
        }
        for (std::string& text : fStrings)
            fPointers.push_back(text.data());
        fPointers.push_back(nullptr);
    }
    char** Get() { return fPointers.data(); }

private:
    std::vector<std::string> fStrings;
    std::vector<char*> fPointers;
};

void Measure(benchmark::State& state, const char* program, std::vector<std::string> arguments,
             TEnvironment* environment) {
    for (auto _ : state)
        state.SetIterationTime(StartUpSeconds(program, arguments, environment->Get()));
}

bool OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

pid_t Spawn(std::vector<std::string> args, char** environment) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    TChildOutput output;
    if (posix_spawnp(&pid, argv[0], output.Get(), nullptr, argv.data(), environment) != 0)
        return 0;
    return pid;
}

// A private Xvfb server with openbox on it, for as long as the object lives.
class TDesktop {
public:
    // Null when Xvfb or openbox is missing or the server does not come up.
    static std::optional<std::string> Start(TDesktop& desktop, const std::string& folder) {
        if (!OnPath("Xvfb") || !OnPath("openbox"))
            return std::nullopt;
        int ready[2];
        if (pipe(ready) != 0)
            return std::nullopt;
        const char* wanted = std::getenv("ORMALIN_BENCH_DISPLAY");
        std::vector<std::string> args{"Xvfb"};
        if (wanted != nullptr && *wanted != '\0')
            args.push_back(wanted);
        // Xvfb writes its display number to this descriptor once it takes clients.
        args.insert(args.end(), {"-displayfd", std::to_string(ready[1]), "-screen", "0",
                                 "1280x1024x24", "-nolisten", "tcp"});
        desktop.fServer = Spawn(args, environ);
        close(ready[1]);
        std::string number;
        char chunk[16];
        for (ssize_t got; number.find('\n') == std::string::npos &&
                          (got = read(ready[0], chunk, sizeof chunk)) > 0;)
            number.append(chunk, static_cast<std::size_t>(got));
        close(ready[0]);
        if (desktop.fServer == 0 || number.empty())
            return std::nullopt;
        const std::string display = ":" + number.substr(0, number.find('\n'));
        // openbox runs its start-up command once it manages the screen.
        const std::string flag = folder + "/openbox-up";
        TEnvironment environment({"DISPLAY=" + display});
        desktop.fManager = Spawn({"openbox", "--startup", "touch " + flag}, environment.Get());
        for (int i = 0; i < 500 && !std::filesystem::exists(flag); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (desktop.fManager == 0 || !std::filesystem::exists(flag))
            return std::nullopt;
        return display;
    }
    TDesktop() = default;
    TDesktop(const TDesktop&) = delete;
    TDesktop& operator=(const TDesktop&) = delete;
    ~TDesktop() {
        for (const pid_t pid : {fManager, fServer})
            if (pid != 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
    }

private:
    pid_t fServer = 0;
    pid_t fManager = 0;
};

// The window alone; the window with the call log and the hidden Inspector as the program makes
// them, the log idle until the Inspector is opened (as the program did) or recording from the
// start (as it does); and the bare Qt window.
struct TStartUp {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
};

void Register(const std::string& suffix, TEnvironment* environment) {
    const TStartUp startUps[] = {
        {"BM_StartupOrmalinDemoWindow", FORM_PROGRAM, {}},
        {"BM_StartupWithInspector_LogIdle", FORM_PROGRAM, {"inspector"}},
        {"BM_StartupWithInspector_LogRecording", FORM_PROGRAM, {"inspector", "recording"}},
        {"BM_StartupMinimalQtWindow", MINIMAL_PROGRAM, {}},
    };
    for (const TStartUp& startUp : startUps) {
        benchmark::RegisterBenchmark((startUp.name + suffix).c_str(), Measure, startUp.program,
                                     startUp.arguments, environment)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(5)
            ->Repetitions(20);
    }
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char folder[] = "/tmp/ormalin-bench-XXXXXX";
    if (mkdtemp(folder) != nullptr) {
        setenv("XDG_STATE_HOME", folder, 1);
        gChildLog = std::string(folder) + "/children.log";
        std::fprintf(stderr, "The programs' and the desktop's output: %s\n", gChildLog.c_str());
    }
    TEnvironment given({});
    Register("", &given);
    TDesktop desktop;
    std::optional<TEnvironment> onDesktop;
    if (const auto display = TDesktop::Start(desktop, folder)) {
        onDesktop.emplace(std::vector<std::string>{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + *display});
        Register("_XvfbOpenbox", &*onDesktop);
    } else {
        std::fprintf(stderr, "No Xvfb with openbox: the start-up on a desktop is not measured.\n");
    }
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
