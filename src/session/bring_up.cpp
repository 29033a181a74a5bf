#include "session/bring_up.h"

#include "access/bus.h"
#include "analog/calibration_block.h"
#include "session/power_up_sequence.h"
#include "storage/identity.h"

namespace vexlo {

namespace {

// The first open after power-up, before the calibration load: the start-up sequence, then the reset. The reset
// may end with the calibration warning; the load that follows decides the open's result.
[[nodiscard]] ViStatus InitialiseAfterPowerUp(ModuleSession& session) {
    if (ViStatus st = RunPowerUpSequence(session.vi); st != VI_SUCCESS) return st;
    const ViStatus reset = Vexlo_Reset(&session);  // export on purpose
    if (reset != VI_SUCCESS && reset != VI_WARN_CONFIG_NLOADED) return reset;
    return VI_SUCCESS;
}

}  // namespace

ViStatus BringUp(ModuleSession& session) {
    // 1. MODULE_CTRL, read once here: INITIALISED tells whether an open has initialised the module since it was
    //    powered up.
    ViUInt32 control = 0;
    if (ViStatus st = In32(session.vi, reg::MODULE_CTRL, &control); st != VI_SUCCESS) return st;
    const bool initialised = reg::module_ctrl::INITIALISED.IsSet(control);

    // 2. The identity texts, FPGA revision, waveform option and slot.
    if (ViStatus st = LoadIdentityRecord(session); st != VI_SUCCESS) return st;

    // 3. The first open after power-up: start-up sequence and reset.
    if (!initialised) {
        if (ViStatus st = InitialiseAfterPowerUp(session); st != VI_SUCCESS) return st;
    }

    // 4. The calibration records. VI_WARN_CONFIG_NLOADED (a channel on default coefficients) does not fail the
    //    open: the session is handed out with it and the warning is the open's result.
    const ViStatus calibration = LoadCalibration(session);
    if (calibration != VI_SUCCESS && calibration != VI_WARN_CONFIG_NLOADED) return calibration;

    // 5. Only now, with everything accepted, is the module marked initialised: a failure anywhere before leaves
    //    the flag clear, so the next open starts the initialisation again.
    if (!initialised) {
        if (ViStatus st = UpdateBits(session.vi, reg::MODULE_CTRL, reg::module_ctrl::INITIALISED.mask,
                                     reg::module_ctrl::INITIALISED.mask);
            st != VI_SUCCESS) {
            return st;
        }
    }

    // 6. The open's result is that of the calibration load.
    return calibration;
}

}  // namespace vexlo
