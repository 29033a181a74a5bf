// vexlo trace: an I/O trace of any program's VISA calls (run), shown decoded by register (show), counted
// (summary), and replayed to a program as its VISA (replay). The recording and the replay are libraries of
// their own (tools/trace/); this file starts programs with them and reads their files.
#include "commands.h"
#include "register_names.h"
#include "trace/decode.h"
#include "trace/trace_file.h"
#include "values.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <cstring>

#if defined(_WIN32)
#include <process.h>
#include <stdlib.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vexlo::cli {

namespace {

namespace fs = std::filesystem;
using trace::Call;
using trace::Fn;

// One instance serves all four subcommands: run fills output and command, show fills file and the
// four filter texts, summary only file, replay file and command. The filter texts stay as typed
// until MakeFilter parses them, where an empty string means the option was not given.
struct TraceArgs {
    std::string output;
    std::string file;
    std::vector<std::string> command;
    std::vector<std::string> registers;
    std::string channels;
    std::string from;
    std::string to;
};

// ---- Starting a program ----

#if !defined(_WIN32)
fs::path OwnDirectory() {
    // The directory comes from the link the kernel keeps to the running executable, so it does not
    // depend on how vexlo was called. If the link cannot be read, the current directory stands in.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// A library of ours that goes with this vexlo: beside it in the build tree (tools/trace/), or in the folder of
// its own of an installation (lib/ARCH/vexlo/).
[[maybe_unused]] fs::path FindOwnLibrary(const char* variable, const std::string& file) {
    // A set variable wins over the search and is returned without checking that the file exists;
    // an empty one counts as unset.
    if (const char* chosen = std::getenv(variable); chosen != nullptr && *chosen != '\0') return chosen;
    const fs::path dir = OwnDirectory();
    for (const fs::path& candidate : {dir / "trace" / file, dir / ".." / VEXLO_TRACE_INSTALL_DIR / file}) {
        // With an error code, a candidate that cannot be examined counts as absent and the search
        // goes on instead of throwing. The result has its ".." resolved, since it ends up in the
        // environment of another program.
        std::error_code ec;
        if (fs::exists(candidate, ec)) return fs::weakly_canonical(candidate, ec);
    }
    throw ToolError("cannot find " + file + " beside " + dir.string() + " (or name it in " + variable + ")");
}
#endif

// This changes vexlo's own environment, which the started program inherits, so every call has to
// come before RunProgram. A value that is already there is overwritten.
void SetVariable(const std::string& name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

// Runs the program with the environment as it is now; its exit code, or 128 + the signal that ended it.
int RunProgram(const std::vector<std::string>& command) {
    // The pointers borrow the strings of command, which must stay unchanged until the program has
    // been started. The closing null marks the end of the list for the exec and spawn calls.
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Whatever vexlo has printed so far goes out before the program's own output, and no unwritten
    // buffer is copied into the forked child.
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(_WIN32)
    const intptr_t code = _spawnvp(_P_WAIT, argv[0], argv.data());
    if (code < 0) throw ToolError("cannot run " + command[0]);
    return static_cast<int>(code);
#else
    const pid_t pid = fork();
    if (pid < 0) throw ToolError("cannot start " + command[0]);
    if (pid == 0) {
        // execvp returns only when it fails. The child then leaves with _exit, so that it neither
        // runs the parent's exit handlers nor flushes its copy of the parent's buffers; 127 is the
        // shell's code for a command that could not be run.
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "vexlo trace: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    // A signal to vexlo itself can interrupt the wait while the program still runs, so EINTR waits
    // again; any other error means its status can no longer be had.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw ToolError("lost the program " + command[0]);
    }
    // A program that was ended by a signal has no exit code of its own. As in a shell, signal 11
    // gives 128 + 11 = 139.
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "vexlo trace: %s was ended by signal %d\n", command[0].c_str(), WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
#endif
}

#if !defined(_WIN32)
// The library first in LD_PRELOAD, before any the user put there (a vendor's VISA, which it then forwards to).
void Preload(const fs::path& library) {
    std::string value = library.string();
    // The colon is added only when something follows it: an unset or empty LD_PRELOAD gives the
    // library's path alone.
    if (const char* before = std::getenv("LD_PRELOAD"); before != nullptr && *before != '\0') value += ":" + std::string(before);
    SetVariable("LD_PRELOAD", value);
}
#endif

// ---- Reading ----

trace::Trace ReadOrFail(const std::string& path, bool allowPartial) {
    // A damaged trace arrives as the calls that could be read plus an error. With allowPartial the
    // caller gets both and has to report the error itself, as RunShow does at its end; otherwise
    // the error is thrown here.
    trace::Trace t = trace::ReadTrace(path);
    if (t.error && !allowPartial) throw ToolError(t.error->Text(path));
    return t;
}

// The unit is chosen from the whole nanoseconds, before rounding: 999 gives "999 ns", 1500 gives
// "1.5 us" and 2500000 gives "2.500 ms".
std::string Duration(std::uint64_t ns) {
    char text[32];
    if (ns < 1000) {
        std::snprintf(text, sizeof text, "%llu ns", static_cast<unsigned long long>(ns));
    } else if (ns < 1'000'000) {
        std::snprintf(text, sizeof text, "%.1f us", static_cast<double>(ns) / 1e3);
    } else if (ns < 1'000'000'000) {
        std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(ns) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ns) / 1e9);
    }
    return text;
}

// The pause before each call: from the end of the same thread's previous call to its start (none for a
// thread's first call).
std::vector<std::optional<std::uint64_t>> Pauses(const std::vector<Call>& calls) {
    // The result runs parallel to calls, index for index. An empty entry (first call of a thread)
    // is kept apart from a pause of 0.
    std::vector<std::optional<std::uint64_t>> out(calls.size());
    std::map<std::uint64_t, std::uint64_t> lastEnd;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        if (auto it = lastEnd.find(c.thread); it != lastEnd.end()) {
            // A call at 100 ns that lasts 50 ends at 150, so the thread's next call at 180 has a
            // pause of 30. If the next start is not after that end, the pause is 0, because the
            // unsigned subtraction would wrap to a huge number.
            out[i] = c.startNs > it->second ? c.startNs - it->second : 0;
        }
        lastEnd[c.thread] = c.startNs + c.durationNs;
    }
    return out;
}

