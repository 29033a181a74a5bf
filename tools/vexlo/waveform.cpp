// vexlo wave, vexlo load, vexlo playback: standard waveforms, waveform files and playback settings.
#include "commands.h"
#include "values.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace vexlo::cli {

namespace {

struct WaveArgs {
    std::string channels;
    std::string shape = "sine";
    std::string frequency = "1k";
    std::string amplitude;
    std::string offset;
    std::string phase = "0";
    std::string duty = "50";
};

constexpr ViUInt16 ShapeCode(const std::string& shape) {
    return shape == "square" ? VEXLO_SHAPE_SQUARE : shape == "triangle" ? VEXLO_SHAPE_TRIANGLE : VEXLO_SHAPE_SINE;
}

// A level in the unit of the mode, with an optional unit (V or A) and prefix.
double ParseAmount(const std::string& text) {
    const char last = text.empty() ? '\0' : text.back();
    return ParseQuantity(text, last == 'A' ? "A" : last == 'V' ? "V" : "");
}

void RunWave(Context& ctx, const WaveArgs& a) {
    const double frequency = ParseQuantity(a.frequency, "Hz");
    const double amplitude = ParseAmount(a.amplitude);
    const double offset = ParseAmount(a.offset);
    const double phase = ParseQuantity(a.phase, "");
    const double duty = ParseQuantity(a.duty, "");
    Json list = Json::MakeArray();
    for (const ViUInt16 c : ParseChannels(a.channels)) {
        const ViUInt16 shape = ShapeCode(a.shape);
        ctx.Check("Vexlo_ConfigWaveform",
                  Vexlo_ConfigWaveform(ctx.Session(), c, shape, frequency, amplitude, offset, phase, duty),
                  {{"channel", c}, {"shape", shape}, {"frequency", frequency}, {"amplitude", amplitude},
                   {"offset", offset}, {"phase", phase}, {"dutyCycle", duty}});
        Json j = Json::MakeObject();
        j["channel"] = static_cast<int>(c);
        j["shape"] = a.shape;
        j["frequency_hz"] = frequency;
        j["amplitude_pp"] = amplitude;
        j["offset"] = offset;
        j["phase_deg"] = phase;
        if (a.shape == "square") j["duty_percent"] = duty;
        list.Push(std::move(j));
        char line[160];
        std::snprintf(line, sizeof line, "channel %u  %s %g Hz, %g peak to peak around %g", c, a.shape.c_str(),
                      frequency, amplitude, offset);
        ctx.Text(line);
    }
    ctx.Out()["channels"] = std::move(list);
}

struct LoadArgs {
    unsigned channel = 0;
    std::string file;
    unsigned count = 0;
    bool remove = false;
};

// Values separated by commas and/or white space, as the waveform text files hold them.
std::vector<double> ReadValues(std::istream& in) {
    std::vector<double> values;
    std::string word;
    while (in >> word) {
        std::size_t start = 0;
        while (start < word.size()) {
            const std::size_t comma = word.find(',', start);
            const std::size_t end = comma == std::string::npos ? word.size() : comma;
            if (end > start) values.push_back(ParseQuantity(word.substr(start, end - start), ""));
            start = end + 1;
        }
    }
    return values;
}

void RunLoad(Context& ctx, const LoadArgs& a) {
    const auto c = static_cast<ViUInt16>(a.channel);
    ctx.Out()["channel"] = a.channel;
    if (a.remove) {
        ctx.Check("Vexlo_WaveformDelete", Vexlo_WaveformDelete(ctx.Session(), c), {{"channel", c}});
        ctx.Out()["deleted"] = true;
        ctx.Text("channel " + std::to_string(c) + "  waveform deleted");
        return;
    }
    if (a.file.empty()) throw UsageError("load needs a FILE, - for standard input, or --delete");
    ViUInt32 count = a.count;
    if (a.file == "-") {
        std::vector<double> values = ReadValues(std::cin);
        if (count == 0 || count > values.size()) count = static_cast<ViUInt32>(values.size());
        double lowest = 0.0;
        double highest = 0.0;
        if (!values.empty()) {
            const auto [lo, hi] = std::minmax_element(values.begin(), values.begin() + count);
            lowest = *lo;
            highest = *hi;
        }
        ctx.Check("Vexlo_WaveformSetData", Vexlo_WaveformSetData(ctx.Session(), c, count, values.data()),
                  {{"channel", c}, {"count", count}, {"minimum", lowest}, {"maximum", highest}});
    } else {
        if (count == 0) {
            // The library takes the number of values from the caller: count what the file holds.
            std::ifstream in(a.file);
            if (!in) throw UsageError("cannot open " + a.file);
            count = static_cast<ViUInt32>(ReadValues(in).size());
        }
        ctx.Check("Vexlo_WaveformCreateFromFile", Vexlo_WaveformCreateFromFile(ctx.Session(), c, a.file.c_str(), count),
                  {{"channel", c}, {"fileName", a.file.c_str()}, {"count", count}});
    }
    ctx.Out()["samples"] = static_cast<unsigned>(count);
    ctx.Text("channel " + std::to_string(c) + "  " + std::to_string(count) + " samples stored");
}

struct PlaybackArgs {
    std::string channels;
    std::string mode;
    unsigned count = 0;
    std::string period;
};

void RunPlayback(Context& ctx, const PlaybackArgs& a) {
    ModuleSession* s = ctx.Session();
    Json list = Json::MakeArray();
    for (const ViUInt16 c : ParseChannels(a.channels)) {
        ViUInt16 mode = 0;
        ViUInt32 count = 0;
        double period = 0.0;
        if (!a.mode.empty() || a.count != 0 || !a.period.empty()) {
            // The export sets all three: what is not given stays as the channel has it.
            ctx.Check("Vexlo_QueryWaveformPlayback", Vexlo_QueryWaveformPlayback(s, c, &mode, &count, &period));
            if (!a.mode.empty()) mode = a.mode == "counted" ? VEXLO_PLAYBACK_COUNTED : VEXLO_PLAYBACK_CONTINUOUS;
            if (a.count != 0) count = a.count;
            if (!a.period.empty()) period = ParseQuantity(a.period, "s") * 1e6;
            if (count == 0) count = 1;  // a channel never configured reads 1 anyway
            ctx.Check("Vexlo_ConfigWaveformPlayback", Vexlo_ConfigWaveformPlayback(s, c, mode, count, period),
                      {{"channel", c}, {"playbackMode", mode}, {"repeatCount", count}, {"samplePeriod", period}});
        }
        ctx.Check("Vexlo_QueryWaveformPlayback", Vexlo_QueryWaveformPlayback(s, c, &mode, &count, &period));
        Json j = Json::MakeObject();
        j["channel"] = static_cast<int>(c);
        j["mode"] = PlaybackName(mode);
        j["repeat_count"] = static_cast<unsigned>(count);
        j["sample_period_us"] = period;
        list.Push(std::move(j));
        char line[120];
        std::snprintf(line, sizeof line, "channel %u  %s, repeat count %u, sample period %g us", c,
                      PlaybackName(mode), static_cast<unsigned>(count), period);
        ctx.Text(line);
    }
    ctx.Out()["channels"] = std::move(list);
}

}  // namespace

