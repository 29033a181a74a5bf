#include "scope_model.h"

#include "access/register_map.h"
#include "vexlo_sim/module.h"

#include <cstdio>

namespace vexlo::cli {

Capture RenderOutputs(sim::Module& module, const std::vector<ViUInt16>& channels, std::size_t samples, double step) {
    Capture cap;
    cap.start = 0.0;
    cap.step = step;
    cap.samples = samples;
    for (const ViUInt16 c : channels) {
        ChannelTrace t;
        t.channel = c;
        const ViUInt32 control = module.Channels().Channel(c).control;
        t.current = module.Channels().OutputRange(c) == sim::Range::Current;
        t.connected = reg::ch_control::OUTPUT_RELAY.IsSet(control);
        const double level = module.Channels().DcOutput(c);
        char text[64];
        std::snprintf(text, sizeof text, t.current ? "DC %.3f mA" : "DC %.3f V", t.current ? level * 1e3 : level);
        t.description = text;
        t.values.assign(samples, t.connected ? level : 0.0);
        cap.channels.push_back(std::move(t));
    }
    return cap;
}

}  // namespace vexlo::cli