// The kinds of condition are combined with "and", the entries within registers or channels with
// "or". An empty list or an unset time restricts nothing, so a default Filter keeps every call.
struct Filter {
    std::vector<std::string> registers;
    std::vector<ViUInt16> channels;
    std::optional<std::uint64_t> fromNs;
    std::optional<std::uint64_t> toNs;

    [[nodiscard]] bool Keeps(const Call& c) const {
        // Only the start of a call counts, and both limits are inclusive: a call that began before
        // fromNs is dropped even if it was still running then.
        if (fromNs && c.startNs < *fromNs) return false;
        if (toNs && c.startNs > *toNs) return false;
        if (registers.empty() && channels.empty()) return true;
        // Only In32 and Out32 calls are matched to a register, so a register or channel filter
        // drops all other calls, and also accesses to an address that FindRegister does not know.
        if (c.fn != Fn::In32 && c.fn != Fn::Out32) return false;
        const std::optional<trace::RegisterView> reg = trace::FindRegister(c.space, c.offset);
        if (!reg) return false;
        if (!registers.empty() &&
            std::none_of(registers.begin(), registers.end(), [&](const std::string& r) { return trace::RegisterMatches(*reg, r); })) {
            return false;
        }
        // A register outside any channel carries channel 0, which ParseChannels never returns, so
        // a channel filter drops it.
        return channels.empty() || std::find(channels.begin(), channels.end(), reg->channel) != channels.end();
    }
};

std::uint64_t ParseTime(const std::string& text) {
    const double seconds = ParseQuantity(text, "s");
    // Written as a negated comparison so that a value that is not a number would be refused too.
    if (!(seconds >= 0)) throw UsageError("a time must not be negative: " + text);
    // The cast cuts off the fraction, so 0.5 is added to round to the nearest nanosecond: 10ms is
    // 0.01 s and becomes 10000000, even if the product falls slightly short of it.
    return static_cast<std::uint64_t>(seconds * 1e9 + 0.5);
}

