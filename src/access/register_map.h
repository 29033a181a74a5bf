// The module's register map: every register the driver touches, by the names of the hardware documentation,
// with typed fields. Offsets, access kinds and power-up values come from the register table
// (register_table.h); bit positions are written here. The simulated module uses the same names.
#pragma once

#include "access/register_table.h"

#include <array>
#include <cstddef>

namespace vexlo {

struct Reg32 {
    Space space;
    ViBusAddress offset;
};

// A register inside a channel block, given by its offset within the block.
struct ChannelReg32 {
    ViBusAddress offset;
    [[nodiscard]] constexpr Reg32 In(ViBusAddress block) const { return {Space::Bar0, block + offset}; }
};

template <unsigned Lo, unsigned Width>
struct Field {
    static_assert(Width > 0 && Lo + Width <= 32, "field does not fit a 32-bit register");
    static constexpr unsigned lo = Lo;
    static constexpr unsigned width = Width;
    static constexpr ViUInt32 max = Width == 32 ? 0xFFFF'FFFFu : (1u << Width) - 1u;
    static constexpr ViUInt32 mask = max << Lo;
    [[nodiscard]] static constexpr ViUInt32 Get(ViUInt32 word) { return (word & mask) >> Lo; }
    [[nodiscard]] static constexpr ViUInt32 Put(ViUInt32 word, ViUInt32 value) {
        return (word & ~mask) | ((value << Lo) & mask);
    }
    [[nodiscard]] static constexpr bool IsSet(ViUInt32 word) { return (word & mask) != 0; }
    [[nodiscard]] static constexpr ViUInt32 Set(ViUInt32 word) { return word | mask; }
    [[nodiscard]] static constexpr ViUInt32 Clear(ViUInt32 word) { return word & ~mask; }
};

template <unsigned Bit>
using Bit32 = Field<Bit, 1>;

namespace reg {

// The typed register of a table row (its first register).
[[nodiscard]] consteval Reg32 RegOf(std::string_view name) {
    const RegisterRow& r = RowOf(name);
    return {r.space, r.offset};
}

// A register of a channel block, by its offset within the block.
[[nodiscard]] consteval ChannelReg32 ChannelRegOf(std::string_view name) {
    return {RowOf(name).offset - RowOf("CH_CONTROL").offset};
}

// Every register of the rows with this name, in table order.
template <std::size_t N>
[[nodiscard]] consteval std::array<Reg32, N> RegsOf(std::string_view name) {
    std::array<Reg32, N> regs{};
    std::size_t n = 0;
    ForEachRegister([&](const RegisterAt& a) {
        if (a.row->name != name) return;
        if (n == N) detail::RegisterMissingFromTable();
        regs[n++] = {a.row->space, a.offset};
    });
    if (n != N) detail::RegisterMissingFromTable();
    return regs;
}

// ---- PCI configuration space ----
inline constexpr Reg32 PCI_ID = RegOf("PCI_ID");  // vendor id bits 0-15, device id bits 16-31
namespace pci_id {
inline constexpr Field<0, 16> VENDOR_ID{};
inline constexpr Field<16, 16> DEVICE_ID{};
}  // namespace pci_id

// ---- BAR0: module-wide registers ----
inline constexpr Reg32 FPGA_REVISION = RegOf("FPGA_REVISION");  // eight 4-bit groups, bits 31-28 first
inline constexpr Reg32 DATA_FLASH_CTRL = RegOf("DATA_FLASH_CTRL");
inline constexpr Reg32 DATA_FLASH_ADDR = RegOf("DATA_FLASH_ADDR");
inline constexpr Reg32 FPGA_FLASH_CTRL = RegOf("FPGA_FLASH_CTRL");
inline constexpr Reg32 FPGA_FLASH_ADDR = RegOf("FPGA_FLASH_ADDR");
inline constexpr Reg32 MODULE_CTRL = RegOf("MODULE_CTRL");  // shared by several subsystems, see module_ctrl
inline constexpr Reg32 MODULE_STATUS = RegOf("MODULE_STATUS");
inline constexpr Reg32 SELFTEST_ADC = RegOf("SELFTEST_ADC");
inline constexpr Reg32 DIGITAL_IO = RegOf("DIGITAL_IO");
inline constexpr Reg32 SOFTWARE_TRIGGER = RegOf("SOFTWARE_TRIGGER");  // write-only strobe
inline constexpr Reg32 MEM_WRITE_ADDR = RegOf("MEM_WRITE_ADDR");  // writing it stores MEM_DATA_LO/HI at the address
inline constexpr Reg32 MEM_READ_ADDR = RegOf("MEM_READ_ADDR");    // writing it loads the word at the address
inline constexpr Reg32 MEM_DATA_LO = RegOf("MEM_DATA_LO");
inline constexpr Reg32 MEM_DATA_HI = RegOf("MEM_DATA_HI");

// The waveform memory behind the memory port: 64 MiB of 64-bit words at 8-aligned byte addresses. Channel c owns
// the 4 MiB region from WAVEFORM_REGION_BYTES (c - 1); word k of a region holds samples 4k to 4k + 3, sample
// 4k + j in bits 16j to 16j + 15 (MEM_DATA_LO carries samples 4k and 4k + 1, MEM_DATA_HI 4k + 2 and 4k + 3).
inline constexpr ViUInt32 WAVEFORM_MEMORY_BYTES = 0x400'0000;
inline constexpr ViUInt32 WAVEFORM_REGION_BYTES = 0x40'0000;
inline constexpr ViUInt32 MEMORY_WORD_BYTES = 8;
inline constexpr ViUInt32 SAMPLES_PER_WORD = 4;
namespace mem_data {
inline constexpr Field<0, 16> FIRST_SAMPLE{};    // sample 4k of MEM_DATA_LO, 4k + 2 of MEM_DATA_HI
inline constexpr Field<16, 16> SECOND_SAMPLE{};  // sample 4k + 1 of MEM_DATA_LO, 4k + 3 of MEM_DATA_HI
}  // namespace mem_data
inline constexpr Reg32 DATA_FLASH_BUFFER = RegOf("DATA_FLASH_BUFFER");  // 64 words, the 256-byte window
inline constexpr Reg32 FPGA_FLASH_BUFFER = RegOf("FPGA_FLASH_BUFFER");  // 64 words, the 256-byte window
inline constexpr unsigned FLASH_BUFFER_WORDS = RowOf("DATA_FLASH_BUFFER").count;
inline constexpr unsigned FLASH_BUFFER_BYTES = 256;

// PXI trigger line routing: lines 0-7 at 0x50 + 4n, line 8 at 0x74; index n.
inline constexpr unsigned PXI_LINE_COUNT = 9;
inline constexpr std::array<Reg32, PXI_LINE_COUNT> PXI_LINE_CONFIG = RegsOf<PXI_LINE_COUNT>("PXI_LINE_CONFIG");

// Sample clock sources 1-4 at 0x80 + 4(k - 1); index k - 1.
inline constexpr unsigned SAMPLE_CLOCK_COUNT = 4;
inline constexpr std::array<Reg32, SAMPLE_CLOCK_COUNT> SAMPLE_CLK_SOURCE =
    RegsOf<SAMPLE_CLOCK_COUNT>("SAMPLE_CLK_SOURCE");

// ---- BAR0: channel blocks, channel c at 0x100 + 0x40 (c - 1) ----
inline constexpr unsigned CHANNEL_COUNT = RowOf("CH_CONTROL").count;
inline constexpr ViBusAddress CHANNEL_BLOCK_BASE = RowOf("CH_CONTROL").offset;
inline constexpr ViBusAddress CHANNEL_BLOCK_STRIDE = RowOf("CH_CONTROL").stride;
inline constexpr ChannelReg32 CH_CONTROL = ChannelRegOf("CH_CONTROL");            // shared, see ch_control
inline constexpr ChannelReg32 CH_REPEAT_COUNT = ChannelRegOf("CH_REPEAT_COUNT");  // playback repetitions minus 1
inline constexpr ChannelReg32 CH_DC_LEVEL = ChannelRegOf("CH_DC_LEVEL");          // see ch_dc_level
inline constexpr ChannelReg32 CH_WAVE_LENGTH = ChannelRegOf("CH_WAVE_LENGTH");    // samples minus 1
inline constexpr ChannelReg32 CH_AUX_LEVEL = ChannelRegOf("CH_AUX_LEVEL");        // second pair of level codes

// ---- Fields ----
namespace module_ctrl {
inline constexpr Field<0, 4> STARTUP_BITS{};  // cleared one at a time by the start-up sequence
inline constexpr Bit32<0> STARTUP_BIT0{};
inline constexpr Bit32<1> STARTUP_BIT1{};
inline constexpr Bit32<2> STARTUP_BIT2{};
inline constexpr Bit32<3> STARTUP_BIT3{};
inline constexpr Field<4, 3> SYS_CLK_SELECT{};  // one-hot: bit 4 source 0, bit 5 source 1, bit 6 source 2
inline constexpr Bit32<7> FRONT_CLK_IO{};
inline constexpr Bit32<8> CLK_CHANGE{};  // held while a system clock change settles
inline constexpr Bit32<14> WAVEFORM_ABSENT{};
inline constexpr Bit32<15> INITIALISED{};
inline constexpr Field<16, 8> CLK_CONFIG{};
inline constexpr ViUInt32 CLK_CONFIG_VALUE = 0x09;  // written by every system clock change
}  // namespace module_ctrl

namespace ch_control {
inline constexpr Field<0, 11> TRIG_SOURCE{};
inline constexpr Bit32<11> TRIG_RESERVED11{};  // cleared by every trigger source configuration
inline constexpr Bit32<12> TRIG_RESERVED12{};
inline constexpr Bit32<13> TRIG_FLAG{};
inline constexpr Bit32<14> TRIG_SOURCE_SET{};
inline constexpr Bit32<15> TRIG_RESERVED15{};
inline constexpr Field<0, 16> TRIGGER_BITS{};  // bits 0-15, all owned by the trigger source configuration
inline constexpr Bit32<16> OUTPUT_RELAY{};
inline constexpr Bit32<17> RUN{};             // channel initiated; also the channel's busy flag
inline constexpr Bit32<18> CHANNEL_STATUS{};  // set by the module
inline constexpr Bit32<20> WAVEFORM_OUTPUT{};
inline constexpr Bit32<21> CURRENT_OUTPUT{};
inline constexpr Bit32<22> COUNTED_PLAYBACK{};
inline constexpr Field<24, 8> SAMPLE_PERIOD{};  // code n: 2 (n + 1) microseconds
}  // namespace ch_control

namespace ch_dc_level {
inline constexpr Field<0, 16> VOLTAGE_CODE{};
inline constexpr Field<16, 16> CURRENT_CODE{};
}  // namespace ch_dc_level

namespace ch_aux_level {
inline constexpr Field<0, 16> VOLTAGE_CODE{};
inline constexpr Field<16, 16> CURRENT_CODE{};
}  // namespace ch_aux_level

namespace flash_ctrl {
// Written as the word read with FLASH_COUNT cleared, or-ed with the count (1 to 256) and the command: a count of
// 256 lands in bit 8, as the module expects it.
inline constexpr Field<0, 8> FLASH_COUNT{};
inline constexpr Bit32<16> FLASH_READ{};
inline constexpr Bit32<17> FLASH_WRITE{};
inline constexpr Bit32<18> FLASH_ERASE{};
inline constexpr Bit32<24> FLASH_WRITE_LOCK{};  // data flash only
inline constexpr Bit32<30> FLASH_START{};
inline constexpr Bit32<31> FLASH_BUSY{};
}  // namespace flash_ctrl

namespace selftest_adc {
inline constexpr Bit32<0> ADC_BUSY{};
inline constexpr Bit32<1> ADC_START{};
inline constexpr Bit32<2> ADC_INPUT_ENABLE{};
inline constexpr Field<16, 14> ADC_RESULT{};
inline constexpr ViUInt32 RESULT_UNITS_MASK = 0x3FFC;  // of ADC_RESULT: the driver ignores its two lowest bits
}  // namespace selftest_adc

namespace digital_io {
inline constexpr Field<0, 4> PORT1_LINES{};  // line k in bit k - 1
inline constexpr Field<4, 4> PORT2_LINES{};  // line k in bit k + 3
inline constexpr Bit32<16> PORT1_DIRECTION{};
inline constexpr Bit32<17> PORT2_DIRECTION{};
}  // namespace digital_io

namespace pxi_line_config {
inline constexpr ViUInt32 INPUT_VALUE = 0x0001'0001u;
inline constexpr ViUInt32 DRIVEN_MODE1_VALUE = 0x0002'0001u;
inline constexpr ViUInt32 DRIVEN_MODE2_VALUE = 0x0004'0019u;
inline constexpr Bit32<17> DRIVEN_MODE1{};
inline constexpr Bit32<18> DRIVEN_MODE2{};
}  // namespace pxi_line_config

// Trigger source bits: TRIG_SOURCE of CH_CONTROL is a mask of them, and each SAMPLE_CLK_SOURCEk holds one of them.
// A PXI line has the same bit position in both.
namespace trig_source {
inline constexpr Bit32<0> SOFTWARE{};        // fired by SOFTWARE_TRIGGER bit 0
inline constexpr Bit32<1> PXI_LINE8{};       // line 8 sits below lines 0-7
inline constexpr Field<2, 8> PXI_LINE0_7{};  // line n in bit 2 + n
inline constexpr Bit32<10> SOURCE_11{};      // the eleventh source: no PXI line
inline constexpr Field<1, 9> PXI_LINES{};    // the nine lines, the only bits of the line-role rules
inline constexpr Field<0, 11> ALL{};
}  // namespace trig_source

namespace software_trigger {
inline constexpr Bit32<0> SOFTWARE{};  // fires trig_source::SOFTWARE
inline constexpr Field<0, 2> STROBES{};
}  // namespace software_trigger

// Two 16-bit halves into one word, the low half in the low field: low + high x 65536 in 32-bit unsigned
// arithmetic, as the module's documented sequences compute it. A low value above 0xFFFF therefore carries into
// the high half rather than being cut off; the callers' codes fit 16 bits, so no carry happens in practice.
template <unsigned LowWidth, unsigned HighLo, unsigned HighWidth>
[[nodiscard]] constexpr ViUInt32 PackHalves(Field<0, LowWidth>, Field<HighLo, HighWidth>, ViUInt32 low,
                                            ViUInt32 high) {
    static_assert(HighLo == LowWidth && LowWidth + HighWidth == 32, "two halves that fill the word");
    return low + (high << HighLo);
}

}  // namespace reg

// Documented bit positions, pinned.
static_assert(reg::ch_control::RUN.mask == 1u << 17);
static_assert(reg::ch_control::SAMPLE_PERIOD.mask == 0xFF00'0000u);
static_assert(reg::module_ctrl::INITIALISED.mask == 0x8000u);
static_assert(reg::module_ctrl::CLK_CONFIG.mask == 0x00FF'0000u);
static_assert(reg::flash_ctrl::FLASH_WRITE_LOCK.mask == 1u << 24);
static_assert((reg::flash_ctrl::FLASH_START.mask | reg::flash_ctrl::FLASH_ERASE.mask) == ~0xBFFB'FFFFu);
static_assert((reg::flash_ctrl::FLASH_START.mask | reg::flash_ctrl::FLASH_READ.mask) == ~0xBFFE'FFFFu);
static_assert((reg::flash_ctrl::FLASH_START.mask | reg::flash_ctrl::FLASH_WRITE.mask) == ~0xBFFD'FFFFu);
static_assert(reg::PXI_LINE_CONFIG[8].offset == 0x74);
static_assert(reg::trig_source::PXI_LINES.mask == 0x3FEu);
static_assert(reg::trig_source::ALL.mask == reg::ch_control::TRIG_SOURCE.mask);
static_assert(reg::flash_ctrl::FLASH_COUNT.mask == 0xFFu);
static_assert(reg::PackHalves(reg::mem_data::FIRST_SAMPLE, reg::mem_data::SECOND_SAMPLE, 0x1'0002u, 3u) == 0x4'0002u);

// The bits the table gives the module are the fields that say so.
static_assert(reg::RowOf("CH_CONTROL").moduleOwned == reg::ch_control::CHANNEL_STATUS.mask);
static_assert(reg::RowOf("MODULE_CTRL").moduleOwned == reg::module_ctrl::WAVEFORM_ABSENT.mask);
static_assert(reg::RowOf("DATA_FLASH_CTRL").moduleOwned == reg::flash_ctrl::FLASH_BUSY.mask);
static_assert(reg::RowOf("FPGA_FLASH_CTRL").moduleOwned == reg::flash_ctrl::FLASH_BUSY.mask);
static_assert(reg::RowOf("SELFTEST_ADC").moduleOwned ==
              (reg::selftest_adc::ADC_BUSY.mask | reg::selftest_adc::ADC_RESULT.mask));
static_assert(reg::RowOf("PXI_LINE_CONFIG").reset == reg::pxi_line_config::INPUT_VALUE);
static_assert(reg::RowOf("SAMPLE_CLK_SOURCE").reset == reg::trig_source::SOFTWARE.mask);
static_assert(reg::module_ctrl::CLK_CONFIG.Get(reg::RowOf("MODULE_CTRL").reset) == reg::module_ctrl::CLK_CONFIG_VALUE);

}  // namespace vexlo
