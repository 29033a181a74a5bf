// The source of each of the four sample clocks: one bit of SAMPLE_CLK_SOURCEk, named by a source code.
#include "access/bus.h"
#include "core/channel_block.h"
#include "core/entry_checks.h"
#include "timing/routing_tables.h"

using namespace vexlo;

namespace {

[[nodiscard]] constexpr bool IsValidSampleClock(ViUInt16 sampleClock) {
    return sampleClock >= 1 && sampleClock <= reg::SAMPLE_CLOCK_COUNT;
}

// A sample clock may take a line only when no channel listens to it and the module does not drive it. A code
// that names no line is refused only after the first CH_CONTROL read, so it costs that one read.
ViStatus CheckLineFree(ModuleSession* session, ViUInt16 source) {
    const std::optional<ViUInt16> line = PxiLineOfSampleClockCode(source);
    for (ViUInt16 channel = 1; channel <= reg::CHANNEL_COUNT; ++channel) {
        ViBusAddress block = 0;
        if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;
        ViUInt32 control = 0;
        if (ViStatus st = In32(session->vi, reg::CH_CONTROL.In(block), &control); st != VI_SUCCESS) return st;
        if (!line) return VI_ERROR_INV_PARAMETER;
        if ((reg::ch_control::TRIG_SOURCE.Get(control) & PXI_LINES[*line].sourceBit) != 0) return VI_ERROR_INV_SETUP;
    }
    if (!line) return VI_ERROR_INV_PARAMETER;  // already refused by the first pass of the loop
    ViUInt16 direction = 0;
    // export on purpose
    if (ViStatus st = Vexlo_QueryPxiTriggers(session, *line, &direction); st != VI_SUCCESS) return st;
    if (direction != 0) return VI_ERROR_INV_SETUP;
    return VI_SUCCESS;
}

// The default source and the eleventh source take no line and are outside the line-role rules.
[[nodiscard]] constexpr bool TakesNoLine(ViUInt16 source) {
    return source == VEXLO_SAMPLE_CLK_DEFAULT || source == VEXLO_SAMPLE_CLK_SOURCE_11;
}

}  // namespace

extern "C" {

VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigSampleClockSource(ModuleSession* session, ViUInt16 sampleClock,
                                                            ViUInt16 source) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    // The line checks come before the range checks of sampleClock and source.
    if (!TakesNoLine(source)) {
        if (ViStatus st = CheckLineFree(session, source); st != VI_SUCCESS) return st;
    }
    if (!IsValidSampleClock(sampleClock)) return VI_ERROR_INV_PARAMETER;
    const std::optional<ViUInt32> value = SampleClockSourceValue(source);
    if (!value) return VI_ERROR_INV_PARAMETER;
    return Out32(session->vi, reg::SAMPLE_CLK_SOURCE[sampleClock - 1u], *value);
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_QuerySampleClockSource(ModuleSession* session, ViUInt16 sampleClock,
                                                           ViUInt16* source) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (source == nullptr) return VI_ERROR_INV_PARAMETER;
    if (!IsValidSampleClock(sampleClock)) return VI_ERROR_INV_PARAMETER;
    ViUInt32 word = 0;
    if (ViStatus st = In32(session->vi, reg::SAMPLE_CLK_SOURCE[sampleClock - 1u], &word); st != VI_SUCCESS) return st;
    // The register should hold one bit; of several, the lowest counts. None of the eleven is no known source.
    for (unsigned bit = 0; bit < SAMPLE_CLOCK_CODE_OF_BIT.size(); ++bit) {
        if ((word & (1u << bit)) != 0) {
            *source = SAMPLE_CLOCK_CODE_OF_BIT[bit];
            return VI_SUCCESS;
        }
    }
    return VI_ERROR_INV_PARAMETER;
}

}  // extern "C"
