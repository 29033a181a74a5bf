// The encodings of trigger routing: the nine PXI trigger lines with their register, trigger source bit and sample
// clock source code; the values that set a line's direction; the sample clock source codes.
#pragma once

#include <vexlo/vexlo.h>

#include "access/register_map.h"

#include <array>
#include <optional>

namespace vexlo {

struct PxiLine {
    Reg32 config;              // PXI_LINE_CONFIGn
    ViUInt32 sourceBit;        // the line's bit in TRIG_SOURCE and in SAMPLE_CLK_SOURCEk
    ViUInt16 sampleClockCode;  // the sample clock source code that takes the line
};

// Indexed by line number. Line 8 came later to the module: its register is at 0x74 (0x70 is not one) and its
// trigger bit sits below those of lines 0-7.
inline constexpr std::array<PxiLine, reg::PXI_LINE_COUNT> PXI_LINES{{
    {reg::PXI_LINE_CONFIG[0], 0x004, VEXLO_SAMPLE_CLK_PXI_LINE(0)},
    {reg::PXI_LINE_CONFIG[1], 0x008, VEXLO_SAMPLE_CLK_PXI_LINE(1)},
    {reg::PXI_LINE_CONFIG[2], 0x010, VEXLO_SAMPLE_CLK_PXI_LINE(2)},
    {reg::PXI_LINE_CONFIG[3], 0x020, VEXLO_SAMPLE_CLK_PXI_LINE(3)},
    {reg::PXI_LINE_CONFIG[4], 0x040, VEXLO_SAMPLE_CLK_PXI_LINE(4)},
    {reg::PXI_LINE_CONFIG[5], 0x080, VEXLO_SAMPLE_CLK_PXI_LINE(5)},
    {reg::PXI_LINE_CONFIG[6], 0x100, VEXLO_SAMPLE_CLK_PXI_LINE(6)},
    {reg::PXI_LINE_CONFIG[7], 0x200, VEXLO_SAMPLE_CLK_PXI_LINE(7)},
    {reg::PXI_LINE_CONFIG[8], 0x002, VEXLO_SAMPLE_CLK_PXI_LINE8},
}};

[[nodiscard]] constexpr bool IsValidPxiLine(ViUInt16 line) { return line < reg::PXI_LINE_COUNT; }

// The whole register value written for each direction: 0 input, 1 and 2 the two driven modes.
inline constexpr std::array<ViUInt32, 3> PXI_DIRECTION_VALUES{
    reg::pxi_line_config::INPUT_VALUE,
    reg::pxi_line_config::DRIVEN_MODE1_VALUE,
    reg::pxi_line_config::DRIVEN_MODE2_VALUE,
};

// Reading a line back: the first driven mode wins over the second; bit 16 and the low bits are not examined.
[[nodiscard]] constexpr ViUInt16 DecodePxiDirection(ViUInt32 word) {
    if (reg::pxi_line_config::DRIVEN_MODE1.IsSet(word)) return 1;
    if (reg::pxi_line_config::DRIVEN_MODE2.IsSet(word)) return 2;
    return 0;
}

// The sample clock source code of each bit of SAMPLE_CLK_SOURCEk, indexed by bit position: bit 0 the default
// source, bits 1-9 the lines as in TRIG_SOURCE, bit 10 the eleventh source.
inline constexpr std::array<ViUInt16, reg::trig_source::ALL.width> SAMPLE_CLOCK_CODE_OF_BIT{
    VEXLO_SAMPLE_CLK_DEFAULT,     VEXLO_SAMPLE_CLK_PXI_LINE8,   VEXLO_SAMPLE_CLK_PXI_LINE(0),
    VEXLO_SAMPLE_CLK_PXI_LINE(1), VEXLO_SAMPLE_CLK_PXI_LINE(2), VEXLO_SAMPLE_CLK_PXI_LINE(3),
    VEXLO_SAMPLE_CLK_PXI_LINE(4), VEXLO_SAMPLE_CLK_PXI_LINE(5), VEXLO_SAMPLE_CLK_PXI_LINE(6),
    VEXLO_SAMPLE_CLK_PXI_LINE(7), VEXLO_SAMPLE_CLK_SOURCE_11,
};

// The register value of a sample clock source code, or nothing for a code outside the table.
[[nodiscard]] constexpr std::optional<ViUInt32> SampleClockSourceValue(ViUInt16 code) {
    for (unsigned bit = 0; bit < SAMPLE_CLOCK_CODE_OF_BIT.size(); ++bit) {
        if (SAMPLE_CLOCK_CODE_OF_BIT[bit] == code) return 1u << bit;
    }
    return std::nullopt;
}

// The line a sample clock source code takes, or nothing for the codes that take no line (and invalid ones).
[[nodiscard]] constexpr std::optional<ViUInt16> PxiLineOfSampleClockCode(ViUInt16 code) {
    for (ViUInt16 line = 0; line < PXI_LINES.size(); ++line) {
        if (PXI_LINES[line].sampleClockCode == code) return line;
    }
    return std::nullopt;
}

static_assert(PXI_LINES[8].config.offset == 0x74);
static_assert(PXI_LINES[8].sourceBit == reg::trig_source::PXI_LINE8.mask);
static_assert(PXI_LINES[0].sourceBit == reg::trig_source::PXI_LINE0_7.Put(0, 1));
static_assert(PXI_LINES[7].sourceBit == reg::trig_source::PXI_LINE0_7.Put(0, 0x80));
// A line has the same bit in the trigger source mask and in a sample clock source register.
static_assert([] {
    for (const PxiLine& l : PXI_LINES) {
        if (SampleClockSourceValue(l.sampleClockCode) != l.sourceBit) return false;
    }
    return true;
}());
static_assert(SampleClockSourceValue(29) == reg::trig_source::SOURCE_11.mask);
static_assert(SampleClockSourceValue(0) == 0x001u && SampleClockSourceValue(29) == 0x400u);
static_assert(!SampleClockSourceValue(15) && !SampleClockSourceValue(28));
static_assert(!PxiLineOfSampleClockCode(0) && !PxiLineOfSampleClockCode(29));

}  // namespace vexlo
