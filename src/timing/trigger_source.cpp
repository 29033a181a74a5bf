// A channel's trigger sources: the mask of sources it listens to and the trigger flag, in CH_CONTROL bits 0-15.
#include "access/bus.h"
#include "core/channel_block.h"
#include "core/entry_checks.h"
#include "timing/routing_tables.h"

using namespace vexlo;

namespace {

// A line the channel would listen to must be the source of no sample clock. Only the line bits take part: the
// software trigger and the eleventh source have no line.
ViStatus CheckNoSampleClockTakes(ViSession vi, ViUInt32 sources) {
    for (const Reg32& clock : reg::SAMPLE_CLK_SOURCE) {
        ViUInt32 value = 0;
        if (ViStatus st = In32(vi, clock, &value); st != VI_SUCCESS) return st;
        if ((value & reg::trig_source::PXI_LINES.mask & sources) != 0) return VI_ERROR_INV_SETUP;
    }
    return VI_SUCCESS;
}

// A line the channel would listen to must not be driven by the module. Each line is asked through the exported
// query, with its own entry checks, lines 0 to 7 and then line 8 (the table's order).
ViStatus CheckNoLineDriven(ModuleSession* session, ViUInt32 sources) {
    for (ViUInt16 line = 0; line < PXI_LINES.size(); ++line) {
        if ((sources & PXI_LINES[line].sourceBit) == 0) continue;
        ViUInt16 direction = 0;
        // export on purpose
        if (ViStatus st = Vexlo_QueryPxiTriggers(session, line, &direction); st != VI_SUCCESS) return st;
        if (direction != 0) return VI_ERROR_INV_SETUP;
    }
    return VI_SUCCESS;
}

}  // namespace

extern "C" {

VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigTrigSource(ModuleSession* session, ViUInt16 channel, ViUInt16 triggerSource,
                                                     ViUInt16 triggerFlag) {
    using namespace reg::ch_control;
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    // 0 wraps to 0xFFFF: one comparison refuses both the empty mask and bits above the eleventh source.
    if (static_cast<ViUInt16>(triggerSource - 1u) >= TRIG_SOURCE.max) return VI_ERROR_INV_PARAMETER;
    if (triggerFlag > TRIG_FLAG.max) return VI_ERROR_INV_PARAMETER;
    ViBusAddress block = 0;
    if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;

    if (ViStatus st = CheckNoSampleClockTakes(session->vi, triggerSource); st != VI_SUCCESS) return st;
    if (ViStatus st = CheckNoLineDriven(session, triggerSource); st != VI_SUCCESS) return st;

    const Reg32 control = reg::CH_CONTROL.In(block);
    ViUInt32 word = 0;
    if (ViStatus st = In32(session->vi, control, &word); st != VI_SUCCESS) return st;
    // Bits 11, 12 and 15 are cleared with the old mask and flag; TRIG_SOURCE_SET marks the channel configured.
    word = TRIGGER_BITS.Clear(word) | TRIG_SOURCE.Put(0, triggerSource) | TRIG_FLAG.Put(0, triggerFlag) |
           TRIG_SOURCE_SET.mask;
    return Out32(session->vi, control, word);
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryTrigSource(ModuleSession* session, ViUInt16 channel, ViUInt16* triggerSource,
                                                    ViUInt16* triggerFlag) {
    using namespace reg::ch_control;
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (triggerSource == nullptr || triggerFlag == nullptr) return VI_ERROR_INV_PARAMETER;
    ViBusAddress block = 0;
    if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;
    ViUInt32 word = 0;
    if (ViStatus st = In32(session->vi, reg::CH_CONTROL.In(block), &word); st != VI_SUCCESS) return st;
    *triggerSource = static_cast<ViUInt16>(TRIG_SOURCE.Get(word));
    *triggerFlag = static_cast<ViUInt16>(TRIG_FLAG.Get(word));
    return VI_SUCCESS;
}

}  // extern "C"
