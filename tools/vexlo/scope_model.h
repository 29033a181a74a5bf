// What the channels of a simulated module drive over time, from the module's own model of its outputs.
#pragma once

#include "capture.h"

#include <vexlo/vexlo.h>

#include <vector>

namespace vexlo::sim {
class Module;
}

namespace vexlo::cli {

// `samples` values per channel, `step` seconds apart from the capture's origin. The title is left to the caller.
[[nodiscard]] Capture RenderOutputs(sim::Module& module, const std::vector<ViUInt16>& channels, std::size_t samples,
                                    double step);

}  // namespace vexlo::cli
