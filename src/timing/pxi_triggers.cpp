// The direction of the nine PXI trigger lines: an input the channels and sample clocks may listen to, or driven by
// the module in one of two modes.
#include "access/bus.h"
#include "core/channel_block.h"
#include "core/entry_checks.h"
#include "timing/routing_tables.h"

using namespace vexlo;

namespace {

// The module may drive a line only when no channel listens to it and no sample clock takes it. The line number is
// tested only after the first CH_CONTROL read, so a bad line costs that one read; past channel 1 it is valid.
ViStatus CheckLineFree(ModuleSession* session, ViUInt16 line) {
    for (ViUInt16 channel = 1; channel <= reg::CHANNEL_COUNT; ++channel) {
        ViBusAddress block = 0;
        if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;
        ViUInt32 control = 0;
        if (ViStatus st = In32(session->vi, reg::CH_CONTROL.In(block), &control); st != VI_SUCCESS) return st;
        if (!IsValidPxiLine(line)) return VI_ERROR_INV_PARAMETER;
        if ((reg::ch_control::TRIG_SOURCE.Get(control) & PXI_LINES[line].sourceBit) != 0) return VI_ERROR_INV_SETUP;
    }
    for (ViUInt16 clock = 1; clock <= reg::SAMPLE_CLOCK_COUNT; ++clock) {
        ViUInt16 source = 0;
        // export on purpose
        if (ViStatus st = Vexlo_QuerySampleClockSource(session, clock, &source); st != VI_SUCCESS) return st;
        if (source == PXI_LINES[line].sampleClockCode) return VI_ERROR_INV_SETUP;
    }
    return VI_SUCCESS;
}

}  // namespace

extern "C" {

VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigPxiTriggers(ModuleSession* session, ViUInt16 line, ViUInt16 direction) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    // Releasing a line is always allowed. Any other direction, in range or not, is first checked against the
    // line's other roles, so an out-of-range direction on a line in use is refused as a setup conflict.
    if (direction != 0) {
        if (ViStatus st = CheckLineFree(session, line); st != VI_SUCCESS) return st;
    }
    if (!IsValidPxiLine(line)) return VI_ERROR_INV_PARAMETER;
    if (direction >= PXI_DIRECTION_VALUES.size()) return VI_ERROR_INV_PARAMETER;
    return Out32(session->vi, PXI_LINES[line].config, PXI_DIRECTION_VALUES[direction]);
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryPxiTriggers(ModuleSession* session, ViUInt16 line, ViUInt16* direction) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (direction == nullptr) return VI_ERROR_INV_PARAMETER;
    if (!IsValidPxiLine(line)) return VI_ERROR_INV_PARAMETER;
    ViUInt32 word = 0;
    if (ViStatus st = In32(session->vi, PXI_LINES[line].config, &word); st != VI_SUCCESS) return st;
    *direction = DecodePxiDirection(word);
    return VI_SUCCESS;
}

}  // extern "C"
