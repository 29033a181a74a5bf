/*
 * Supplies real time in seconds from a monotonic clock, through one shared instance built on first
 * use.
 */
#include "vexlo_sim/clock.h"

#include <chrono>

namespace vexlo::sim {

namespace {

class SteadyClock final : public Clock {
public:
    double Now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

}  // namespace

Clock& RealClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace vexlo::sim
