// vexlo reset, vexlo selftest [--extended].
#include "access/visa.h"
#include "commands.h"
#include "progress.h"
#include "sim_access.h"
#include "values.h"

#if !defined(VEXLO_USE_INSTALLED_VISA)
#include "vexlo_sim/chassis.h"
#endif

#include <CLI/CLI.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace vexlo::cli {

namespace {

constexpr ViBusAddress FPGA_REVISION_OFFSET = 0x00;  // a read-only register whose read has no side effect
constexpr int TIMED_READS = 2000;

// The cost of one register access on this VISA and module, from a short run of reads.
// On a module server the server's own estimate is used: its modules' accesses cannot be timed from here.
constexpr double SERVER_ACCESS_SECONDS = 1e-6;

double MeasureAccessSeconds(Context& ctx) {
    if (ctx.Remote()) return SERVER_ACCESS_SECONDS;
    const ViSession vi = ctx.Instrument();
    ViUInt32 word = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < TIMED_READS; ++i) {
        if (viIn32(vi, VI_PXI_BAR0_SPACE, FPGA_REVISION_OFFSET, &word) != VI_SUCCESS) break;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / TIMED_READS;
}

// The self-test's levels as the driver measures them: the first two of each phase, within 3 % of the level.
constexpr double TEST_TOLERANCE = 0.03;
constexpr double VOLTAGE_TEST_LEVELS[] = {3.0, 15.0};
constexpr double CURRENT_TEST_LEVELS[] = {0.002, 0.01};

// On the simulated module the faults that make a self-test fail are known: name the test, channel and level.
std::string SimulatedCause(const Context& ctx, bool extended) {
#if defined(VEXLO_USE_INSTALLED_VISA)
    static_cast<void>(ctx);
    static_cast<void>(extended);
    return {};
#else
    if (ctx.Remote() || SimulatedChassis() == nullptr) return {};  // the server's modules are not this process's
    sim::Module* m = nullptr;
    try {
        m = &RequireSimulatedModule("selftest", ctx.Options().resource);
    } catch (const std::exception&) {
        return {};
    }
    const sim::WaveformMemory& memory = m->Memory().Storage();
    for (const sim::WaveformMemory::FlippedBit& f : memory.FlippedBits()) {
        return "the memory test read waveform memory word " + Hex(f.address) + " back wrong (bits " +
               Hex(f.mask, 16) + " flipped: vexlo sim fault set memory-flip)";
    }
    if (memory.StuckMask() != 0) {
        return "the memory test found waveform memory data lines " + Hex(memory.StuckMask(), 16) +
               " stuck (vexlo sim fault set memory-stuck)";
    }
    if (!extended) return {};
    // The voltage phase runs over every channel before the current phase.
    for (const bool current : {false, true}) {
        for (unsigned c = 1; c <= VEXLO_CHANNEL_COUNT; ++c) {
            const double e = m->Channels().Hardware(c).extraError;
            if (e == 0.0) continue;
            for (const double level : current ? CURRENT_TEST_LEVELS : VOLTAGE_TEST_LEVELS) {
                if (std::fabs(e) > level * TEST_TOLERANCE) {
                    const char* unit = current ? "A" : "V";
                    return "the level test of channel " + std::to_string(c) + " failed at " +
                           support::FormatValue(level, unit) + " in " + (current ? "current" : "voltage") +
                           " mode: its output is off by " + support::FormatValue(e, unit) + ", more than " +
                           support::FormatValue(level * TEST_TOLERANCE, unit) +
                           " (vexlo sim fault set channel-error)";
                }
            }
        }
    }
    return {};
#endif
}

constexpr ViInt16 RESULT_NOT_WRITTEN = -1;

void RunSelfTest(Context& ctx, bool extended) {
    ModuleSession* s = ctx.Session();
    ViInt16 result = RESULT_NOT_WRITTEN;
    ViStatus st = VI_SUCCESS;
    const char* name = extended ? "Vexlo_PerformExtendedSelfTest" : "Vexlo_PerformSelfTest";
    if (extended) {
        const ProgressTask task{"extended self-test", ExtendedSelfTestSeconds(MeasureAccessSeconds(ctx))};
        RunWithProgress(ctx.ShowProgress(), task, [&] { st = ctx.Calls().PerformExtendedSelfTest(s, &result); });
    } else {
        st = ctx.Calls().PerformSelfTest(s, &result);
    }
    ctx.Out()["test"] = extended ? "extended" : "quick";
    // A test that ran and failed (result 1) is a failed test whatever its status: exit 3, with the status said.
    if (st < VI_SUCCESS && result != VEXLO_SELFTEST_FAILED) ctx.Check(name, st);
    if (st > VI_SUCCESS) ctx.Check(name, st);
    const bool passed = st == VI_SUCCESS && result == VEXLO_SELFTEST_PASSED;
    ctx.Out()["result"] = passed ? "passed" : "failed";
    ctx.Out()["result_code"] = static_cast<int>(result);
    std::string line = std::string(extended ? "extended" : "quick") + " self-test " + (passed ? "passed" : "FAILED");
    if (!passed) {
        if (st < VI_SUCCESS) {
            const support::Explanation why = ctx.Explain(name, st);
            ctx.Out()["status"] = StatusJson(st);
            ctx.Out()["reason"] = why.reason;
            line += ": " + why.text;
        }
        const std::string cause = SimulatedCause(ctx, extended);
        if (!cause.empty()) {
            ctx.Out()["simulated_cause"] = cause;
            line += (st < VI_SUCCESS ? "; on the simulated module " : ": on the simulated module ") + cause;
        }
    }
    ctx.Text(line);
    if (!passed) throw TestFailed();
}

}  // namespace

void AddMaintenanceCommands(CLI::App& app, Context& ctx) {
    CLI::App* reset = app.add_subcommand("reset", "Reset the module to its default state (Vexlo_Reset)");
    reset->callback([&ctx] {
        ctx.Check("Vexlo_Reset", ctx.Calls().Reset(ctx.Session()));
        ctx.Text("module reset: every channel stopped and disconnected, DC 0 V in voltage mode, software trigger, "
                 "clocks and PXI lines at their defaults, digital I/O inputs");
        ctx.Out()["reset"] = true;
    });

    CLI::App* selftest = app.add_subcommand(
        "selftest", "Run the quick self-test, or the extended one (all levels and the full memory pass). "
                    "Both reset the module and overwrite waveform memory. Exit code 3 when the test fails");
    auto extended = std::make_shared<bool>(false);
    selftest->add_flag("--extended", *extended, "the extended self-test (long: shows progress on a terminal)");
    selftest->callback([&ctx, extended] { RunSelfTest(ctx, *extended); });
}

}  // namespace vexlo::cli
