// The output function (DC level or waveform playback) and the output mode (voltage or current) of a channel,
// both in CH_CONTROL; they change only while the channel is not running.
#include "access/bus.h"
#include "core/channel_block.h"
#include "core/entry_checks.h"

using namespace vexlo;
using namespace vexlo::reg;

namespace {

inline constexpr ViUInt16 FUNCTION_MAX = VEXLO_FUNCTION_WAVEFORM;
inline constexpr ViUInt16 MODE_MAX = VEXLO_MODE_CURRENT;

}  // namespace

extern "C" {

VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigOutputFunction(ModuleSession* session, ViUInt16 channel, ViUInt16 function,
                                                         ViUInt16 outputMode) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (function > FUNCTION_MAX || outputMode > MODE_MAX) return VI_ERROR_INV_PARAMETER;
    // A module built without waveform memory cannot play: refused before the channel number is looked at.
    if (session->waveformUnsupported != 0 && function == VEXLO_FUNCTION_WAVEFORM) return VI_ERROR_NSUP_OPER;
    ViBusAddress block = 0;
    if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;

    ViUInt32 control = 0;
    if (ViStatus st = In32(session->vi, CH_CONTROL.In(block), &control); st != VI_SUCCESS) return st;
    if (ch_control::RUN.IsSet(control)) return VI_ERROR_RSRC_BUSY;
    control = ch_control::WAVEFORM_OUTPUT.Put(control, function);
    control = ch_control::CURRENT_OUTPUT.Put(control, outputMode);
    return Out32(session->vi, CH_CONTROL.In(block), control);
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryOutputFunction(ModuleSession* session, ViUInt16 channel, ViUInt16* function,
                                                        ViUInt16* outputMode) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (function == nullptr || outputMode == nullptr) return VI_ERROR_INV_PARAMETER;
    ViBusAddress block = 0;
    if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;

    ViUInt32 control = 0;
    if (ViStatus st = In32(session->vi, CH_CONTROL.In(block), &control); st != VI_SUCCESS) return st;
    *function = static_cast<ViUInt16>(ch_control::WAVEFORM_OUTPUT.Get(control));
    *outputMode = static_cast<ViUInt16>(ch_control::CURRENT_OUTPUT.Get(control));
    return VI_SUCCESS;
}

}  // extern "C"
