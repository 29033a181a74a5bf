/*
 * The driver and the simulated chassis share one nanosecond count, which counter readings and
 * sleeps move on; the scoped object puts the clock into both and takes it out of both before the
 * clock dies.
 */
#include "support/virtual_clock.h"

#include "vexlo_sim/chassis.h"

namespace vexlo::test {

bool VirtualClock::QueryFrequency(std::int64_t* countsPerSecond) {
    if (failFrequency) return false;
    *countsPerSecond = FREQUENCY;
    return true;
}

bool VirtualClock::QueryCounter(std::int64_t* count) {
    // A refused reading is not counted and moves no time: with failCounterAfter 2, the third and
    // later readings fail.
    if (failCounterAfter >= 0 && counterReads >= failCounterAfter) return false;
    ++counterReads;
    now_ += step_;
    *count = now_;
    return true;
}

void VirtualClock::SleepMilliseconds(std::uint32_t milliseconds) {
    sleeps.push_back(milliseconds);
    now_ += static_cast<std::int64_t>(milliseconds) * 1'000'000;
}

void VirtualClock::ShowWarning(const char* text, const char* caption) {
    warnings.push_back({text, caption});
    if (onWarning) onWarning();
}

ScopedVirtualClock::ScopedVirtualClock(double stepSeconds) : clock_(stepSeconds) {
    platform::InstallForTesting(&clock_);
    sim::Chassis::Default().SetClock(&clock_);
}

ScopedVirtualClock::~ScopedVirtualClock() {
    platform::InstallForTesting(nullptr);
    sim::Chassis::Default().SetClock(nullptr);
}

}  // namespace vexlo::test
