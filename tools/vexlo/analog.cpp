// vexlo dc, vexlo connect, vexlo function: DC levels, output relays, output function and mode.
#include "commands.h"
#include "values.h"

#include <CLI/CLI.hpp>

#include <optional>

namespace vexlo::cli {

namespace {

// Holds the raw text of one subcommand's arguments. Each subcommand has its own instance, which
// CLI11 fills while parsing and the matching Run function reads in the callback. The value field
// is a level for dc, a relay state for connect and a function name for function.
struct ChannelArgs {
    std::string channels;
    std::string value;
    std::string mode;
    bool valueGiven = false;  // an empty value given is refused, not taken as "show"
};

// The driver call returns function and mode together; only the mode is passed on, and the function
// is dropped.
ViUInt16 QueryMode(Context& ctx, ViUInt16 c) {
    ViUInt16 function = 0;
    ViUInt16 mode = 0;
    ctx.Check("Vexlo_QueryOutputFunction", ctx.Calls().QueryOutputFunction(ctx.Session(), c, &function, &mode));
    return mode;
}

void RunDc(Context& ctx, const ChannelArgs& a) {
    Json list = Json::MakeArray();
    for (const ViUInt16 c : ParseChannels(a.channels)) {
        // The mode comes first because both the parsing of the level and the unit of the output
        // depend on it. It is read per channel, so one command can cover channels in different
        // modes.
        const ViUInt16 mode = QueryMode(ctx, c);
        std::optional<double> requested;
        if (a.valueGiven) {
            requested = ParseLevelIn(a.value, mode, c, "level");
            ctx.Check("Vexlo_ConfigureDcAmplitude", ctx.Calls().ConfigureDcAmplitude(ctx.Session(), c, *requested),
                      {{"channel", c}, {"level", *requested}});
        }
        double level = 0.0;
        // This query runs after a set as well as for a plain show, so the level printed is the
        // module's answer and not an echo of the request.
        ctx.Check("Vexlo_QueryDcAmplitude", ctx.Calls().QueryDcAmplitude(ctx.Session(), c, &level));
        Json j = Json::MakeObject();
        j["channel"] = static_cast<int>(c);
        j["level"] = level;
        j["unit"] = mode == VEXLO_MODE_CURRENT ? "A" : "V";
        std::string line = "channel " + std::to_string(c) + "  " + FormatLevel(level, mode);
        if (requested) {
            // The module holds the level of the nearest DAC code: say so next to the request.
            j["requested"] = *requested;
            line += " (asked for " + support::FormatValue(*requested, mode == VEXLO_MODE_CURRENT ? "A" : "V") +
                    "; the nearest DAC code gives this)";
        }
        list.Push(std::move(j));
        ctx.Text(line);
    }
    ctx.Out()["channels"] = std::move(list);
}

// Matching is exact, so "ON" or an empty string throws UsageError; callers therefore test for
// empty text first. The accepted words are the same six that the connect option checks, so change
// both lists together.
ViUInt16 ParseRelay(const std::string& text) {
    if (text == "on" || text == "connected" || text == "1") return VEXLO_CONNECTED;
    if (text == "off" || text == "disconnected" || text == "0") return VEXLO_DISCONNECTED;
    throw UsageError("relay state '" + text + "': on or off");
}

void RunConnect(Context& ctx, const ChannelArgs& a) {
    const std::vector<ViUInt16> channels = ParseChannels(a.channels);
    ModuleSession* s = ctx.Session();
    // Indexed by channel number minus one: channel 3 uses states[2]. On the per-channel path only
    // the slots of the listed channels are filled, and the output loop reads only those.
    ViUInt16 states[VEXLO_CHANNEL_COUNT] = {};
    // The choice rests on the count alone, so it relies on the list naming each channel once.
    if (channels.size() == VEXLO_CHANNEL_COUNT) {
        // All sixteen at once: one call each way.
        if (!a.value.empty()) {
            for (ViUInt16& st : states) st = ParseRelay(a.value);
            ctx.Check("Vexlo_MultiChOutputConnect", ctx.Calls().MultiChOutputConnect(s, states));
        }
        // Overwrites the requested states with those the module reports, so the output shows the
        // result of the query.
        ctx.Check("Vexlo_QueryMultiChOutputConnect", ctx.Calls().QueryMultiChOutputConnect(s, states));
    } else {
        for (const ViUInt16 c : channels) {
            if (!a.value.empty()) {
                const ViUInt16 state = ParseRelay(a.value);
                ctx.Check("Vexlo_SingleChOutputConnect", ctx.Calls().SingleChOutputConnect(s, c, state),
                          {{"channel", c}, {"state", state}});
            }
            ctx.Check("Vexlo_QuerySingleChOutputConnect", ctx.Calls().QuerySingleChOutputConnect(s, c, &states[c - 1]));
        }
    }
    Json list = Json::MakeArray();
    for (const ViUInt16 c : channels) {
        Json j = Json::MakeObject();
        j["channel"] = static_cast<int>(c);
        j["relay"] = RelayName(states[c - 1]);
        list.Push(std::move(j));
        ctx.Text("channel " + std::to_string(c) + "  " + RelayName(states[c - 1]));
    }
    ctx.Out()["channels"] = std::move(list);
}

void RunFunction(Context& ctx, const ChannelArgs& a) {
    ModuleSession* s = ctx.Session();
    Json list = Json::MakeArray();
    for (const ViUInt16 c : ParseChannels(a.channels)) {
        ViUInt16 function = 0;
        ViUInt16 mode = 0;
        // Either argument is enough to cause a write; with neither, the channel is only queried.
        if (!a.value.empty() || !a.mode.empty()) {
            // The export sets both: what is not given stays as the channel has it.
            ctx.Check("Vexlo_QueryOutputFunction", ctx.Calls().QueryOutputFunction(s, c, &function, &mode));
            // An empty argument matches none of these words, so the queried value survives. For
            // example, "function 3 --mode current" on a DC voltage channel reads DC and voltage,
            // changes only the mode, and writes DC and current.
            if (a.value == "dc") function = VEXLO_FUNCTION_DC;
            if (a.value == "waveform") function = VEXLO_FUNCTION_WAVEFORM;
            if (a.mode == "voltage") mode = VEXLO_MODE_VOLTAGE;
            if (a.mode == "current") mode = VEXLO_MODE_CURRENT;
            ctx.Check("Vexlo_ConfigOutputFunction", ctx.Calls().ConfigOutputFunction(s, c, function, mode),
                      {{"channel", c}, {"function", function}, {"outputMode", mode}});
        }
        ctx.Check("Vexlo_QueryOutputFunction", ctx.Calls().QueryOutputFunction(s, c, &function, &mode));
        Json j = Json::MakeObject();
        j["channel"] = static_cast<int>(c);
        j["function"] = FunctionName(function);
        j["mode"] = ModeName(mode);
        list.Push(std::move(j));
        ctx.Text("channel " + std::to_string(c) + "  " + FunctionName(function) + ", " + ModeName(mode));
    }
    ctx.Out()["channels"] = std::move(list);
}

}  // namespace

// The callbacks run during parsing, after this function has returned. Each one shares ownership of
// its ChannelArgs to keep the bound strings alive, while ctx is held by reference and must outlive
// the parse.
void AddAnalogCommands(CLI::App& app, Context& ctx) {
    auto dc = std::make_shared<ChannelArgs>();
    CLI::App* dcCmd = app.add_subcommand("dc", "Set or show calibrated DC levels (volts, or amperes in current mode)");
    dcCmd->add_option("channels", dc->channels, "channels: 3, 1-4, 1,5 or all")->required();
    CLI::Option* level = dcCmd->add_option("level", dc->value, "the level to set: 5, 5V, 12mA, 0.012A; omitted: show");
    dcCmd->callback([&ctx, dc, level] {
        // The count is known only once parsing is done, so it is read here. An argument of ""
        // gives a count of 1 with an empty value, which the string alone could not tell from an
        // omitted level.
        dc->valueGiven = level->count() > 0;
        RunDc(ctx, *dc);
    });

    auto connect = std::make_shared<ChannelArgs>();
    CLI::App* connectCmd = app.add_subcommand("connect", "Close (on) or open (off) output relays, or show them");
    connectCmd->add_option("channels", connect->channels, "channels: 3, 1-4, 1,5 or all")->required();
    connectCmd->add_option("state", connect->value, "on or off; omitted: show")
        ->check(CLI::IsMember({"on", "off", "connected", "disconnected", "1", "0"}));
    connectCmd->callback([&ctx, connect] { RunConnect(ctx, *connect); });

    auto function = std::make_shared<ChannelArgs>();
    CLI::App* functionCmd = app.add_subcommand("function", "Set or show the output function and mode");
    functionCmd->add_option("channels", function->channels, "channels: 3, 1-4, 1,5 or all")->required();
    functionCmd->add_option("function", function->value, "dc or waveform; omitted: unchanged")
        ->check(CLI::IsMember({"dc", "waveform"}));
    functionCmd->add_option("--mode", function->mode, "voltage or current; omitted: unchanged")
        ->check(CLI::IsMember({"voltage", "current"}));
    functionCmd->callback([&ctx, function] { RunFunction(ctx, *function); });
}

}  // namespace vexlo::cli
