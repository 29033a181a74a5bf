#include "scope_model.h"

#include "access/register_map.h"

#if defined(VEXLO_USE_INSTALLED_VISA)
#include "context.h"

namespace vexlo::cli {

// Built against an installed VISA, the tool has no simulated module to draw (the scope refuses before it comes
// here).
Capture RenderOutputs(sim::Module&, const std::vector<ViUInt16>&, std::size_t, double, ScopeOrigin) {
    throw ToolError("scope needs the simulated module; this vexlo is built for an installed VISA");
}

}  // namespace vexlo::cli

#else
#include "vexlo_sim/module.h"

#include "support/explain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vexlo::cli {

namespace {

constexpr double INSTANT_NUDGE = 1e-3;  // of a step

// What a channel plays, in its settings rather than its storage: for a waveform its frequency, peak to peak and
// centre (and the duty cycle of a two-level wave), then its sample period; for a DC level the level.
std::string Describe(sim::Module& module, ViUInt16 c, bool current, const std::vector<double>& values) {
    const sim::ChannelRegisters& r = module.Channels().Channel(c);
    const char* unit = current ? "A" : "V";
    // Levels to 1 mV or 1 µA: a legend, not a readout (the idle channel's few hundred µV of hardware error read 0). A level
    // that rounds to zero prints as 0, never -0.
    auto rounded = [&](double v, double step) {
        const double r0 = std::round(v / step) * step;
        return support::FormatValue(r0 == 0.0 ? 0.0 : r0, unit);
    };
    const double coarse = current ? 1e-6 : 1e-3;
    auto level = [&](double v) { return rounded(v, coarse); };
    const double resolution = coarse / 2;
    if (!reg::ch_control::WAVEFORM_OUTPUT.IsSet(r.control)) return "DC " + level(module.Channels().DcOutput(c));
    const unsigned periodUs = 2 * (reg::ch_control::SAMPLE_PERIOD.Get(r.control) + 1);
    const double samples = static_cast<double>(r.waveLength) + 1.0;
    std::string text;
    if (!values.empty()) {
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        const double frequency = 1e6 / (samples * periodUs);
        text = support::FormatValue(frequency, "Hz") + ", " + level(*hi - *lo) + " peak to peak around " +
               level((*hi + *lo) / 2);
        // A wave of two levels only (a square): its duty cycle.
        const double tolerance = (*hi - *lo) * 1e-3;
        std::size_t high = 0;
        std::size_t low = 0;
        for (const double v : values) {
            if (std::fabs(v - *hi) <= tolerance) ++high;
            if (std::fabs(v - *lo) <= tolerance) ++low;
        }
        if (*hi - *lo > resolution && high + low == values.size()) {
            text += ", duty " + support::FormatValue(std::round(100.0 * static_cast<double>(high) /
                                                                 static_cast<double>(values.size())),
                                                      "%");
        }
        text += "; ";
    }
    text += "sample period " + support::FormatValue(periodUs, "us");
    if (reg::ch_control::COUNTED_PLAYBACK.IsSet(r.control)) text += ", played " + std::to_string(r.repeatCount + 1) + " times";
    return text;
}

}  // namespace

Capture RenderOutputs(sim::Module& module, const std::vector<ViUInt16>& channels, std::size_t samples, double step,
                      ScopeOrigin origin) {
    double t0 = module.Now();
    bool fromTrigger = false;
    if (origin == ScopeOrigin::LastTrigger) {
        std::optional<double> last;
        for (const ViUInt16 c : channels) {
            const std::optional<double> t = module.Channels().Playback(c).LastTrigger();
            if (t && (!last || *t > *last)) last = t;
        }
        if (last) {
            t0 = *last;
            fromTrigger = true;
        }
    }
    Capture cap;
    cap.start = 0.0;
    cap.step = step;
    cap.samples = samples;
    cap.triggerAtStart = fromTrigger;
    for (const ViUInt16 c : channels) {
        ChannelTrace t;
        t.channel = c;
        t.current = module.Channels().OutputRange(c) == sim::Range::Current;
        t.connected = reg::ch_control::OUTPUT_RELAY.IsSet(module.Channels().Channel(c).control);
        t.values.resize(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            // Read a hair after the instant: the clock's seconds are large numbers, and an instant that falls on
            // a sample boundary must show the sample that starts there, not lose it to rounding.
            const double at = t0 + step * (static_cast<double>(i) + INSTANT_NUDGE);
            t.values[i] = t.connected ? module.Channels().OutputAt(c, at) : 0.0;
        }
        t.description = Describe(module, c, t.current, t.connected ? t.values : std::vector<double>{});
        cap.channels.push_back(std::move(t));
    }
    return cap;
}

}  // namespace vexlo::cli

#endif
