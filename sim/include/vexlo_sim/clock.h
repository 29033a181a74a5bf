// The time base of the simulated modules. By default the real monotonic clock; a test installs a virtual clock
// shared with the driver's delay, so that the module's own timings and the driver's waits agree.
#pragma once

namespace vexlo::sim {

class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual double Now() = 0;  // seconds
};

[[nodiscard]] Clock& RealClock();

}  // namespace vexlo::sim
