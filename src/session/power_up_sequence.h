// The module's start-up sequence, run once by the first open after the module was powered up.
#pragma once

#include <vexlo/vexlo.h>

namespace vexlo {

// One read of MODULE_CTRL, then its start-up bits 0, 1, 2 and 3 cleared one write at a time, each write carrying
// the value first read with the bits cleared so far, with pauses of 0.1, 0.1, 0.1 and 0.7 s after them.
[[nodiscard]] ViStatus RunPowerUpSequence(ViSession vi);

}  // namespace vexlo
