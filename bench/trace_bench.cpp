// The cost of the I/O trace: `vexlo --json info` on an initialised simulated module (about 2 800 VISA calls)
// started as a user starts it, untraced and under the interposer, in alternation so that both see the same load
// of a shared machine; the figure is the traced run's time beside the untraced one. And the cost per call: a
// program of 200 000 register reads, untraced and traced.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scratch_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::filesystem::path Scratch() { return vexlo::bench::ScratchDirectory("trace-bench"); }

const std::string VEXLO = VEXLO_TOOL_PATH;
const std::string INTERPOSER = VEXLO_VISATRACE_PATH;
const std::string SUBJECT = VEXLO_TRACE_SUBJECT_PATH;

// Seconds from start to exit of a program; fails the benchmark on a non-zero exit. With traced, under the
// interposer, its trace written (anew) in the scratch directory.
double Run(benchmark::State& state, const std::vector<std::string>& args, bool traced) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string trace = (Scratch() / "trace.jsonl").string();
    std::error_code ec;
    std::filesystem::remove(trace, ec);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    if (traced) {
        env.push_back("LD_PRELOAD=" + INTERPOSER);
        env.push_back("VEXLO_TRACE_FILE=" + trace);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        state.SkipWithError(("failed: " + args[0]).c_str());
    }
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double>(end - start).count();
}

void Prepare(benchmark::State& state) {
    setenv("XDG_STATE_HOME", Scratch().c_str(), 1);
    unsetenv("VEXLO_SIM_STATE");
    unsetenv("LD_PRELOAD");
    static bool initialised = false;
    if (!initialised) {
        Run(state, {VEXLO, "info"}, false);  // the first open after power-up, once
        initialised = true;
    }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Each iteration runs the program untraced and traced, in turn; the counters give the median of each (a shared
// machine's stalls fall on either side, and the median leaves them out) and the overhead; the benchmark's own time
// is the pair's.
void Compare(benchmark::State& state, const std::vector<std::string>& args) {
    Prepare(state);
    std::vector<double> untraced;
    std::vector<double> traced;
    for (auto _ : state) {
        untraced.push_back(Run(state, args, false));
        traced.push_back(Run(state, args, true));
    }
    const double plain = Median(untraced);
    const double withTrace = Median(traced);
    state.counters["untraced_ms"] = plain * 1e3;
    state.counters["traced_ms"] = withTrace * 1e3;
    state.counters["overhead_%"] = (withTrace - plain) / plain * 100.0;
}

void BM_VexloInfoJsonUntracedAndTraced(benchmark::State& state) { Compare(state, {VEXLO, "--json", "info"}); }
void BM_200000ReadsUntracedAndTraced(benchmark::State& state) { Compare(state, {SUBJECT, "exit", "200000"}); }

BENCHMARK(BM_VexloInfoJsonUntracedAndTraced)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_200000ReadsUntracedAndTraced)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
