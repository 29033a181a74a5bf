// The module's system clock source. A change is made with CLK_CHANGE held, so that the module's clock switch
// does not glitch the channels, and is refused while any channel runs.
#include "access/bus.h"
#include "core/delay.h"
#include "core/entry_checks.h"
#include "timing/clock_select.h"
#include "waveform/channel_idle.h"

using namespace vexlo;

namespace {

// How long CLK_CHANGE is held after the new selection, and how long the new clock takes to settle after.
constexpr double CLOCK_CHANGE_SECONDS = 0.01;

}  // namespace

extern "C" {

VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigClkSource(ModuleSession* session, ViUInt16 clockSource) {
    using namespace reg::module_ctrl;
    // The source is checked ahead of the entry checks.
    if (!IsValidClockSource(clockSource)) return VI_ERROR_INV_PARAMETER;
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    bool idle = true;
    if (ViStatus st = AreAllChannelsIdle(session->vi, &idle); st != VI_SUCCESS) return st;
    if (!idle) return VI_ERROR_RSRC_BUSY;

    const ViSession vi = session->vi;
    // The front clock output runs only with source 0: it is switched off before another source is chosen.
    if (clockSource != 0) {
        if (ViStatus st = UpdateBits(vi, reg::MODULE_CTRL, FRONT_CLK_IO.mask, 0u); st != VI_SUCCESS) return st;
    }

    ViUInt32 word = 0;
    if (ViStatus st = In32(vi, reg::MODULE_CTRL, &word); st != VI_SUCCESS) return st;
    word = CLK_CHANGE.Set(word);
    if (ViStatus st = Out32(vi, reg::MODULE_CTRL, word); st != VI_SUCCESS) return st;
    word = SelectClockSource(CLK_CONFIG.Put(word, CLK_CONFIG_VALUE), clockSource);
    if (ViStatus st = Out32(vi, reg::MODULE_CTRL, word); st != VI_SUCCESS) return st;
    vx_Delay(CLOCK_CHANGE_SECONDS);
    if (ViStatus st = Out32(vi, reg::MODULE_CTRL, CLK_CHANGE.Clear(word)); st != VI_SUCCESS) return st;
    vx_Delay(CLOCK_CHANGE_SECONDS);
    return VI_SUCCESS;
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_QuerySystemClockSource(ModuleSession* session, ViUInt16* clockSource) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (clockSource == nullptr) return VI_ERROR_INV_PARAMETER;
    ViUInt32 word = 0;
    if (ViStatus st = In32(session->vi, reg::MODULE_CTRL, &word); st != VI_SUCCESS) return st;
    const std::optional<ViUInt16> source = SelectedClockSource(word);
    if (!source) return VI_ERROR_INV_PARAMETER;
    *clockSource = *source;
    return VI_SUCCESS;
}

}  // extern "C"
