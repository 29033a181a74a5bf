#include "session/bring_up.h"

#include "access/bus.h"
#include "analog/calibration_block.h"
#include "storage/identity.h"

namespace vexlo {

ViStatus BringUp(ModuleSession& session) {
    // 1. MODULE_CTRL, read once here: INITIALISED tells whether an open has initialised the module since it was
    //    powered up.
    ViUInt32 control = 0;
    if (ViStatus st = In32(session.vi, reg::MODULE_CTRL, &control); st != VI_SUCCESS) return st;
    [[maybe_unused]] const bool initialised = reg::module_ctrl::INITIALISED.IsSet(control);

    // 2. The identity texts, FPGA revision, waveform option and slot.
    if (ViStatus st = LoadIdentityRecord(session); st != VI_SUCCESS) return st;

    // 3. First open after power-up (not built yet): when !initialised, the start-up sequence and the reset go
    //    here; a status they do not accept fails the open.

    // 4. The calibration records. VI_WARN_CONFIG_NLOADED (a channel on default coefficients) does not fail the
    //    open: the session is handed out with it and the warning is the open's result.
    const ViStatus calibration = LoadCalibration(session);
    if (calibration != VI_SUCCESS && calibration != VI_WARN_CONFIG_NLOADED) return calibration;

    // 5. First open after power-up (not built yet): when !initialised, set INITIALISED once the calibration load
    //    has been accepted.

    // 6. The open's result is that of the calibration load.
    return calibration;
}

}  // namespace vexlo
