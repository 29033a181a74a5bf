// vexlo wave, vexlo load, vexlo playback: standard waveforms, waveform files and playback settings.
#include "commands.h"
#include "input.h"
#include "values.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>
#include <cstdio>

namespace vexlo::cli {

namespace {

// Holds the options as typed. They stay text because the unit allowed for amplitude and offset
// depends on each channel's mode, which is known only once RunWave has asked the module. The
// initial values are the command's defaults; amplitude and offset have none, and the parser
// requires them.
struct WaveArgs {
    std::string channels;
    std::string shape = "sine";
    std::string frequency = "1k";
    std::string amplitude;
    std::string offset;
    std::string phase = "0";
    std::string duty = "50";
};

// Any text other than "square" or "triangle" becomes sine, so this relies on the IsMember check on
// --shape to keep other words out.
constexpr ViUInt16 ShapeCode(const std::string& shape) {
    return shape == "square" ? VEXLO_SHAPE_SQUARE : shape == "triangle" ? VEXLO_SHAPE_TRIANGLE : VEXLO_SHAPE_SINE;
}

// Works channel by channel: ask for the mode, read the levels in that mode's unit, store the
// waveform, then read back the sample period. A level refused on a later channel stops the loop
// after earlier ones are already set: with "1,2" and "10mA", channel 1 in current mode is
// configured before channel 2 in voltage mode throws.
void RunWave(Context& ctx, const WaveArgs& a) {
    // These three do not depend on the channel, so they are parsed once, and bad text throws
    // before any call to the module. "1k" and "1kHz" both give 1000.0.
    const double frequency = ParseQuantity(a.frequency, "Hz");
    const double phase = ParseQuantity(a.phase, "");
    const double duty = ParseQuantity(a.duty, "");
    Json list = Json::MakeArray();
    for (const ViUInt16 c : ParseChannels(a.channels)) {
        // Amplitude and offset are in the channel's unit: its mode decides, and a unit given must match it.
        ViUInt16 function = 0;
        ViUInt16 mode = 0;
        ctx.Check("Vexlo_QueryOutputFunction", ctx.Calls().QueryOutputFunction(ctx.Session(), c, &function, &mode));
        const double amplitude = ParseLevelIn(a.amplitude, mode, c, "amplitude");
        const double offset = ParseLevelIn(a.offset, mode, c, "offset");
        const ViUInt16 shape = ShapeCode(a.shape);
        ctx.Check("Vexlo_ConfigWaveform",
                  ctx.Calls().ConfigWaveform(ctx.Session(), c, shape, frequency, amplitude, offset, phase, duty),
                  {{"channel", c}, {"shape", shape}, {"frequency", frequency}, {"amplitude", amplitude},
                   {"offset", offset}, {"phase", phase}, {"dutyCycle", duty}});
        // Read back after the configuration because storing the waveform also sets the sample
        // period, and the report needs the value the module now has.
        ViUInt16 playback = 0;
        ViUInt32 count = 0;
        double period = 0.0;
        ctx.Check("Vexlo_QueryWaveformPlayback",
                  ctx.Calls().QueryWaveformPlayback(ctx.Session(), c, &playback, &count, &period));
        const char* unit = mode == VEXLO_MODE_CURRENT ? "A" : "V";
        Json j = Json::MakeObject();
        j["channel"] = static_cast<int>(c);
        j["shape"] = a.shape;
        j["mode"] = ModeName(mode);
        j["unit"] = unit;
        j["frequency_hz"] = frequency;
        j["amplitude_pp"] = amplitude;
        j["offset"] = offset;
        j["phase_deg"] = phase;
        // The duty cycle is passed to the driver for each shape but reported for a square wave
        // only.
        if (a.shape == "square") j["duty_percent"] = duty;
        j["sample_period_us"] = period;
        list.Push(std::move(j));
        std::string line = "channel " + std::to_string(c) + "  " + a.shape + " " +
                           support::FormatValue(frequency, "Hz") + ", " + support::FormatValue(amplitude, unit) +
                           " peak to peak around " + support::FormatValue(offset, unit);
        // A phase of zero is left out of the text line; the JSON object carries it regardless.
        if (phase != 0.0) line += ", phase " + support::FormatValue(phase, "deg");
        if (a.shape == "square") line += ", duty cycle " + support::FormatValue(duty, "%");
        line += "; sample period " + support::FormatValue(period, "us");
        ctx.Text(line);
    }
    ctx.Out()["channels"] = std::move(list);
}

// A count of 0 stands for "not given" and means all values in the input, so an explicit --count 0
// acts the same.
struct LoadArgs {
    std::string channel;
    std::string file;
    unsigned count = 0;
    bool remove = false;
};

// Handles one channel per run. Deletion is decided first and returns early, so a FILE or --count
// given along with --delete is ignored.
void RunLoad(Context& ctx, const LoadArgs& a) {
    const std::vector<ViUInt16> channels = ParseChannels(a.channel);
    // A list is parsed first and then counted: "3" passes, while "1-4" yields four channels and is
    // refused.
    if (channels.size() != 1) throw UsageError("load takes one channel, not " + a.channel);
    const ViUInt16 c = channels.front();
    ctx.Out()["channel"] = static_cast<int>(c);
    if (a.remove) {
        ctx.Check("Vexlo_WaveformDelete", ctx.Calls().WaveformDelete(ctx.Session(), c), {{"channel", c}});
        ctx.Out()["deleted"] = true;
        ctx.Text("channel " + std::to_string(c) + "  waveform deleted");
        return;
    }
    // The parser cannot make FILE mandatory, since --delete needs none, so its absence is caught
    // here.
    if (a.file.empty()) throw UsageError("load needs a FILE, - for standard input, or --delete");
    // The whole input is read, bounded, before the module is opened (nothing waits on a slow pipe while the
    // module is held), and its values are read by the library's own reader of waveform files: a file and
    // standard input give the same samples, and they are the samples Vexlo_WaveformCreateFromFile would store.
    const std::vector<double> values =
        ReadSampleValues(ReadWholeInput(a.file, SAMPLE_INPUT_MAX_BYTES, "a sample file"), a.file, a.count);
    const auto count = static_cast<ViUInt32>(values.size());
    // Both results are iterators into values; they are dereferenced only to give the sample range
    // as detail for the check of the call.
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    ctx.Check("Vexlo_WaveformSetData", ctx.Calls().WaveformSetData(ctx.Session(), c, count, values.data()),
              {{"channel", c}, {"count", count}, {"minimum", *lowest}, {"maximum", *highest}});
    ctx.Out()["samples"] = static_cast<unsigned>(count);
    ctx.Text("channel " + std::to_string(c) + "  " + std::to_string(count) + " samples stored");
}

// An empty string means the option was not given. Unlike WaveArgs there are no defaults, because
// RunPlayback must tell "leave as it is" from a requested value.
struct PlaybackArgs {
    std::string channels;
    std::string mode;
    std::string count;
    std::string period;
};

// Sets and shows with one path: when no option is given, the loop only queries and reports each
// channel; otherwise it reads the settings, merges the given ones, writes all three and queries
// again.
void RunPlayback(Context& ctx, const PlaybackArgs& a) {
    ModuleSession* s = ctx.Session();
    // The driver's rule for the count, applied before anything is sent (never dropped: 0 is refused).
    std::optional<ViUInt32> askedCount;
    if (!a.count.empty()) {
        // The parse limit is the full 32-bit range, so 20000 gets through to the range message
        // below, while 5000000000 is already refused by ParseDecimal.
        const unsigned long n = ParseDecimal(a.count, 0xFFFFFFFFul);
        if (n < 1 || n > VEXLO_REPEAT_COUNT_MAX) {
            throw UsageError("repeat count " + a.count + " is not one of 1 to " +
                             std::to_string(VEXLO_REPEAT_COUNT_MAX));
        }
        askedCount = static_cast<ViUInt32>(n);
    }
    std::optional<double> askedPeriod;
    // ParseQuantity returns seconds and the driver call takes microseconds: "20us" becomes 0.00002
    // and then 20. A plain "20" means twenty seconds, or 20000000.
    if (!a.period.empty()) askedPeriod = ParseQuantity(a.period, "s") * 1e6;
    Json list = Json::MakeArray();
    for (const ViUInt16 c : ParseChannels(a.channels)) {
        ViUInt16 mode = 0;
        ViUInt32 count = 0;
        double period = 0.0;
        // The optionals are tested for presence, not value, so a period of 0 still counts as a
        // change and is passed on.
        const bool change = !a.mode.empty() || askedCount || askedPeriod;
        if (change) {
            // The export sets all three: what is not given stays as the channel has it.
            ctx.Check("Vexlo_QueryWaveformPlayback", ctx.Calls().QueryWaveformPlayback(s, c, &mode, &count, &period));
            if (!a.mode.empty()) mode = a.mode == "counted" ? VEXLO_PLAYBACK_COUNTED : VEXLO_PLAYBACK_CONTINUOUS;
            if (askedCount) count = *askedCount;
            if (askedPeriod) period = *askedPeriod;
            ctx.Check("Vexlo_ConfigWaveformPlayback", ctx.Calls().ConfigWaveformPlayback(s, c, mode, count, period),
                      {{"channel", c}, {"playbackMode", mode}, {"repeatCount", count}, {"samplePeriod", period}});
        }
        // Overwrites the merged values with what the module reports, so the output shows its
        // actual state and not the request.
        ctx.Check("Vexlo_QueryWaveformPlayback", ctx.Calls().QueryWaveformPlayback(s, c, &mode, &count, &period));
        Json j = Json::MakeObject();
        j["channel"] = static_cast<int>(c);
        j["mode"] = PlaybackName(mode);
        j["repeat_count"] = static_cast<unsigned>(count);
        j["sample_period_us"] = period;
        std::string line = "channel " + std::to_string(c) + "  " + PlaybackName(mode) + ", repeat count " +
                           std::to_string(count) + ", sample period " + support::FormatValue(period, "us");
        if (askedPeriod) {
            // The request is put in the JSON even when it was met exactly; the text line mentions
            // it only when the two differ, as with 5 us, which is not even.
            j["requested_sample_period_us"] = *askedPeriod;
            // The module keeps an even number of microseconds: a period between them is rounded.
            if (*askedPeriod != period) {
                line += " (asked for " + support::FormatValue(*askedPeriod, "us") +
                        "; the module plays even microseconds only)";
            }
        }
        // Tests the mode read back, not the option, so the note also appears when --count is given
        // alone on a channel already playing continuously.
        if (askedCount && mode == VEXLO_PLAYBACK_CONTINUOUS) {
            line += " (the count applies once the playback is counted)";
        }
        list.Push(std::move(j));
        ctx.Text(line);
    }
    ctx.Out()["channels"] = std::move(list);
}

}  // namespace

// Each callback holds its own shared_ptr copy, which keeps the argument struct alive after this
// function returns; the parser writes into that struct before the callback runs. ctx is captured
// by reference and must outlive the parsing of app.
void AddWaveformCommands(CLI::App& app, Context& ctx) {
    auto wave = std::make_shared<WaveArgs>();
    CLI::App* waveCmd = app.add_subcommand(
        "wave", "Synthesise and store one period of a standard waveform and set the sample period to match");
    waveCmd->add_option("channels", wave->channels, "channels: 3, 1-4, 1,5 or all")->required();
    // capture_default_str copies the field's present value into the help, so the struct's initial
    // values are the single source of the defaults.
    waveCmd->add_option("--shape", wave->shape, "sine, square or triangle")
        ->check(CLI::IsMember({"sine", "square", "triangle"}))
        ->capture_default_str();
    waveCmd->add_option("--frequency,-f", wave->frequency, "frequency: 1000, 1k, 1kHz")->capture_default_str();
    waveCmd->add_option("--amplitude,-a", wave->amplitude, "peak to peak: 10, 10V, 16mA")->required();
    waveCmd->add_option("--offset,-o", wave->offset, "centre value: 15, 15V, 10mA")->required();
    waveCmd->add_option("--phase", wave->phase, "degrees, -360 to 360")->capture_default_str();
    waveCmd->add_option("--duty", wave->duty, "square: percent of the period high, 20 to 80")->capture_default_str();
    waveCmd->callback([&ctx, wave] { RunWave(ctx, *wave); });

    auto load = std::make_shared<LoadArgs>();
    CLI::App* loadCmd = app.add_subcommand(
        "load", "Store a waveform from a text file (values separated by commas or white space; - reads standard "
                "input), or delete the channel's waveform");
    loadCmd->add_option("channel", load->channel, "channel 1 to 16")->required();
    loadCmd->add_option("file", load->file, "the waveform text file, or - for standard input");
    loadCmd->add_option("--count", load->count, "how many values to read (default: all in the file)");
    loadCmd->add_flag("--delete", load->remove, "delete the channel's waveform instead");
    loadCmd->callback([&ctx, load] { RunLoad(ctx, *load); });

    auto playback = std::make_shared<PlaybackArgs>();
    CLI::App* playbackCmd =
        app.add_subcommand("playback", "Set or show playback mode, repeat count and sample period");
    playbackCmd->add_option("channels", playback->channels, "channels: 3, 1-4, 1,5 or all")->required();
    // No default is shown or set: an absent --mode has to stay empty for RunPlayback to keep the
    // channel's mode.
    playbackCmd->add_option("--mode", playback->mode, "continuous or counted")
        ->check(CLI::IsMember({"continuous", "counted"}));
    playbackCmd->add_option("--count", playback->count, "repeat count of counted playback, 1 to 10000");
    playbackCmd->add_option("--period", playback->period, "sample period: 2us to 512us (even microseconds)");
    playbackCmd->callback([&ctx, playback] { RunPlayback(ctx, *playback); });
}

}  // namespace vexlo::cli
