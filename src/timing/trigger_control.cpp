// Starting (initiating) and stopping channels, and the module-wide software trigger strobe.
#include "access/bus.h"
#include "core/channel_block.h"
#include "core/delay.h"
#include "core/entry_checks.h"
#include "timing/arm_channel.h"

using namespace vexlo;

namespace {

// A relay that has just closed bounces; the channel starts only once it has settled.
constexpr double RELAY_SETTLE_SECONDS = 0.001;

// RUN of one channel set or cleared by a read-modify-write of CH_CONTROL, every other bit written back as read.
ViStatus SetRun(ModuleSession* session, ViUInt16 channel, bool run) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    ViBusAddress block = 0;
    if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;
    const ViUInt32 mask = reg::ch_control::RUN.mask;
    return UpdateBits(session->vi, reg::CH_CONTROL.In(block), mask, run ? mask : 0u);
}

}  // namespace

namespace vexlo {

ViStatus ArmChannel(ModuleSession* session, ViUInt16 channel) { return SetRun(session, channel, true); }

}  // namespace vexlo

extern "C" {

VEXLO_API ViStatus VEXLO_CALL Vexlo_InitiateTrigger(ModuleSession* session, ViUInt16 channel) {
    using namespace reg::ch_control;
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    ViBusAddress block = 0;
    if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;
    const Reg32 control = reg::CH_CONTROL.In(block);
    ViUInt32 word = 0;
    if (ViStatus st = In32(session->vi, control, &word); st != VI_SUCCESS) return st;
    if (!OUTPUT_RELAY.IsSet(word)) {
        // Close the relay first and let it settle; if this write fails the channel is left as it was.
        word = OUTPUT_RELAY.Set(word);
        if (ViStatus st = Out32(session->vi, control, word); st != VI_SUCCESS) return st;
        vx_Delay(RELAY_SETTLE_SECONDS);
    }
    return Out32(session->vi, control, RUN.Set(word));
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_AbortTrigger(ModuleSession* session, ViUInt16 channel) {
    // The relay stays as it is: opening it is the output connection's business.
    return SetRun(session, channel, false);
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_ForceTrigger(ModuleSession* session, ViUInt16 triggerMask) {
    using reg::software_trigger::STROBES;
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (triggerMask == 0 || triggerMask > STROBES.max) return VI_ERROR_INV_PARAMETER;
    return Out32(session->vi, reg::SOFTWARE_TRIGGER, STROBES.Put(0, triggerMask));
}

}  // extern "C"
