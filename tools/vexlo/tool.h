// The tool's command line, which each of its programs runs from its main (entry.cpp).
#pragma once

#include <string>

namespace vexlo::cli {

// Parses the command line and runs its subcommand; the process's exit code.
int RunTool(int argc, char** argv);

// Ends a command line whose server half could not be started (server_half.h): the reason on standard error, and
// as the JSON error with --json; the exit code.
int FailToStart(int argc, char** argv, const std::string& reason);

}  // namespace vexlo::cli
