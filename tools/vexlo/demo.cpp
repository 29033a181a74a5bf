// vexlo demo: the module at work, on the simulated module: open it, show who it is, test it, give four channels
// four kinds of output, start and trigger them, and plot what they drive.
#include "commands.h"
#include "info.h"
#include "scope.h"
#include "sim_access.h"
#include "values.h"

#include <CLI/CLI.hpp>

#if !defined(VEXLO_USE_INSTALLED_VISA)
#include "vexlo_sim/chassis.h"
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace vexlo::cli {

namespace {

struct DemoArgs {
    std::string out = "demo.png";
    std::string duration = "3ms";
};

// The four channels of the demo.
constexpr ViUInt16 SINE = 1, SQUARE = 2, TRIANGLE = 3, DC = 4;
constexpr double FREQUENCY = 1000.0;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Whether the module in front of the tool has not been initialised since it was powered up.
bool FirstOpenAhead(Context& ctx) {
#if defined(VEXLO_USE_INSTALLED_VISA)
    static_cast<void>(ctx);
    return false;
#else
    sim::Chassis& chassis = RequireSimulatedChassis("demo");
    if (!chassis.AcquireState()) throw ToolError(chassis.StateError());  // held until the session closes
    const sim::Module& m = RequireSimulatedModule("demo", ctx.Options().resource);
    return !reg::module_ctrl::INITIALISED.IsSet(m.Peek(reg::MODULE_CTRL));
#endif
}

void Waveform(Context& ctx, ViUInt16 c, ViUInt16 mode, ViUInt16 shape, double amplitude, double offset, double duty) {
    ModuleSession* s = ctx.Session();
    ctx.Check("Vexlo_ConfigOutputFunction", Vexlo_ConfigOutputFunction(s, c, VEXLO_FUNCTION_WAVEFORM, mode));
    ctx.Check("Vexlo_ConfigWaveform", Vexlo_ConfigWaveform(s, c, shape, FREQUENCY, amplitude, offset, 0.0, duty));
    // Continuous playback, at the sample period the synthesis chose.
    ViUInt16 playback = 0;
    ViUInt32 count = 0;
    double period = 0.0;
    ctx.Check("Vexlo_QueryWaveformPlayback", Vexlo_QueryWaveformPlayback(s, c, &playback, &count, &period));
    ctx.Check("Vexlo_ConfigWaveformPlayback",
              Vexlo_ConfigWaveformPlayback(s, c, VEXLO_PLAYBACK_CONTINUOUS, count == 0 ? 1 : count, period));
}

void RunDemo(Context& ctx, const DemoArgs& a) {
    const auto start = std::chrono::steady_clock::now();
    PrepareVisa(ctx.Options());
    const bool first = FirstOpenAhead(ctx);
    ctx.Text("Vexlo demo on " + ctx.Options().resource + " (simulated module)");

    // 1. Open. A module's first open after power-up runs its start-up sequence and a reset.
    ModuleSession* s = ctx.Session();
    char line[200];
    std::snprintf(line, sizeof line, "1. opened in %.2f s%s", Seconds(start),
                  first ? " (first open after power-up: start-up sequence and reset)" : "");
    ctx.Text(line);
    ctx.Out()["first_open"] = first;

    // 2. Identity.
    const Identity id = QueryIdentity(ctx);
    ctx.Out()["identity"] = IdentityJson(id);
    ctx.Text("2. identity: serial " + id.serialNumber + ", board revision " + id.boardRevision + ", FPGA " +
             id.fpgaRevision + ", calibrated " + id.calibrationDate + ", driver " + id.driverRevision + ", slot " +
             std::to_string(id.slot));

    // 3. The quick self-test (it resets the module and overwrites waveform memory, so it comes first).
    ViInt16 result = VEXLO_SELFTEST_FAILED;
    ctx.Check("Vexlo_PerformSelfTest", Vexlo_PerformSelfTest(s, &result));
    const bool passed = result == VEXLO_SELFTEST_PASSED;
    ctx.Out()["selftest"] = passed ? "passed" : "failed";
    ctx.Text(std::string("3. quick self-test ") + (passed ? "passed" : "FAILED"));
    if (!passed) throw TestFailed();

    // 4. Four channels, four kinds of output.
    Waveform(ctx, SINE, VEXLO_MODE_VOLTAGE, VEXLO_SHAPE_SINE, 10.0, 15.0, 50.0);
    Waveform(ctx, SQUARE, VEXLO_MODE_VOLTAGE, VEXLO_SHAPE_SQUARE, 10.0, 5.0, 40.0);
    Waveform(ctx, TRIANGLE, VEXLO_MODE_CURRENT, VEXLO_SHAPE_TRIANGLE, 0.016, 0.010, 50.0);
    ctx.Check("Vexlo_ConfigOutputFunction", Vexlo_ConfigOutputFunction(s, DC, VEXLO_FUNCTION_DC, VEXLO_MODE_VOLTAGE));
    ctx.Check("Vexlo_ConfigureDcAmplitude", Vexlo_ConfigureDcAmplitude(s, DC, 5.0));
    double level = 0.0;
    ctx.Check("Vexlo_QueryDcAmplitude", Vexlo_QueryDcAmplitude(s, DC, &level));
    ctx.Text("4. channel 1: 1 kHz sine, 10 V peak to peak around 15 V");
    ctx.Text("   channel 2: 1 kHz square, 40 % duty, 0 to 10 V");
    ctx.Text("   channel 3: 1 kHz triangle in current mode, 2 to 18 mA");
    ctx.Text("   channel 4: calibrated DC level 5 V (reads back " + FormatLevel(level, VEXLO_MODE_VOLTAGE) + ")");

    // 5. Start the four on the software trigger and fire it.
    for (ViUInt16 c = SINE; c <= DC; ++c) {
        ctx.Check("Vexlo_ConfigTrigSource", Vexlo_ConfigTrigSource(s, c, VEXLO_TRIG_SOFTWARE, 0));
        ctx.Check("Vexlo_InitiateTrigger", Vexlo_InitiateTrigger(s, c));
    }
    ctx.Check("Vexlo_ForceTrigger", Vexlo_ForceTrigger(s, VEXLO_FORCE_SOFTWARE));
    ctx.Text("5. channels 1 to 4 started and triggered (software trigger)");

    // 6. What they drive, from the trigger on.
    const std::string path =
        WriteScope(ctx, {SINE, SQUARE, TRIANGLE, DC}, ParseQuantity(a.duration, "s"), 2e-6, a.out, true);
    const std::string absolute = std::filesystem::absolute(path).string();
    ctx.Out()["plot"] = absolute;
    std::snprintf(line, sizeof line, "6. plot of %s of the four outputs: %s", a.duration.c_str(), absolute.c_str());
    ctx.Text(line);
    std::snprintf(line, sizeof line, "done in %.1f s; the module keeps these settings (vexlo info shows them)",
                  Seconds(start));
    ctx.Text(line);
    // A running channel refuses changes of its function, mode and waveform: say how to free them.
    ctx.Text("channels 1 to 4 keep running: vexlo trigger abort 1-4 stops them before you change them");
    ctx.Out()["running"] = Json::MakeArray();
    for (ViUInt16 c = SINE; c <= DC; ++c) ctx.Out()["running"].Push(static_cast<int>(c));
}

}  // namespace

void AddDemoCommands(CLI::App& app, Context& ctx) {
    auto a = std::make_shared<DemoArgs>();
    CLI::App* demo = app.add_subcommand(
        "demo", "Show the module at work on the simulated module: open, identity, quick self-test, a sine, a square, "
                "a triangle in current mode and a DC level on channels 1-4, triggered, and a plot of them");
    demo->add_option("--out,-o", a->out, "the plot: .png, .svg or .csv")->capture_default_str();
    demo->add_option("--duration,-d", a->duration, "how long a stretch to plot")->capture_default_str();
    demo->callback([&ctx, a] {
        ctx.RequireLocal("demo", "it draws the simulated module of this process");
        RunDemo(ctx, *a);
    });
}

}  // namespace vexlo::cli
