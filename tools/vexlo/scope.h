// The scope's capture of the simulated module, shared by scope and demo.
#pragma once

#include "context.h"

#include <string>
#include <vector>

namespace vexlo::cli {

// Renders the channels over `duration` seconds at `step`, from their last trigger or from now, and writes out
// (.png, .svg or .csv). Returns the path.
std::string WriteScope(Context& ctx, const std::vector<ViUInt16>& channels, double duration, double step,
                       const std::string& out, bool fromTrigger);

}  // namespace vexlo::cli
