// vexlo reset, vexlo selftest [--extended].
#include "access/visa.h"
#include "commands.h"
#include "progress.h"

#include <CLI/CLI.hpp>

#include <chrono>

namespace vexlo::cli {

namespace {

constexpr ViBusAddress FPGA_REVISION_OFFSET = 0x00;  // a read-only register whose read has no side effect
constexpr int TIMED_READS = 2000;

// The cost of one register access on this VISA and module, from a short run of reads.
double MeasureAccessSeconds(Context& ctx) {
    const ViSession vi = ctx.Instrument();
    ViUInt32 word = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < TIMED_READS; ++i) {
        if (viIn32(vi, VI_PXI_BAR0_SPACE, FPGA_REVISION_OFFSET, &word) != VI_SUCCESS) break;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / TIMED_READS;
}

void RunSelfTest(Context& ctx, bool extended) {
    ModuleSession* s = ctx.Session();
    ViInt16 result = VEXLO_SELFTEST_FAILED;
    ViStatus st = VI_SUCCESS;
    if (extended) {
        const ProgressTask task{"extended self-test", ExtendedSelfTestSeconds(MeasureAccessSeconds(ctx))};
        RunWithProgress(ctx.ShowProgress(), task, [&] { st = Vexlo_PerformExtendedSelfTest(s, &result); });
        ctx.Check("Vexlo_PerformExtendedSelfTest", st);
    } else {
        ctx.Check("Vexlo_PerformSelfTest", Vexlo_PerformSelfTest(s, &result));
    }
    const bool passed = result == VEXLO_SELFTEST_PASSED;
    ctx.Out()["test"] = extended ? "extended" : "quick";
    ctx.Out()["result"] = passed ? "passed" : "failed";
    ctx.Out()["result_code"] = static_cast<int>(result);
    ctx.Text(std::string(extended ? "extended" : "quick") + " self-test " + (passed ? "passed" : "FAILED"));
    if (!passed) throw TestFailed();
}

}  // namespace

void AddMaintenanceCommands(CLI::App& app, Context& ctx) {
    CLI::App* reset = app.add_subcommand("reset", "Reset the module to its default state (Vexlo_Reset)");
    reset->callback([&ctx] {
        ctx.Check("Vexlo_Reset", Vexlo_Reset(ctx.Session()));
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
