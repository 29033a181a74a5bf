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

#include <cstdio>

namespace vexlo::cli {

namespace {

constexpr double INSTANT_NUDGE = 1e-3;  // of a step

std::string Describe(sim::Module& module, ViUInt16 c, bool current) {
    const sim::ChannelRegisters& r = module.Channels().Channel(c);
    char text[96];
    if (reg::ch_control::WAVEFORM_OUTPUT.IsSet(r.control)) {
        const unsigned periodUs = 2 * (reg::ch_control::SAMPLE_PERIOD.Get(r.control) + 1);
        if (reg::ch_control::COUNTED_PLAYBACK.IsSet(r.control)) {
            std::snprintf(text, sizeof text, "waveform, %u samples, %u us, %u x",
                          static_cast<unsigned>(r.waveLength + 1), periodUs, static_cast<unsigned>(r.repeatCount + 1));
        } else {
            std::snprintf(text, sizeof text, "waveform, %u samples, %u us", static_cast<unsigned>(r.waveLength + 1),
                          periodUs);
        }
    } else {
        const double level = module.Channels().DcOutput(c);
        std::snprintf(text, sizeof text, current ? "DC %.3f mA" : "DC %.3f V", current ? level * 1e3 : level);
    }
    return text;
}

}  // namespace

Capture RenderOutputs(sim::Module& module, const std::vector<ViUInt16>& channels, std::size_t samples, double step,
                      ScopeOrigin origin) {
    double t0 = module.Now();
    if (origin == ScopeOrigin::LastTrigger) {
        std::optional<double> last;
        for (const ViUInt16 c : channels) {
            const std::optional<double> t = module.Channels().Playback(c).LastTrigger();
            if (t && (!last || *t > *last)) last = t;
        }
        if (last) t0 = *last;
    }
    Capture cap;
    cap.start = 0.0;
    cap.step = step;
    cap.samples = samples;
    for (const ViUInt16 c : channels) {
        ChannelTrace t;
        t.channel = c;
        t.current = module.Channels().OutputRange(c) == sim::Range::Current;
        t.connected = reg::ch_control::OUTPUT_RELAY.IsSet(module.Channels().Channel(c).control);
        t.description = Describe(module, c, t.current);
        t.values.resize(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            // Read a hair after the instant: the clock's seconds are large numbers, and an instant that falls on
            // a sample boundary must show the sample that starts there, not lose it to rounding.
            const double at = t0 + step * (static_cast<double>(i) + INSTANT_NUDGE);
            t.values[i] = t.connected ? module.Channels().OutputAt(c, at) : 0.0;
        }
        cap.channels.push_back(std::move(t));
    }
    return cap;
}

}  // namespace vexlo::cli

#endif
