// vexlo info: identity, revisions, slot, module status and a table of the sixteen channels.
#include "info.h"

#include "commands.h"
#include "values.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace vexlo::cli {

// Asks through the context's call table, so it works alike for a local module and one behind a
// server. Each status goes to Check with the name of its export, so that a failure can be traced
// to the call that gave it.
Identity QueryIdentity(Context& ctx) {
    ModuleSession* s = ctx.Session();
    Identity id;
    char serial[VEXLO_SERIAL_NUMBER_SIZE] = {};
    // One buffer serves four queries in turn. Each text must be copied into id before the next
    // call overwrites it.
    char text[VEXLO_REVISION_SIZE] = {};
    ctx.Check("Vexlo_QuerySlotNumber", ctx.Calls().QuerySlotNumber(s, &id.slot));
    ctx.Check("Vexlo_QuerySerialNumber", ctx.Calls().QuerySerialNumber(s, serial));
    id.serialNumber = serial;
    ctx.Check("Vexlo_QueryBoardRevision", ctx.Calls().QueryBoardRevision(s, text));
    id.boardRevision = text;
    ctx.Check("Vexlo_QueryCalibrationDate", ctx.Calls().QueryCalibrationDate(s, text));
    id.calibrationDate = text;
    ctx.Check("Vexlo_QueryFPGARevision", ctx.Calls().QueryFPGARevision(s, text));
    id.fpgaRevision = text;
    ctx.Check("Vexlo_QueryDriverRevision", ctx.Calls().QueryDriverRevision(s, text));
    id.driverRevision = text;
    ctx.Check("Vexlo_QueryModuleStatus", ctx.Calls().QueryModuleStatus(s, &id.moduleStatus));
    return id;
}

// Channels are numbered from 1. The playback fields of the result count only when hasPlayback is
// true.
ChannelState QueryChannel(Context& ctx, ViUInt16 c) {
    ModuleSession* s = ctx.Session();
    ChannelState ch;
    ctx.Check("Vexlo_QueryOutputFunction", ctx.Calls().QueryOutputFunction(s, c, &ch.function, &ch.mode));
    ctx.Check("Vexlo_QuerySingleChOutputConnect", ctx.Calls().QuerySingleChOutputConnect(s, c, &ch.relay));
    // This export takes a signed channel number, unlike its neighbours; the cast loses nothing for
    // channels 1 to 16.
    ctx.Check("Vexlo_QueryChannelStatus", ctx.Calls().QueryChannelStatus(s, static_cast<ViInt16>(c), &ch.status));
    ctx.Check("Vexlo_QueryDcAmplitude", ctx.Calls().QueryDcAmplitude(s, c, &ch.dcLevel));
    ctx.Check("Vexlo_QueryTrigSource", ctx.Calls().QueryTrigSource(s, c, &ch.triggerSources, &ch.triggerFlag));
    // A module built without waveform memory has no playback settings: that is shown, not an error.
    const ViStatus st = ctx.Calls().QueryWaveformPlayback(s, c, &ch.playbackMode, &ch.repeatCount, &ch.samplePeriodUs);
    // Only this one status is let through unchecked. Any other failure of the playback query goes
    // to Check like those above.
    if (st != VI_ERROR_NSUP_OPER) {
        ctx.Check("Vexlo_QueryWaveformPlayback", st);
        ch.hasPlayback = true;
    }
    return ch;
}

Json IdentityJson(const Identity& id) {
    Json j = Json::MakeObject();
    j["slot"] = static_cast<int>(id.slot);
    j["serial_number"] = id.serialNumber;
    j["board_revision"] = id.boardRevision;
    j["calibration_date"] = id.calibrationDate;
    j["fpga_revision"] = id.fpgaRevision;
    j["driver_revision"] = id.driverRevision;
    // Written as hexadecimal text, not as a JSON number, so that it reads the same as in the
    // printed output.
    j["module_status"] = Hex(id.moduleStatus);
    return j;
}

