// The front clock connector's I/O state, MODULE_CTRL FRONT_CLK_IO. State 1 works only with system clock source
// 0, so setting it selects that source in the same write; no CLK_CHANGE sequence and no wait.
#include "access/bus.h"
#include "core/entry_checks.h"
#include "timing/clock_select.h"

using namespace vexlo;

extern "C" {

VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigFrontClkIO(ModuleSession* session, ViUInt16 frontClkState) {
    using reg::module_ctrl::FRONT_CLK_IO;
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (frontClkState > FRONT_CLK_IO.max) return VI_ERROR_INV_PARAMETER;
    ViUInt32 word = 0;
    if (ViStatus st = In32(session->vi, reg::MODULE_CTRL, &word); st != VI_SUCCESS) return st;
    word = frontClkState != 0 ? SelectClockSource(FRONT_CLK_IO.Set(word), 0) : FRONT_CLK_IO.Clear(word);
    return Out32(session->vi, reg::MODULE_CTRL, word);
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryFrontClkIO(ModuleSession* session, ViUInt16* frontClkState) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (frontClkState == nullptr) return VI_ERROR_INV_PARAMETER;
    ViUInt32 word = 0;
    if (ViStatus st = In32(session->vi, reg::MODULE_CTRL, &word); st != VI_SUCCESS) return st;
    *frontClkState = static_cast<ViUInt16>(reg::module_ctrl::FRONT_CLK_IO.Get(word));
    return VI_SUCCESS;
}

}  // extern "C"
