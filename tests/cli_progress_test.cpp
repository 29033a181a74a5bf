// The tool's progress display: the bar line against its estimate, and the estimates from the known pauses.
#include "progress.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vexlo::test {
namespace {

using cli::ProgressLine;
using cli::ProgressTask;

TEST(ProgressTest, TheBarFillsWithElapsedTimeAndSaysItIsAnEstimate) {
    const ProgressTask task{"FPGA update", 200.0};
    EXPECT_EQ(ProgressLine(task, 0.0, 10), "FPGA update [..........] 0.0 s of about 200.0 s (estimate)");
    EXPECT_EQ(ProgressLine(task, 50.0, 10), "FPGA update [##........] 50.0 s of about 200.0 s (estimate)");
    // Past the estimate the bar stays full and the line says so.
    EXPECT_EQ(ProgressLine(task, 250.0, 10), "FPGA update [##########] 250.0 s, longer than the estimated 200.0 s");
}

TEST(ProgressTest, EstimatesFollowTheFlashPauses) {
    // 716,800 bytes: 2,801 blocks programmed and read back, after 256 sector erases; about three minutes.
    const double smallest = cli::FpgaUpdateSeconds(716'800);
    EXPECT_GT(smallest, 180.0);
    EXPECT_LT(smallest, 240.0);
    EXPECT_GT(cli::FpgaUpdateSeconds(1'048'575), smallest);
    // The extended self-test grows with the cost of a register access: 50,331,648 of them in the memory pass.
    EXPECT_NEAR(cli::ExtendedSelfTestSeconds(1e-6) - cli::ExtendedSelfTestSeconds(0.0), 50.331648, 1e-6);
}

TEST(ProgressTest, WorkRunsOnceAndItsExceptionsComeBack) {
    for (const bool show : {false, true}) {
        int runs = 0;
        cli::RunWithProgress(show, {"work", 1.0}, [&] { ++runs; });
        EXPECT_EQ(runs, 1);
        EXPECT_THROW(cli::RunWithProgress(show, {"work", 1.0}, [] { throw std::runtime_error("no"); }),
                     std::runtime_error);
    }
}

}  // namespace
}  // namespace vexlo::test