Filter MakeFilter(const TraceArgs& a) {
    Filter f;
    // A name, a channel register's name without its channel (CH_CONTROL), or an offset (0x188, cfg:0x0).
    for (const std::string& r : a.registers) {
        // The name is tried with the same RegisterMatches that Filter::Keeps uses later, so a name
        // accepted here can match an access there.
        const bool named = std::any_of(RegisterNames().begin(), RegisterNames().end(), [&](const NamedRegister& n) {
            const std::optional<trace::RegisterView> v = trace::FindRegister(static_cast<std::uint16_t>(n.reg.space), n.reg.offset);
            return v && trace::RegisterMatches(*v, r);
        });
        const std::optional<NamedRegister> byOffset = named ? std::nullopt : FindRegister(r);
        // An offset must also be known to trace::FindRegister, because Keeps looks up every access
        // there; without this check such a filter would silently show nothing.
        if (!named && (!byOffset || !trace::FindRegister(static_cast<std::uint16_t>(byOffset->reg.space), byOffset->reg.offset))) {
            throw UsageError("no register '" + r + "' (vexlo reg --list shows the names)");
        }
        // Keeps compares by name, so an offset is replaced by the name of the register found at
        // it.
        f.registers.push_back(named ? r : byOffset->name);
    }
    if (!a.channels.empty()) f.channels = ParseChannels(a.channels);
    if (!a.from.empty()) f.fromNs = ParseTime(a.from);
    if (!a.to.empty()) f.toNs = ParseTime(a.to);
    return f;
}

// Builds one entry of show's "calls" array. pause_ns and register are present even when there is
// nothing to tell, holding an empty Json, while vi, channel, value and fields are left out when
// they do not apply.
Json CallJson(const Call& c, const std::optional<std::uint64_t>& pause) {
    Json j = Json::MakeObject();
    j["line"] = static_cast<unsigned long long>(c.line);
    j["seq"] = static_cast<unsigned long long>(c.seq);
    j["fn"] = std::string(trace::FnName(c.fn));
    j["t_ns"] = static_cast<unsigned long long>(c.startNs);
    j["dur_ns"] = static_cast<unsigned long long>(c.durationNs);
    j["pause_ns"] = pause ? Json(static_cast<unsigned long long>(*pause)) : Json();
    j["thread"] = static_cast<unsigned long long>(c.thread);
    if (c.vi) j["vi"] = static_cast<unsigned long long>(*c.vi);
    if (c.fn == Fn::In32 || c.fn == Fn::Out32) {
        j["space"] = trace::SpaceName(c.space);
        j["offset"] = trace::HexWord(c.offset, 3);
        const std::optional<trace::RegisterView> reg = trace::FindRegister(c.space, c.offset);
        j["register"] = reg ? Json(reg->name) : Json();
        // Channel 0 stands for a register that belongs to no channel and is not written out as a
        // channel number.
        if (reg && reg->channel != 0) j["channel"] = reg->channel;
        if (c.value) {
            j["value"] = trace::HexWord(static_cast<std::uint32_t>(*c.value));
            if (reg) j["fields"] = trace::DecodeFields(*reg, static_cast<std::uint32_t>(*c.value));
        }
    } else if (c.fn == Fn::GetAttribute) {
        j["attribute"] = trace::AttributeName(c.attr);
        if (c.value) j["value"] = static_cast<long long>(*c.value);
    } else if (c.fn == Fn::Open) {
        j["resource"] = c.rsrc;
    }
    j["status"] = trace::StatusName(c.status);
    j["text"] = trace::Describe(c);
    return j;
}

// ---- The subcommands ----

void RunShow(Context& ctx, const TraceArgs& a) {
    // The filter is made before the file is read, so a mistyped register or time is reported
    // first.
    const Filter filter = MakeFilter(a);
    const trace::Trace t = ReadOrFail(a.file, true);
    // Pauses are worked out over all calls before any is filtered out. A shown pause therefore
    // runs from the thread's real previous call, even when the filter hides that one.
    const auto pauses = Pauses(t.calls);
    Json list = Json::MakeArray();
    if (!t.header.program.empty()) ctx.Text("# " + t.header.program + " (pid " + std::to_string(t.header.pid) + "), " + t.header.started + ", VISA " + t.header.visa);
    ctx.Text("#  line        time       pause  call");
    for (std::size_t i = 0; i < t.calls.size(); ++i) {
        const Call& c = t.calls[i];
        if (!filter.Keeps(c)) continue;
        char head[64];
        std::snprintf(head, sizeof head, "%7zu %11.6f %11s  ", c.line, static_cast<double>(c.startNs) / 1e9,
                      pauses[i] ? ("+" + Duration(*pauses[i])).c_str() : "");
        ctx.Text(head + trace::Describe(c));
        list.Push(CallJson(c, pauses[i]));
    }
    ctx.Out()["calls"] = std::move(list);
    // Thrown last, so that the calls read before the damage are already listed while the command
    // still ends with an error.
    if (t.error) throw ToolError(t.error->Text(a.file));
}

