/*
 * Turns the raw numbers of a traced VISA call into readable text. FindRegister resolves a space
 * and offset to a register through the register table, and the base name it returns is the key
 * under which DecodeFields looks up the bit fields. Describe joins these with the status,
 * attribute and space names into one line, for finished calls as well as for calls still without
 * an answer. Codes and addresses that are not known are printed as numbers instead of failing. The
 * only shared state is the field table, built on first use and constant afterwards.
 */
#include "trace/decode.h"

#include "access/register_map.h"
#include "access/register_table.h"
#include "support/status_table.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

namespace vexlo::trace {

namespace {

// A bit field as plain run-time data: `lo` is its lowest bit and `width` its number of bits, so
// fields of different types can sit in one vector.
struct FieldView {
    const char* name;
    unsigned lo;
    unsigned width;
};

// Only the type of the second argument is used: its static `lo` and `width` are copied. The
// positions therefore come from the register map and cannot drift from it, while the name is typed
// by hand.
template <class F>
constexpr FieldView Named(const char* name, F) {
    return FieldView{name, F::lo, F::width};
}

// The fields of each register, by the names of the register map (its typed fields give the bit positions).
const std::map<std::string, std::vector<FieldView>, std::less<>>& FieldTable() {
    using namespace vexlo::reg;
    // Built once, on the first call; the language makes the initialisation of a local static
    // thread-safe. Each key must equal the base name FindRegister takes from the register table. A
    // key that does not match raises no error: the register is just shown without fields.
    static const std::map<std::string, std::vector<FieldView>, std::less<>> table = [] {
        std::map<std::string, std::vector<FieldView>, std::less<>> t;
        t["PCI_ID"] = {Named("VENDOR_ID", pci_id::VENDOR_ID), Named("DEVICE_ID", pci_id::DEVICE_ID)};
        t["MODULE_CTRL"] = {Named("STARTUP_BITS", module_ctrl::STARTUP_BITS),
                            Named("SYS_CLK_SELECT", module_ctrl::SYS_CLK_SELECT),
                            Named("FRONT_CLK_IO", module_ctrl::FRONT_CLK_IO),
                            Named("CLK_CHANGE", module_ctrl::CLK_CHANGE),
                            Named("WAVEFORM_ABSENT", module_ctrl::WAVEFORM_ABSENT),
                            Named("INITIALISED", module_ctrl::INITIALISED),
                            Named("CLK_CONFIG", module_ctrl::CLK_CONFIG)};
        t["CH_CONTROL"] = {Named("TRIG_SOURCE", ch_control::TRIG_SOURCE),
                           Named("TRIG_RESERVED11", ch_control::TRIG_RESERVED11),
                           Named("TRIG_RESERVED12", ch_control::TRIG_RESERVED12),
                           Named("TRIG_FLAG", ch_control::TRIG_FLAG),
                           Named("TRIG_SOURCE_SET", ch_control::TRIG_SOURCE_SET),
                           Named("TRIG_RESERVED15", ch_control::TRIG_RESERVED15),
                           Named("OUTPUT_RELAY", ch_control::OUTPUT_RELAY),
                           Named("RUN", ch_control::RUN),
                           Named("CHANNEL_STATUS", ch_control::CHANNEL_STATUS),
                           Named("WAVEFORM_OUTPUT", ch_control::WAVEFORM_OUTPUT),
                           Named("CURRENT_OUTPUT", ch_control::CURRENT_OUTPUT),
                           Named("COUNTED_PLAYBACK", ch_control::COUNTED_PLAYBACK),
                           Named("SAMPLE_PERIOD", ch_control::SAMPLE_PERIOD)};
        t["CH_DC_LEVEL"] = {Named("VOLTAGE_CODE", ch_dc_level::VOLTAGE_CODE),
                            Named("CURRENT_CODE", ch_dc_level::CURRENT_CODE)};
        t["CH_AUX_LEVEL"] = {Named("VOLTAGE_CODE", ch_aux_level::VOLTAGE_CODE),
                             Named("CURRENT_CODE", ch_aux_level::CURRENT_CODE)};
        // Both flash controllers share one field layout, so a change here affects the decoding of
        // both registers.
        const std::vector<FieldView> flash = {Named("FLASH_COUNT", flash_ctrl::FLASH_COUNT),
                                              Named("FLASH_READ", flash_ctrl::FLASH_READ),
                                              Named("FLASH_WRITE", flash_ctrl::FLASH_WRITE),
                                              Named("FLASH_ERASE", flash_ctrl::FLASH_ERASE),
                                              Named("FLASH_WRITE_LOCK", flash_ctrl::FLASH_WRITE_LOCK),
                                              Named("FLASH_START", flash_ctrl::FLASH_START),
                                              Named("FLASH_BUSY", flash_ctrl::FLASH_BUSY)};
        t["DATA_FLASH_CTRL"] = flash;
        t["FPGA_FLASH_CTRL"] = flash;
        t["SELFTEST_ADC"] = {Named("ADC_BUSY", selftest_adc::ADC_BUSY), Named("ADC_START", selftest_adc::ADC_START),
                             Named("ADC_INPUT_ENABLE", selftest_adc::ADC_INPUT_ENABLE),
                             Named("ADC_RESULT", selftest_adc::ADC_RESULT)};
        t["DIGITAL_IO"] = {Named("PORT1_LINES", digital_io::PORT1_LINES), Named("PORT2_LINES", digital_io::PORT2_LINES),
                           Named("PORT1_DIRECTION", digital_io::PORT1_DIRECTION),
                           Named("PORT2_DIRECTION", digital_io::PORT2_DIRECTION)};
        t["SOFTWARE_TRIGGER"] = {Named("SOFTWARE", software_trigger::SOFTWARE)};
        const std::vector<FieldView> samples = {Named("FIRST_SAMPLE", mem_data::FIRST_SAMPLE),
                                                Named("SECOND_SAMPLE", mem_data::SECOND_SAMPLE)};
        t["MEM_DATA_LO"] = samples;
        t["MEM_DATA_HI"] = samples;
        const std::vector<FieldView> pxi = {Named("DRIVEN_MODE1", pxi_line_config::DRIVEN_MODE1),
                                            Named("DRIVEN_MODE2", pxi_line_config::DRIVEN_MODE2)};
        // These keys carry the line number in the name itself, from PXI_LINE_CONFIG0 upwards,
        // unlike the channel registers, where one key such as CH_CONTROL serves all channels.
        for (unsigned n = 0; n < PXI_LINE_COUNT; ++n) t["PXI_LINE_CONFIG" + std::to_string(n)] = pxi;
        return t;
    }();
    return table;
}

std::string Upper(std::string s) {
    // toupper is undefined for negative values other than EOF, which a plain char can hold for
    // non-ASCII input, hence the step through unsigned char.
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

}  // namespace

std::optional<RegisterView> FindRegister(std::uint16_t space, std::uint64_t offset) {
    // The raw number is compared with the two known spaces before it is cast to Space, so a trace
    // with any other space number gives nullopt and never reaches the table lookup.
    if (space != static_cast<std::uint16_t>(Space::Cfg) && space != static_cast<std::uint16_t>(Space::Bar0)) {
        return std::nullopt;
    }
    const reg::RegisterAt at = reg::FindRegisterAt(static_cast<Space>(space), offset);
    if (!at) return std::nullopt;
    RegisterView v;
    v.name = reg::RegisterName(at);
    v.base = std::string(at.row->name);
    v.access = at.row->access;
    // The channel blocks' registers are numbered by their channel.
    if (at.row->numbering == Numbering::Index && v.base.rfind("CH_", 0) == 0) v.channel = at.number;
    return v;
}

// Only the wanted name is converted, so the comparison relies on register names being upper case.
// "ch_control" matches that register on every channel through the base name, while "ch_control[3]"
// matches channel 3 alone through the full name.
bool RegisterMatches(const RegisterView& reg, const std::string& wanted) {
    const std::string w = Upper(wanted);
    return w == reg.name || w == reg.base;
}

std::string DecodeFields(const RegisterView& reg, std::uint32_t value) {
    const auto& table = FieldTable();
    auto it = table.find(reg.base);
    // A register without listed fields is a normal case; the empty result lets Describe print the
    // bare value.
    if (it == table.end()) return {};
    std::string out;
    for (const FieldView& f : it->second) {
        // Shifting a 32-bit value by 32 is undefined, so a full-width field gets its mask
        // directly. For a width of 4 the shift gives 16 - 1 = 0xF.
        const std::uint32_t mask = f.width == 32 ? 0xFFFF'FFFFu : (1u << f.width) - 1u;
        const std::uint32_t v = (value >> f.lo) & mask;
        if (!out.empty()) out += ' ';
        out += f.name;
        out += '=';
        // Single bits print as 0 or 1. Wider fields print in hex with the width rounded up to
        // whole digits: 10 bits give (10 + 3) / 4 = 3 digits, 16 bits give 4.
        out += f.width == 1 ? std::to_string(v) : HexWord(v, static_cast<int>((f.width + 3) / 4));
    }
    return out;
}

// `digits` is a minimum that does not count the 0x prefix: with 3, the value 0x18 prints as 0x018,
// and a longer value is not cut.
std::string HexWord(std::uint64_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string StatusName(std::int64_t status) {
    const auto code = static_cast<ViStatus>(status);
    if (const support::StatusInfo* info = support::FindStatus(code)) return info->name;
    // Narrowing to 32 bits first keeps an unknown negative status at 8 digits: -1 prints as
    // 0xFFFFFFFF, not as 16 digits after sign extension.
    return HexWord(static_cast<std::uint32_t>(status));
}

std::string AttributeName(std::uint32_t attr) {
    if (const AttributeInfo* a = FindAttribute(attr)) return a->name;
    return HexWord(attr);
}

std::string SpaceName(std::uint16_t space) {
    if (space == static_cast<std::uint16_t>(Space::Cfg)) return "cfg";
    if (space == static_cast<std::uint16_t>(Space::Bar0)) return "bar0";
    return "space " + std::to_string(space);
}

// With `answered` false, whatever the call would have returned is left out, but its inputs are
// still printed. The replay uses this to show a call that differs from the recorded one.
std::string Describe(const Call& c, bool answered) {
    std::string out(FnName(c.fn));
    // A call without a session prints a dash in its place.
    const std::string vi = c.vi ? std::to_string(*c.vi) : "-";
    switch (c.fn) {
        case Fn::OpenDefaultRM:
            if (answered) out += " gives session " + vi;
            break;
        case Fn::Open:
            out += " \"" + c.rsrc + "\" on session " + std::to_string(c.rm) + " mode " + std::to_string(c.mode) +
                   " timeout " + std::to_string(c.timeout);
            if (answered) out += " gives session " + vi;
            break;
        case Fn::Close: out += " session " + vi; break;
        case Fn::GetAttribute:
            out += " session " + vi + " " + AttributeName(c.attr);
            if (answered) out += c.value ? " = " + std::to_string(*c.value) : std::string(" (value not recorded)");
            break;
        case Fn::In32:
        case Fn::Out32: {
            const std::optional<RegisterView> reg = FindRegister(c.space, c.offset);
            out += " " + (reg ? reg->name : std::string("(no register)")) + " (" + SpaceName(c.space) + " " +
                   HexWord(c.offset, 3) + ")";
            out += " session " + vi;
            // The access notes compare the direction of the call with the kind in the register
            // table. They only annotate the line; the value and fields still follow.
            if (reg && c.fn == Fn::In32 && reg->access == RegAccess::WriteOnly) out += " [read of a write-only register]";
            if (reg && c.fn == Fn::Out32 && reg->access == RegAccess::ReadOnly) out += " [write of a read-only register]";
            // A read has no value before its answer, so the line ends here. A write goes on,
            // because its value is an input of the call.
            if (c.fn == Fn::In32 && !answered) break;
            out += c.fn == Fn::In32 ? " reads " : " = ";
            if (c.value) {
                // The stored value is narrowed to the 32 bits a register access carries, and the
                // fields below are decoded from the same 32 bits.
                out += HexWord(static_cast<std::uint32_t>(*c.value));
                if (reg) {
                    const std::string fields = DecodeFields(*reg, static_cast<std::uint32_t>(*c.value));
                    if (!fields.empty()) out += " " + fields;
                }
            } else {
                out += "(no place for the value)";
            }
            break;
        }
    }
    if (answered) out += " -> " + StatusName(c.status);
    return out;
}

}  // namespace vexlo::trace
