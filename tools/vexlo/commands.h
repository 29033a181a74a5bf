// The subcommand groups of the tool, one file each.
#pragma once

#include "context.h"

namespace CLI {
class App;
}

namespace vexlo::cli {

void AddInfoCommands(CLI::App& app, Context& ctx);         // info
void AddMaintenanceCommands(CLI::App& app, Context& ctx);  // reset, selftest
void AddAnalogCommands(CLI::App& app, Context& ctx);       // dc, connect, function
void AddWaveformCommands(CLI::App& app, Context& ctx);     // wave, load, playback
void AddTimingCommands(CLI::App& app, Context& ctx);       // trigger, pxi, clock, dio
void AddStorageCommands(CLI::App& app, Context& ctx);      // board-info, cal, fpga-update
void AddRegisterCommands(CLI::App& app, Context& ctx);     // reg
void AddScopeCommands(CLI::App& app, Context& ctx);        // scope
void AddSimCommands(CLI::App& app, Context& ctx);          // sim
void AddDemoCommands(CLI::App& app, Context& ctx);         // demo
void AddPanelCommands(CLI::App& app, Context& ctx);        // panel
void AddCompletionCommands(CLI::App& app, Context& ctx);   // completion
void AddTraceCommands(CLI::App& app, Context& ctx);        // trace
void AddDoctorCommands(CLI::App& app, Context& ctx);       // doctor
void AddServeCommands(CLI::App& app, Context& ctx);        // serve (where the gRPC front-end is built)

}  // namespace vexlo::cli