void RunSummary(Context& ctx, const TraceArgs& a) {
    const trace::Trace t = ReadOrFail(a.file, false);
    const auto pauses = Pauses(t.calls);
    struct Counts {
        unsigned long long reads = 0, writes = 0, pauseNs = 0, failed = 0;
    };
    std::map<std::pair<std::uint16_t, std::uint64_t>, std::pair<std::string, Counts>> perRegister;  // in address order
    std::map<std::string, unsigned long long> perFn;
    std::map<std::string, unsigned long long> perStatus;
    // Both sums run over all threads, so in a trace of several threads they can exceed the span
    // from first to last call.
    unsigned long long inCalls = 0;
    unsigned long long inPauses = 0;
    // The number of calls serves as "none found yet", since it is no valid index; it stays so when
    // no thread made a second call.
    std::size_t longest = t.calls.size();
    for (std::size_t i = 0; i < t.calls.size(); ++i) {
        const Call& c = t.calls[i];
        ++perFn[std::string(trace::FnName(c.fn))];
        if (c.status != 0) ++perStatus[trace::StatusName(c.status)];
        inCalls += c.durationNs;
        const std::uint64_t pause = pauses[i].value_or(0);
        inPauses += pause;
        // Only calls with a known pause compete. The first of them is taken even at 0, and the
        // strict comparison keeps the earliest of equal pauses.
        if (pauses[i] && (longest == t.calls.size() || pause > pauses[longest].value_or(0))) longest = i;
        if (c.fn != Fn::In32 && c.fn != Fn::Out32) continue;
        const std::optional<trace::RegisterView> reg = trace::FindRegister(c.space, c.offset);
        auto& [regName, n] = perRegister[{c.space, c.offset}];
        // The name is set at the first access to an address. An address without a known register
        // is listed under its space and offset instead of being left out.
        if (regName.empty()) regName = reg ? reg->name : trace::SpaceName(c.space) + " " + trace::HexWord(c.offset, 3);
        (c.fn == Fn::In32 ? n.reads : n.writes) += 1;
        n.pauseNs += pause;
        if (c.status != 0) ++n.failed;
    }
    // From the start of the first call listed to the end of the last one listed: a first start at
    // 1000 and a last call at 5000 that lasts 200 give 4200. An empty trace has no front or back
    // to ask and gives 0.
    const std::uint64_t span = t.calls.empty() ? 0 : t.calls.back().startNs + t.calls.back().durationNs - t.calls.front().startNs;

    ctx.Out()["calls"] = static_cast<unsigned long long>(t.calls.size());
    Json fns = Json::MakeObject();
    std::string fnText;
    for (const auto& [name, n] : perFn) {
        fns[name] = n;
        fnText += (fnText.empty() ? "" : ", ") + name + " " + std::to_string(n);
    }
    ctx.Out()["functions"] = std::move(fns);
    ctx.Out()["span_ns"] = static_cast<unsigned long long>(span);
    ctx.Out()["in_calls_ns"] = inCalls;
    ctx.Out()["in_pauses_ns"] = inPauses;
    ctx.Text("calls           " + std::to_string(t.calls.size()) + (fnText.empty() ? "" : " (" + fnText + ")"));
    ctx.Text("time            " + Duration(span) + " from first to last call: " + Duration(inCalls) + " in VISA calls, " +
             Duration(inPauses) + " in pauses between them");
    // Without a pause in the trace, both the text line and the two JSON keys are left out.
    if (longest < t.calls.size()) {
        const Call& c = t.calls[longest];
        ctx.Text("longest pause   " + Duration(*pauses[longest]) + " before line " + std::to_string(c.line) + ": " + trace::Describe(c));
        ctx.Out()["longest_pause_ns"] = static_cast<unsigned long long>(*pauses[longest]);
        ctx.Out()["longest_pause_line"] = static_cast<unsigned long long>(c.line);
    }
    Json statuses = Json::MakeObject();
    for (const auto& [name, n] : perStatus) {
        statuses[name] = n;
        ctx.Text("failed          " + std::to_string(n) + " with " + name);
    }
    ctx.Out()["statuses"] = std::move(statuses);
    ctx.Text("");
    ctx.Text("register                     reads  writes  pauses before");
    Json regs = Json::MakeArray();
    for (const auto& [address, entry] : perRegister) {
        const auto& [name, n] = entry;
        char row[160];
        std::snprintf(row, sizeof row, "%-26s %7llu %7llu  %13s", name.c_str(), n.reads, n.writes, Duration(n.pauseNs).c_str());
        ctx.Text(row);
        Json r = Json::MakeObject();
        r["register"] = name;
        r["reads"] = n.reads;
        r["writes"] = n.writes;
        r["pause_ns"] = n.pauseNs;
        r["failed"] = n.failed;
        regs.Push(std::move(r));
    }
    ctx.Out()["registers"] = std::move(regs);
}

