// The entry checks every export except the resource-manager functions and Vexlo_Open begins with.
//
// Exports that call exports: where an operation is made of other exports (the reset, the self-tests, the
// bring-up, the waveform loaders, the trigger line and sample clock checks of each other's settings), it calls
// the public export on purpose, so that the called export's entry checks (a fresh read of PCI_ID) appear in the
// register sequence as the module's documented sequences have them. Each such call is marked
// "// export on purpose"; turning one into an internal call would change the trace.
#pragma once

#include "core/module_session.h"

namespace vexlo {

// In order: null handle (VI_ERROR_INV_PARAMETER); tag not MODULE_PCI_ID (VI_ERROR_INV_OBJECT); a fresh read of
// PCI_ID (its failing status unchanged); a word other than MODULE_PCI_ID (VI_ERROR_CONN_LOST: the module left
// the bus or was replaced).
[[nodiscard]] ViStatus CheckSession(const ModuleSession* session);

}  // namespace vexlo