void PrintIdentity(const Context& ctx, const Identity& id) {
    ctx.Text("resource          " + ctx.Options().resource);
    ctx.Text("slot              " + std::to_string(id.slot));
    ctx.Text("serial number     " + id.serialNumber);
    ctx.Text("board revision    " + id.boardRevision);
    ctx.Text("calibration date  " + id.calibrationDate);
    ctx.Text("FPGA revision     " + id.fpgaRevision);
    ctx.Text("driver revision   " + id.driverRevision);
    ctx.Text("module status     " + Hex(id.moduleStatus));
}

namespace {

// Fills the text table and the JSON from the same ChannelState in one pass, so both show the same
// reading of the module.
void RunInfo(Context& ctx) {
    const Identity id = QueryIdentity(ctx);
    ctx.Out()["resource"] = ctx.Options().resource;
    ctx.Out()["identity"] = IdentityJson(id);
    PrintIdentity(ctx, id);
    ctx.Text("");
    ctx.Text(" ch  function  mode     relay         run  DC level           trigger (flag)      playback");
    Json channels = Json::MakeArray();
    for (ViUInt16 c = 1; c <= VEXLO_CHANNEL_COUNT; ++c) {
        const ChannelState ch = QueryChannel(ctx, c);
        Json j = Json::MakeObject();
        j["channel"] = static_cast<int>(c);
        j["function"] = FunctionName(ch.function);
        j["mode"] = ModeName(ch.mode);
        j["relay"] = RelayName(ch.relay);
        j["run"] = static_cast<int>(ch.status);  // the "run" column of the table
        j["dc_level"] = ch.dcLevel;
        // The level itself carries no unit: the mode decides it, amperes in current mode and volts
        // in any other.
        j["dc_unit"] = ch.mode == VEXLO_MODE_CURRENT ? "A" : "V";
        // A channel without a named source gets an empty array, so readers of the JSON can loop
        // over it without a test.
        Json sources = Json::MakeArray();
        for (const std::string& n : TriggerSourceNames(ch.triggerSources)) sources.Push(n);
        j["trigger_sources"] = std::move(sources);
        j["trigger_flag"] = static_cast<int>(ch.triggerFlag);
        // This text stands unless playback settings were read. The JSON then has null under
        // "playback", so the key is there for every channel.
        std::string playback = "n/a (no waveform memory)";
        if (ch.hasPlayback) {
            Json p = Json::MakeObject();
            p["mode"] = PlaybackName(ch.playbackMode);
            p["repeat_count"] = static_cast<unsigned>(ch.repeatCount);
            p["sample_period_us"] = ch.samplePeriodUs;
            j["playback"] = std::move(p);
            playback = std::string(PlaybackName(ch.playbackMode)) + ", count " +
                       std::to_string(static_cast<unsigned>(ch.repeatCount)) + ", " +
                       support::FormatValue(ch.samplePeriodUs, "us");
        } else {
            j["playback"] = nullptr;
        }
        channels.Push(std::move(j));
        char line[256];
        // The widths are minimums: a longer text, such as several trigger sources, pushes the rest
        // of its row to the right. snprintf cuts the row at 255 characters instead of overrunning
        // the buffer. The strings behind c_str() are temporaries that live until this call ends,
        // so their pointers must not be kept.
        std::snprintf(line, sizeof line, " %2u  %-8s  %-7s  %-12s  %3d  %-17s  %-14s (%u)  %s", c,
                      FunctionName(ch.function), ModeName(ch.mode), RelayName(ch.relay), static_cast<int>(ch.status),
                      FormatLevel(ch.dcLevel, ch.mode).c_str(), JoinNames(TriggerSourceNames(ch.triggerSources)).c_str(),
                      ch.triggerFlag, playback.c_str());
        ctx.Text(line);
    }
    ctx.Text("(run: how many of the channel's run bit and the module's channel status bit are set: 0 stopped)");
    // Moved in only after the loop, so the output never holds a partly filled channel list.
    ctx.Out()["channels"] = std::move(channels);
}

}  // namespace

void AddInfoCommands(CLI::App& app, Context& ctx) {
    CLI::App* info = app.add_subcommand("info", "Identity, revisions, slot, module status and the 16 channels");
    // Runs when the command line selects info, after this function has returned, so ctx must
    // outlive app.
    info->callback([&ctx] { RunInfo(ctx); });
}

}  // namespace vexlo::cli