void RunTrace(Context& ctx, const TraceArgs& a) {
    // The path is made absolute because the program reads it from its environment and may work in
    // another directory by then.
    const fs::path output = fs::absolute(a.output);
    std::error_code ec;
    // The removal also makes the existence check after the run meaningful: a file left from an
    // earlier run would pass for a new trace. That there is no old file is no error.
    fs::remove(output, ec);  // the first process that makes a VISA call creates it anew
    SetVariable(trace::TRACE_FILE_VARIABLE, output.string());
#if !defined(_WIN32)
    Preload(FindOwnLibrary("VEXLO_VISATRACE_LIBRARY", "libvexlo_visatrace.so"));
#endif
    const int code = RunProgram(a.command);
    if (!fs::exists(output, ec)) {
#if defined(_WIN32)
        std::fprintf(stderr, "vexlo trace: no trace was written: the program made no VISA call, or the proxy visa64.dll "
                             "(bin/visatrace/visa64.dll) is not beside it\n");
#else
        std::fprintf(stderr, "vexlo trace: no trace was written: the program made no VISA call\n");
#endif
    } else {
        // Read without ReadOrFail, so a trace cut short, for instance because the program was
        // killed, still has its readable calls counted.
        const trace::Trace t = trace::ReadTrace(output.string());
        std::fprintf(stderr, "vexlo trace: %zu calls in %s\n", t.calls.size(), output.string().c_str());
        ctx.Out()["calls"] = static_cast<unsigned long long>(t.calls.size());
    }
    ctx.Out()["trace"] = output.string();
    ctx.Out()["exit"] = code;
    // std::exit does not return to the caller, so the output has to be finished and flushed here.
    // The program's exit code becomes vexlo's own.
    ctx.Finish();
    std::fflush(stdout);
    std::exit(code);
}

