// The entry checks every export except the resource-manager functions and Vexlo_Open begins with.
#pragma once

#include "core/module_session.h"

namespace vexlo {

// In order: null handle (VI_ERROR_INV_PARAMETER); tag not MODULE_PCI_ID (VI_ERROR_INV_OBJECT); a fresh read of
// PCI_ID (its failing status unchanged); a word other than MODULE_PCI_ID (VI_ERROR_CONN_LOST: the module left
// the bus or was replaced).
[[nodiscard]] ViStatus CheckSession(const ModuleSession* session);

}  // namespace vexlo