void AddWaveformCommands(CLI::App& app, Context& ctx) {
    auto wave = std::make_shared<WaveArgs>();
    CLI::App* waveCmd = app.add_subcommand(
        "wave", "Synthesise and store one period of a standard waveform and set the sample period to match");
    waveCmd->add_option("channels", wave->channels, "channels: 3, 1-4, 1,5 or all")->required();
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
    loadCmd->add_option("channel", load->channel, "channel 1 to 16")->required()->check(CLI::Range(1, 16));
    loadCmd->add_option("file", load->file, "the waveform text file, or - for standard input");
    loadCmd->add_option("--count", load->count, "how many values to read (default: all in the file)");
    loadCmd->add_flag("--delete", load->remove, "delete the channel's waveform instead");
    loadCmd->callback([&ctx, load] { RunLoad(ctx, *load); });

    auto playback = std::make_shared<PlaybackArgs>();
    CLI::App* playbackCmd =
        app.add_subcommand("playback", "Set or show playback mode, repeat count and sample period");
    playbackCmd->add_option("channels", playback->channels, "channels: 3, 1-4, 1,5 or all")->required();
    playbackCmd->add_option("--mode", playback->mode, "continuous or counted")
        ->check(CLI::IsMember({"continuous", "counted"}));
    playbackCmd->add_option("--count", playback->count, "repeat count of counted playback, 1 to 10000");
    playbackCmd->add_option("--period", playback->period, "sample period: 2us to 512us (even microseconds)");
    playbackCmd->callback([&ctx, playback] { RunPlayback(ctx, *playback); });
}

}  // namespace vexlo::cli
