// The vexlo tool as a user starts it: `vexlo --json info` on an initialised simulated module, from process start
// to exit, beside `true` started the same way (the cost of starting a process); and `vexlo scope` of all sixteen
// channels over 100 ms into PNG and CSV, beside the same info run. The module's state lives in a scratch
// directory made for the run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scratch_dir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::filesystem::path Scratch() { return vexlo::bench::ScratchDirectory("cli-bench"); }

// Starts a program with the arguments, waits for it, and fails the benchmark on a non-zero exit.
void Run(benchmark::State& state, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        state.SkipWithError(("failed: " + args[0]).c_str());
    }
    posix_spawn_file_actions_destroy(&actions);
}

const std::string VEXLO = VEXLO_TOOL_PATH;

void Prepare(benchmark::State& state) {
    setenv("XDG_STATE_HOME", Scratch().c_str(), 1);
    unsetenv("VEXLO_SIM_STATE");
    static bool initialised = false;
    if (!initialised) {
        // The first open after power-up (a second of start-up sequence) and the demo's waveforms, once.
        Run(state, {VEXLO, "demo", "--out", (Scratch() / "demo.png").string()});
        initialised = true;
    }
}

void BM_True(benchmark::State& state) {
    Prepare(state);
    for (auto _ : state) Run(state, {"/bin/true"});
}
void BM_VexloInfoJson(benchmark::State& state) {
    Prepare(state);
    for (auto _ : state) Run(state, {VEXLO, "--json", "info"});
}
void BM_VexloScope16Channels100msPng(benchmark::State& state) {
    Prepare(state);
    const std::string out = (Scratch() / "scope.png").string();
    for (auto _ : state) Run(state, {VEXLO, "scope", "all", "--duration", "100ms", "--out", out});
}
void BM_VexloScope16Channels100msCsv(benchmark::State& state) {
    Prepare(state);
    const std::string out = (Scratch() / "scope.csv").string();
    for (auto _ : state) Run(state, {VEXLO, "scope", "all", "--duration", "100ms", "--out", out});
}

BENCHMARK(BM_True)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VexloInfoJson)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VexloScope16Channels100msPng)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VexloScope16Channels100msCsv)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
