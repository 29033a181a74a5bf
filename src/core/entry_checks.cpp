/*
 * Checks a session handle in memory first, then against the module itself.
 */
#include "core/entry_checks.h"

#include "access/bus.h"

namespace vexlo {

ViStatus CheckSession(const ModuleSession* session) {
    if (session == nullptr) return VI_ERROR_INV_PARAMETER;
    // Tested before the read, so vi is not used without a matching tag.
    if (session->pciId != MODULE_PCI_ID) return VI_ERROR_INV_OBJECT;
    ViUInt32 id = 0;
    if (ViStatus st = In32(session->vi, reg::PCI_ID, &id); st != VI_SUCCESS) return st;
    if (id != MODULE_PCI_ID) return VI_ERROR_CONN_LOST;
    return VI_SUCCESS;
}

}  // namespace vexlo
