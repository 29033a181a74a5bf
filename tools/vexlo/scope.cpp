// vexlo scope: a plot or a CSV of what channels of the simulated module output over time.
#include "capture.h"
#include "commands.h"
#include "scope_model.h"
#include "scope.h"
#include "sim_access.h"
#include "values.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>

namespace vexlo::cli {

namespace {

// Samples what chosen channels of the simulated module output over time and writes the result as a
// plot or a table. The subcommand's callback turns its option texts into channel numbers and
// seconds and passes them to WriteScope. That checks them, opens the session through the serial
// number query, takes the capture from the module server or from this process, then adds the
// title, writes the output and fills the JSON report. The query has to precede the capture, which
// reads module state that opening the session sets up.
bool EndsWith(const std::string& s, const std::string& tail) {
    // The length test comes first because the subtraction would wrap for a text shorter than the
    // tail. The comparison is case-sensitive, so "plot.PNG" does not match ".png".
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Quantities stay as text until the callback parses their units; the initialisers are the defaults
// shown in the help.
struct ScopeArgs {
    std::vector<std::string> channels;
    std::string duration = "5ms";
    std::string step = "2us";
    std::string out = "scope.png";
    std::string from = "trigger";
};

// The limit counts samples per channel, not over all channels together.
constexpr std::size_t MAX_SAMPLES = 10'000'000;

}  // namespace

std::string WriteScope(Context& ctx, const std::vector<ViUInt16>& channels, double duration, double step,
                       const std::string& out, bool fromTrigger) {
    // Written as negated comparisons so that NaN, for which each comparison is false, is refused
    // too.
    if (!(duration > 0) || !(step > 0)) throw UsageError("--duration and --step must be positive");
    // Both ends are sampled: 5 ms at 2 us is 2500 steps and 2501 samples. The 1e-9 rescues
    // quotients that rounding leaves just under a whole number, as 0.3 / 0.1 does, which would
    // otherwise lose the last sample.
    const double count = std::floor(duration / step + 1e-9) + 1;
    // Compared as a double, before the conversion to std::size_t below, which is undefined for a
    // value that does not fit.
    if (count > static_cast<double>(MAX_SAMPLES)) throw UsageError("too many samples: make --step longer");
    if (!EndsWith(out, ".png") && !EndsWith(out, ".svg") && !EndsWith(out, ".csv")) {
        throw UsageError("--out must end in .png, .svg or .csv");
    }
    // The session first: it loads the module's state (and initialises a freshly powered module).
    char serial[VEXLO_SERIAL_NUMBER_SIZE] = {};
    ctx.Check("Vexlo_QuerySerialNumber", ctx.Calls().QuerySerialNumber(ctx.Session(), serial));
    // The simulated module of the module server (its Scope stream), or of this process.
    Capture cap = ctx.Remote() ? ctx.Server().Scope(ctx.Options().resource, channels, static_cast<std::size_t>(count),
                                                    step, !fromTrigger)
                               : RenderOutputs(RequireSimulatedModule("scope", ctx.Options().resource), channels,
                                               static_cast<std::size_t>(count), step,
                                               fromTrigger ? ScopeOrigin::LastTrigger : ScopeOrigin::Now);
    ViInt16 slot = 0;
    ctx.Check("Vexlo_QuerySlotNumber", ctx.Calls().QuerySlotNumber(ctx.Session(), &slot));
    cap.title = "Vexlo 16-channel DAC, slot " + std::to_string(slot) + ", serial " + serial + " (simulated)";
    if (EndsWith(out, ".csv")) {
        WriteCsv(cap, out);
    } else {
        WritePlot(cap, out);
    }
    ctx.Out()["file"] = out;
    ctx.Out()["samples"] = static_cast<unsigned long long>(cap.samples);
    ctx.Out()["step_s"] = step;
    ctx.Out()["origin"] = fromTrigger ? "last trigger" : "now";
    Json list = Json::MakeArray();
    for (const ChannelTrace& t : cap.channels) {
        Json j = Json::MakeObject();
        j["channel"] = t.channel;
        j["unit"] = t.current ? "A" : "V";
        j["connected"] = t.connected;
        j["description"] = t.description;
        list.Push(std::move(j));
    }
    ctx.Out()["channels"] = std::move(list);
    return out;
}

namespace {

// "5 ms", "1 s", "200 µs"
std::string Span(double seconds) {
    char text[48];
    // Picks the unit that keeps the number at 1 or more: 0.005 becomes "5 ms" and 1.5 becomes "1.5
    // s".
    if (seconds >= 1.0) {
        std::snprintf(text, sizeof text, "%g s", seconds);
        return text;
    }
    if (seconds >= 1e-3) {
        std::snprintf(text, sizeof text, "%g ms", seconds * 1e3);
        return text;
    }
    return support::FormatValue(seconds * 1e6, "us");
}

}  // namespace

void AddScopeCommands(CLI::App& app, Context& ctx) {
    // The options write into these fields and the callback reads them after this function has
    // returned, so the callback's copy of the pointer keeps them alive.
    auto a = std::make_shared<ScopeArgs>();
    CLI::App* scope = app.add_subcommand(
        "scope", "Plot (PNG, SVG) or tabulate (CSV) what channels of the simulated module output over time: "
                 "volts or amperes by mode (the plot's current axis in milliamperes; CSV columns chN_V, "
                 "chN_A and JSON in volts and amperes), an open relay as no output");
    scope->add_option("channels", a->channels, "channels: 1 2 3, 1-4 or all")->required();
    scope->add_option("--duration,-d", a->duration, "how long: 5ms, 100ms, 1s")->capture_default_str();
    scope->add_option("--step", a->step, "time between samples: 2us (the shortest sample period)")
        ->capture_default_str();
    scope->add_option("--out,-o", a->out, "plot.png, plot.svg or plot.csv")->capture_default_str();
    scope->add_option("--from", a->from, "time 0: the channels' last trigger, or now")
        ->check(CLI::IsMember({"trigger", "now"}))
        ->capture_default_str();
    scope->callback([&ctx, a] {
        std::vector<ViUInt16> channels;
        for (const std::string& text : a->channels) {
            // One word may stand for several channels. Repeats across words are kept, so "1 1"
            // counts as two channels and is captured twice.
            for (const ViUInt16 c : ParseChannels(text)) channels.push_back(c);
        }
        const double duration = ParseQuantity(a->duration, "s");
        const std::string path =
            WriteScope(ctx, channels, duration, ParseQuantity(a->step, "s"), a->out, a->from == "trigger");
        ctx.Text(path + ": " + std::to_string(channels.size()) + (channels.size() == 1 ? " channel" : " channels") +
                 " over " + Span(duration) + " from " +
                 (a->from == "trigger" ? "their last trigger" : "now") + " (the simulated module's output)");
    });
}

}  // namespace vexlo::cli