void RunReplay(Context& ctx, const TraceArgs& a) {
    // Reading the trace here refuses a damaged file before the program is started; afterwards only
    // its number of calls is used.
    const trace::Trace t = ReadOrFail(a.file, false);
    // The process id in the name keeps replays that run at the same time apart.
    const fs::path report = fs::temp_directory_path() / ("vexlo-replay-" + std::to_string(
#if defined(_WIN32)
                                                                              _getpid()
#else
                                                                              getpid()
#endif
                                                                                  ) + ".txt");
    std::error_code ec;
    // A report left by an earlier process with the same id would otherwise be read as the verdict
    // of this run.
    fs::remove(report, ec);
    SetVariable(trace::REPLAY_FILE_VARIABLE, fs::absolute(a.file).string());
    SetVariable(trace::REPLAY_REPORT_VARIABLE, report.string());
#if !defined(_WIN32)
    Preload(FindOwnLibrary("VEXLO_REPLAYVISA_LIBRARY", "libvexlo_replayvisa.so"));
#endif
    const int code = RunProgram(a.command);
    std::ifstream in(report);
    std::stringstream text;
    // If no report was written, the stream is not open, nothing is copied and result stays empty,
    // which is taken below as "no VISA call".
    text << in.rdbuf();
    fs::remove(report, ec);
    const std::string result = text.str();
    std::fputs(result.c_str(), stderr);
    const bool passed = result.rfind("replay: passed", 0) == 0;
    // The 8 skips "replay: ", and the rest of the first line is the verdict: "replay: failed at 3"
    // has its line end at 19, so 11 characters are taken. Without a line end the count is huge and
    // substr takes all that is left.
    ctx.Out()["replay"] = passed ? "passed" : (result.empty() ? "no VISA call was made" : result.substr(8, result.find('\n') - 8));
    ctx.Out()["report"] = result;
    ctx.Out()["recorded_calls"] = static_cast<unsigned long long>(t.calls.size());
    ctx.Out()["exit"] = code;
    ctx.Finish();
    std::fflush(stdout);
    if (result.empty()) std::fprintf(stderr, "vexlo trace replay: the program made no VISA call\n");
    // The program's own exit code counts only after a passed replay. Otherwise the result is
    // EXIT_CALL_FAILED, even if the program ended with 0.
    std::exit(passed ? code : EXIT_CALL_FAILED);
}

}  // namespace

void AddTraceCommands(CLI::App& app, Context& ctx) {
    // The options write into these fields and the callbacks read them while the command line is
    // parsed, after this function has returned. The callbacks hold the shared pointer by value and
    // so keep the fields alive; ctx is held by reference and must outlive app.
    auto a = std::make_shared<TraceArgs>();
    CLI::App* traceCmd = app.add_subcommand(
        "trace", "I/O trace of any program's VISA calls: record, show decoded by register, count, replay as a test");
    traceCmd->require_subcommand(1);

    CLI::App* run = traceCmd->add_subcommand(
        "run", "Run a program and record every VISA call it makes, on whichever VISA library it uses: "
               "vexlo trace run -o FILE -- PROGRAM ARGS...");
    run->add_option("-o,--output", a->output, "the trace file (JSON Lines; overwritten)")->required();
    // Everything after -- is taken as positional, so options meant for the program are not read as
    // vexlo's own.
    run->add_option("command", a->command, "the program and its arguments (after --)")->required()->expected(-1);
    run->callback([&ctx, a] {
        // This comes before RunTrace, whose first steps delete the old output file.
        ctx.RequireLocal("trace run", "it records the VISA calls of a program on this machine");
        RunTrace(ctx, *a);
    });

    CLI::App* show = traceCmd->add_subcommand(
        "show", "Show a trace decoded: register, channel, fields and status by name, the pause before each call");
    show->add_option("file", a->file, "the trace file")->required();
    show->add_option("--register", a->registers, "only accesses of this register (CH_CONTROL, CH_CONTROL[3]); repeatable");
    show->add_option("--channel", a->channels, "only accesses of these channels' registers: 3, 1-4, 1,5");
    show->add_option("--from", a->from, "only calls from this time on (since the trace began: 10ms, 1.5s)");
    show->add_option("--to", a->to, "only calls up to this time");
    show->callback([&ctx, a] { RunShow(ctx, *a); });

    CLI::App* summary = traceCmd->add_subcommand(
        "summary", "Count a trace's calls per function and per register, and the time spent in pauses");
    summary->add_option("file", a->file, "the trace file")->required();
    summary->callback([&ctx, a] { RunSummary(ctx, *a); });

    CLI::App* replay = traceCmd->add_subcommand(
        "replay", "Run a program on a replay VISA that answers from a recorded trace and checks every call against it: "
                  "vexlo trace replay FILE -- PROGRAM ARGS...");
    // The file is declared before command because positionals are filled in order: the first word
    // is the trace, the rest the program.
    replay->add_option("file", a->file, "the recorded trace")->required();
    replay->add_option("command", a->command, "the program and its arguments (after --)")->required()->expected(-1);
    replay->callback([&ctx, a] {
        ctx.RequireLocal("trace replay", "it plays a trace against the driver in this process");
        RunReplay(ctx, *a);
    });
}

}  // namespace vexlo::cli
