// What the channels of a simulated module drive over time, from the module's own model of its outputs: the
// playback each trigger latched (DC levels after their trigger, waveforms at their sample period, counted or
// continuous), through the channel's hardware errors, and nothing while the output relay is open.
#pragma once

#include "capture.h"

#include <vexlo/vexlo.h>

#include <vector>

namespace vexlo::sim {
class Module;
}

namespace vexlo::cli {

enum class ScopeOrigin { LastTrigger, Now };

// `samples` values per channel, `step` seconds apart. Time 0 is the last trigger of the channels shown (or now
// when none of them has been triggered since power-up), or now. The title is left to the caller.
[[nodiscard]] Capture RenderOutputs(sim::Module& module, const std::vector<ViUInt16>& channels, std::size_t samples,
                                    double step, ScopeOrigin origin);

}  // namespace vexlo::cli
