#include "session/bring_up.h"

#include "analog/calibration_block.h"

namespace vexlo {

ViStatus BringUp(ModuleSession& session) {
    // Not built yet: the MODULE_CTRL read (INITIALISED), the identity load and, on the first open after
    // power-up, the start-up sequence and the reset.

    // The calibration records. VI_WARN_CONFIG_NLOADED (a channel on default coefficients) does not fail the
    // open: the session is handed out with it and the warning is the open's result.
    const ViStatus calibration = LoadCalibration(session);
    if (calibration != VI_SUCCESS && calibration != VI_WARN_CONFIG_NLOADED) return calibration;

    // Not built yet: on the first open after power-up, INITIALISED is set here.

    return calibration;
}

}  // namespace vexlo
