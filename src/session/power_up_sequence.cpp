#include "session/power_up_sequence.h"

#include "access/bus.h"
#include "core/delay.h"

#include <array>

namespace vexlo {

namespace {

using namespace reg::module_ctrl;

struct StartupStep {
    ViUInt32 bit;
    double pause;  // seconds after the write
};

// The module's supplies come up in this order; the last one needs the longest to settle.
constexpr std::array<StartupStep, 4> STARTUP_STEPS{{
    {STARTUP_BIT0.mask, 0.1},
    {STARTUP_BIT1.mask, 0.1},
    {STARTUP_BIT2.mask, 0.1},
    {STARTUP_BIT3.mask, 0.7},
}};

}  // namespace

ViStatus RunPowerUpSequence(ViSession vi) {
    ViUInt32 value = 0;
    if (ViStatus st = In32(vi, reg::MODULE_CTRL, &value); st != VI_SUCCESS) return st;
    for (const StartupStep& step : STARTUP_STEPS) {
        value &= ~step.bit;
        if (ViStatus st = Out32(vi, reg::MODULE_CTRL, value); st != VI_SUCCESS) return st;
        vx_Delay(step.pause);
    }
    return VI_SUCCESS;
}

}  // namespace vexlo
