// Progress of long library calls. The call runs unchanged on a worker thread; the tool's own thread draws a bar
// of elapsed time against an estimate made from the pauses the call is known to make (the library reports no
// progress of its own), and says that it is an estimate. Nothing is drawn when standard error is not a terminal.
#pragma once

#include <functional>
#include <string>

namespace vexlo::cli {

struct ProgressTask {
    std::string label;        // "FPGA update"
    double expectedSeconds;   // the estimate
    double showAfter = 0.0;   // draw nothing unless the call is still running after this long
};

// Runs work on a worker thread and waits for it; exceptions of work are passed on. Draws when show is true.
void RunWithProgress(bool show, const ProgressTask& task, const std::function<void()>& work);

// The bar line for a moment of the call: "FPGA update [#####.....] 12.0 s of about 190 s (estimate)".
[[nodiscard]] std::string ProgressLine(const ProgressTask& task, double elapsed, unsigned width = 24);

// Estimates from the known pauses (seconds).
inline constexpr double FIRST_OPEN_SECONDS = 1.0 + 0.25 + 0.05;  // start-up sequence, reset, flash reads
[[nodiscard]] double FpgaUpdateSeconds(unsigned long long fileBytes);
// The extended self-test: its pauses plus the full memory pass of 8,388,608 words written and read back, at
// the measured cost of one register access.
[[nodiscard]] double ExtendedSelfTestSeconds(double secondsPerAccess);

}  // namespace vexlo::cli
