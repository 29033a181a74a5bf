// vexlo trigger, vexlo pxi, vexlo clock, vexlo dio: trigger routing and control, PXI lines, clocks, digital I/O.
#include "commands.h"
#include "values.h"

#include <CLI/CLI.hpp>

namespace vexlo::cli {

namespace {

// Shared by the four trigger subcommands, each of which reads just the fields it has options for.
struct TriggerArgs {
    std::string channels;
    std::string sources;
    // 0 is a real flag value, so -1 has to mark the missing option.
    int flag = -1;  // not given
    unsigned mask = VEXLO_FORCE_SOFTWARE;
};

// Works channel by channel: an optional change, then a query whose result is what gets reported.
// When a channel fails, those before it have already been configured.
void RunTriggerSource(Context& ctx, const TriggerArgs& a) {
    ModuleSession* s = ctx.Session();
    Json list = Json::MakeArray();
    for (const ViUInt16 c : ParseChannels(a.channels)) {
        ViUInt16 sources = 0;
        ViUInt16 flag = 0;
        if (!a.sources.empty() || a.flag >= 0) {
            // ConfigTrigSource sets sources and flag together, so the present pair is read first
            // and just the given half replaced. With --flag 1 alone, sources go back as they were
            // read.
            ctx.Check("Vexlo_QueryTrigSource", ctx.Calls().QueryTrigSource(s, c, &sources, &flag));
            if (!a.sources.empty()) sources = ParseTriggerSources(a.sources);
            if (a.flag >= 0) flag = static_cast<ViUInt16>(a.flag);
            ctx.Check("Vexlo_ConfigTrigSource", ctx.Calls().ConfigTrigSource(s, c, sources, flag),
                      {{"channel", c}, {"triggerSource", sources}, {"triggerFlag", flag}});
        }
        // Needed in both cases: it is the sole read when nothing is changed, and after a change it
        // shows what the module took.
        ctx.Check("Vexlo_QueryTrigSource", ctx.Calls().QueryTrigSource(s, c, &sources, &flag));
        Json j = Json::MakeObject();
        j["channel"] = static_cast<int>(c);
        Json names = Json::MakeArray();
        for (const std::string& n : TriggerSourceNames(sources)) names.Push(n);
        j["sources"] = std::move(names);
        j["mask"] = Hex(sources, 3);
        j["flag"] = static_cast<int>(flag);
        list.Push(std::move(j));
        ctx.Text("channel " + std::to_string(c) + "  " + JoinNames(TriggerSourceNames(sources)) + " (" +
                 Hex(sources, 3) + "), flag " + std::to_string(flag));
    }
    ctx.Out()["channels"] = std::move(list);
}

// Serves both initiate and abort, which differ in the call made and in the wording. Nothing is
// queried afterwards: the list holds the channels whose call passed the check.
void RunArm(Context& ctx, const TriggerArgs& a, bool initiate) {
    Json list = Json::MakeArray();
    for (const ViUInt16 c : ParseChannels(a.channels)) {
        if (initiate) {
            ctx.Check("Vexlo_InitiateTrigger", ctx.Calls().InitiateTrigger(ctx.Session(), c), {{"channel", c}});
        } else {
            ctx.Check("Vexlo_AbortTrigger", ctx.Calls().AbortTrigger(ctx.Session(), c), {{"channel", c}});
        }
        list.Push(static_cast<int>(c));
        ctx.Text("channel " + std::to_string(c) + (initiate ? "  initiated" : "  stopped"));
    }
    ctx.Out()[initiate ? "initiated" : "aborted"] = std::move(list);
}

// No lines means all of them, and an empty direction means show without changing. A line named
// twice is handled and listed twice.
void RunPxi(Context& ctx, const std::vector<unsigned>& lines, const std::string& direction) {
    ModuleSession* s = ctx.Session();
    std::vector<unsigned> which = lines;
    if (which.empty()) {
        // PXI lines count from 0, unlike channels, ports and sample clocks, which count from 1.
        for (unsigned n = 0; n < VEXLO_PXI_LINE_COUNT; ++n) which.push_back(n);
    }
    Json list = Json::MakeArray();
    for (const unsigned n : which) {
        const auto line = static_cast<ViUInt16>(n);
        if (!direction.empty()) {
            // Whatever is neither input nor mode1 becomes mode 2, so this relies on the IsMember
            // check of --direction to keep other words out.
            const ViUInt16 d = direction == "input"   ? VEXLO_PXI_INPUT
                               : direction == "mode1" ? VEXLO_PXI_DRIVEN_MODE1
                                                      : VEXLO_PXI_DRIVEN_MODE2;
            ctx.Check("Vexlo_ConfigPxiTriggers", ctx.Calls().ConfigPxiTriggers(s, line, d),
                      {{"line", line}, {"direction", d}});
        }
        ViUInt16 d = 0;
        // The direction shown is the one read back, even when it has just been set.
        ctx.Check("Vexlo_QueryPxiTriggers", ctx.Calls().QueryPxiTriggers(s, line, &d));
        Json j = Json::MakeObject();
        j["line"] = n;
        j["direction"] = PxiDirectionName(d);
        list.Push(std::move(j));
        ctx.Text("PXI line " + std::to_string(n) + "  " + PxiDirectionName(d));
    }
    ctx.Out()["lines"] = std::move(list);
}

// Each default is a value the options cannot supply: -1 for the two settings where 0 is valid, 0
// for the sample clock because clocks start at 1, and an empty text for its source.
struct ClockArgs {
    int system = -1;
    int front = -1;
    unsigned sampleClock = 0;
    std::string sampleSource;
};

// Makes the requested changes first, in the order system clock, front clock, sample clock, and
// then reads the complete clock state, so that the output is the same whether or not anything was
// changed.
void RunClock(Context& ctx, const ClockArgs& a) {
    ModuleSession* s = ctx.Session();
    if (a.system >= 0) {
        const auto source = static_cast<ViUInt16>(a.system);
        ctx.Check("Vexlo_ConfigClkSource", ctx.Calls().ConfigClkSource(s, source), {{"clockSource", source}});
    }
    if (a.front >= 0) {
        const auto state = static_cast<ViUInt16>(a.front);
        ctx.Check("Vexlo_ConfigFrontClkIO", ctx.Calls().ConfigFrontClkIO(s, state), {{"frontClkState", state}});
    }
    // The clock command's callback refuses one without the other, so this skips the case where
    // neither was given.
    if (a.sampleClock != 0 && !a.sampleSource.empty()) {
        const auto clock = static_cast<ViUInt16>(a.sampleClock);
        const ViUInt16 source = ParseSampleClockSource(a.sampleSource);
        ctx.Check("Vexlo_ConfigSampleClockSource", ctx.Calls().ConfigSampleClockSource(s, clock, source),
                  {{"sampleClock", clock}, {"source", source}});
    }
    ViUInt16 system = 0;
    ViUInt16 front = 0;
    // Read after both settings have been made: front state 1 holds the system clock on source 0,
    // so a source asked for with --system in the same command need not be the one shown.
    ctx.Check("Vexlo_QuerySystemClockSource", ctx.Calls().QuerySystemClockSource(s, &system));
    ctx.Check("Vexlo_QueryFrontClkIO", ctx.Calls().QueryFrontClkIO(s, &front));
    ctx.Out()["system_clock_source"] = static_cast<int>(system);
    ctx.Out()["system_clock_source_name"] = SystemClockSourceName(system);
    ctx.Out()["front_clock_io"] = static_cast<int>(front);
    ctx.Out()["front_clock_io_name"] = FrontClockStateName(front);
    ctx.Text("system clock source  " + std::string(SystemClockSourceName(system)) +
             (system == 0 ? " (the power-up default)" : ""));
    ctx.Text("front clock I/O      " + std::string(FrontClockStateName(front)) +
             (front == VEXLO_FRONT_CLK_STATE1 ? " (holds the system clock on source 0)" : " (the power-up default)"));
    Json list = Json::MakeArray();
    // Lists every sample clock, not just the one changed; k is both the number passed to the
    // library and the one shown.
    for (ViUInt16 k = 1; k <= VEXLO_SAMPLE_CLOCK_COUNT; ++k) {
        ViUInt16 source = 0;
        ctx.Check("Vexlo_QuerySampleClockSource", ctx.Calls().QuerySampleClockSource(s, k, &source));
        Json j = Json::MakeObject();
        j["sample_clock"] = static_cast<int>(k);
        j["source"] = SampleClockSourceName(source);
        j["code"] = static_cast<int>(source);
        list.Push(std::move(j));
        ctx.Text("sample clock " + std::to_string(k) + "       " + SampleClockSourceName(source));
    }
    ctx.Out()["sample_clocks"] = std::move(list);
}

// One direction and one line pattern, applied alike to each port named.
struct DioArgs {
    std::vector<unsigned> ports;
    std::string direction;
    std::string lines;  // "1010": lines 1 to 4
};

// For each port the direction is set before the line levels, and both are then read back for the
// report. Either option can be given alone; what is not given is not written.
void RunDio(Context& ctx, const DioArgs& a) {
    ModuleSession* s = ctx.Session();
    std::vector<unsigned> ports = a.ports;
    if (ports.empty()) ports = {1, 2};
    Json list = Json::MakeArray();
    for (const unsigned p : ports) {
        const auto port = static_cast<ViUInt16>(p);
        if (!a.direction.empty()) {
            // The options accept a short and a long spelling; in and input both end up in the
            // second case.
            const ViUInt16 d = a.direction == "out" || a.direction == "output" ? VEXLO_DIO_OUTPUT : VEXLO_DIO_INPUT;
            ctx.Check("Vexlo_ConfigDigitalIODirection", ctx.Calls().ConfigDigitalIODirection(s, port, d),
                      {{"port", port}, {"direction", d}});
        }
        // Holds the levels to write and then the levels read back, so the query below overwrites
        // what was asked for.
        ViUInt16 lines[VEXLO_DIO_LINES_PER_PORT] = {};
        if (!a.lines.empty()) {
            // The length test also protects the loop below, which indexes the text once per line
            // of the port.
            if (a.lines.size() != VEXLO_DIO_LINES_PER_PORT || a.lines.find_first_not_of("01") != std::string::npos) {
                throw UsageError("--lines takes four digits 0 or 1, line 1 first (for example 1010)");
            }
            for (unsigned k = 0; k < VEXLO_DIO_LINES_PER_PORT; ++k) lines[k] = a.lines[k] == '1' ? 1 : 0;
            ctx.Check("Vexlo_ConfigDigitalIOLines", ctx.Calls().ConfigDigitalIOLines(s, port, lines), {{"port", port}});
        }
        ViUInt16 direction = 0;
        ctx.Check("Vexlo_QueryDigitalIODirection", ctx.Calls().QueryDigitalIODirection(s, port, &direction));
        ctx.Check("Vexlo_QueryDigitalIOLines", ctx.Calls().QueryDigitalIOLines(s, port, lines));
        std::string bits;
        Json lineList = Json::MakeArray();
        for (const ViUInt16 l : lines) {
            // Built in the same order as --lines expects, so the text shown can be given back as
            // an option.
            bits += std::to_string(l);
            lineList.Push(static_cast<int>(l));
        }
        Json j = Json::MakeObject();
        j["port"] = p;
        j["direction"] = direction == VEXLO_DIO_OUTPUT ? "output" : "input";
        j["lines"] = std::move(lineList);
        list.Push(std::move(j));
        // The space after input makes both words equally long and keeps the columns in line.
        ctx.Text("port " + std::to_string(p) + "  " + (direction == VEXLO_DIO_OUTPUT ? "output" : "input ") +
                 "  lines 1-4: " + bits);
    }
    ctx.Out()["ports"] = std::move(list);
}

}  // namespace

// Registers the commands and binds their options. The range and word checks run during parsing,
// and the handlers above depend on them when they narrow numbers to 16 bits or treat an unlisted
// word as the last choice. The shared pointers keep the option values alive until the callbacks
// run.
void AddTimingCommands(CLI::App& app, Context& ctx) {
    CLI::App* trigger = app.add_subcommand("trigger", "Trigger sources, starting, stopping and firing channels");
    // Exactly one subcommand is needed, so a bare trigger is a usage error and needs no callback
    // of its own.
    trigger->require_subcommand(1);
    // source, initiate and abort bind their channels argument to the same field. That works
    // because one subcommand at most is parsed per run.
    auto t = std::make_shared<TriggerArgs>();

    CLI::App* source = trigger->add_subcommand("source", "Set or show the trigger sources of channels");
    source->add_option("channels", t->channels, "channels: 3, 1-4, 1,5 or all")->required();
    source->add_option("sources", t->sources, "software, pxi0 .. pxi8, source11 (joined by , or +), all, or a mask");
    // The range keeps -1 from being typed, so it still means that no flag was given.
    source->add_option("--flag", t->flag, "the trigger flag, 0 or 1")->check(CLI::Range(0, 1));
    source->callback([&ctx, t] { RunTriggerSource(ctx, *t); });

    CLI::App* initiate = trigger->add_subcommand("initiate", "Start channels (closes the relay if open, sets RUN)");
    initiate->add_option("channels", t->channels, "channels: 3, 1-4, 1,5 or all")->required();
    initiate->callback([&ctx, t] { RunArm(ctx, *t, true); });

    CLI::App* abort = trigger->add_subcommand("abort", "Stop channels");
    abort->add_option("channels", t->channels, "channels: 3, 1-4, 1,5 or all")->required();
    abort->callback([&ctx, t] { RunArm(ctx, *t, false); });

    CLI::App* force = trigger->add_subcommand("force", "Fire the software trigger strobe");
    force->add_option("--mask", t->mask, "strobe value 1 to 3 (1: the software trigger)")->capture_default_str();
    // Takes no channel: the strobe goes out for the module as a whole, with the mask as its value.
    force->callback([&ctx, t] {
        const auto mask = static_cast<ViUInt16>(t->mask);
        ctx.Check("Vexlo_ForceTrigger", ctx.Calls().ForceTrigger(ctx.Session(), mask), {{"triggerMask", mask}});
        ctx.Out()["forced"] = t->mask;
        ctx.Text("trigger fired");
    });

    auto lines = std::make_shared<std::vector<unsigned>>();
    auto direction = std::make_shared<std::string>();
    CLI::App* pxi = app.add_subcommand("pxi", "Set or show the direction of PXI trigger lines 0 to 8");
    // The range is tested for each number given. It has to agree with VEXLO_PXI_LINE_COUNT, which
    // sets the lines shown by default.
    pxi->add_option("lines", *lines, "line numbers (default: all nine)")->check(CLI::Range(0, 8));
    pxi->add_option("--direction", *direction, "input, mode1 or mode2")
        ->check(CLI::IsMember({"input", "mode1", "mode2"}));
    pxi->callback([&ctx, lines, direction] { RunPxi(ctx, *lines, *direction); });

    auto c = std::make_shared<ClockArgs>();
    CLI::App* clock = app.add_subcommand("clock", "Set or show the system clock, front clock I/O and sample clocks");
    clock->add_option("--system", c->system, "system clock source 0, 1 or 2 (shown as source0 .. source2)")
        ->check(CLI::Range(0, 2));
    clock->add_option("--front", c->front, "front clock I/O state 0 or 1 (1 holds the system clock on source 0)")
        ->check(CLI::Range(0, 1));
    // Starting at 1 leaves 0 free to mean that no sample clock was named.
    clock->add_option("--sample", c->sampleClock, "sample clock 1 to 4 (with --source)")->check(CLI::Range(1, 4));
    clock->add_option("--source", c->sampleSource, "its source: default, pxi0 .. pxi8, source11 or a code");
    clock->callback([&ctx, c] {
        // Compares "clock given" with "source given" and throws when they differ: --sample 2 alone
        // is true against false. It stands before RunClock so that a half-given pair stops the
        // command before --system or --front is applied.
        if ((c->sampleClock != 0) != !c->sampleSource.empty()) throw UsageError("--sample and --source go together");
        RunClock(ctx, *c);
    });

    auto d = std::make_shared<DioArgs>();
    CLI::App* dio = app.add_subcommand("dio", "Set or show the digital I/O ports 1 and 2 (four lines each)");
    dio->add_option("ports", d->ports, "ports 1 and/or 2 (default: both)")->check(CLI::Range(1, 2));
    dio->add_option("--direction", d->direction, "in or out")->check(CLI::IsMember({"in", "out", "input", "output"}));
    // Bound as text, not as a number, so that leading zeros survive: 0010 must stay four digits.
    // RunDio checks its form.
    dio->add_option("--lines", d->lines, "four digits, line 1 first: 1010");
    dio->callback([&ctx, d] { RunDio(ctx, *d); });
}

}  // namespace vexlo::cli
