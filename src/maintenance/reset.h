// The reset to the module's default state, built from the library's own exported operations.
#pragma once

#include "core/module_session.h"

namespace vexlo {

// Writes the channel's CH_AUX_LEVEL: the current code of amps in bits 16-31 plus the voltage code of volts,
// through the channel's calibration. Makes no entry checks beyond a null session: the reset has made them.
[[nodiscard]] ViStatus SetAuxLevel(ModuleSession* session, ViUInt16 channel, double volts, double amps);

}  // namespace vexlo
