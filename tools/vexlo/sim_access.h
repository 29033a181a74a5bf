// The simulated chassis behind the tool, when the VISA library in use is the simulated one. The tool asks it to
// keep the modules' state between runs (VEXLO_SIM_STATE, unless the environment already says or --ephemeral),
// switches its access trace off (a tool has no use for it) and reports the module's violations at exit.
#pragma once

#include "context.h"

#include <optional>
#include <string>

namespace vexlo::sim {
class Chassis;
class Module;
}  // namespace vexlo::sim

namespace vexlo::cli {

// Before the first VISA call of the process.
void PrepareVisa(const GlobalOptions& options);

// nullptr when the VISA functions resolve to another library (a real VISA in front of ours).
[[nodiscard]] sim::Chassis* SimulatedChassis();
// Throws ToolError naming the command when there is no simulated module.
[[nodiscard]] sim::Chassis& RequireSimulatedChassis(const char* command);
// The simulated module behind a resource name; throws ToolError when there is none.
[[nodiscard]] sim::Module& RequireSimulatedModule(const char* command, const std::string& resource);

// Why the simulated modules' state could not be loaded or saved, or "" (also with another VISA).
[[nodiscard]] std::string SimulatedStateError();

// A module server (vexlo serve) holds the simulated modules' state for as long as it runs, and says so in the
// state directory, so that a tool finds out at once instead of waiting on the directory's lock.
void AnnounceServer(const std::string& address);
void WithdrawServer();
// "vexlo serve (pid 1234) on 127.0.0.1:50051", when a running server other than this process holds the state.
[[nodiscard]] std::optional<std::string> ServerHoldingState();

// What the simulated module's fault controls tell about a time-out of the call just made on `resource` (see
// support/simulated_facts.h); nothing with another VISA.
[[nodiscard]] VexloTimeoutFacts SimulatedTimeoutFacts(const std::string& resource);
// The same for the module of an open session (the module server and the panel, which serve several).
[[nodiscard]] VexloTimeoutFacts SimulatedTimeoutFacts(ModuleSession* session);

// Prints the register violations the simulated modules saw (misuse of the bus, as a device model logs it).
void ReportViolations();

}  // namespace vexlo::cli
