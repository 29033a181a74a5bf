#include "register_names.h"

#include "values.h"

#include <cctype>
#include <cstdlib>

namespace vexlo::cli {

using namespace vexlo::reg;

namespace {

constexpr unsigned long MAX_OFFSET = 0xFFFF'FFFFul;

std::vector<NamedRegister> Build() {
    std::vector<NamedRegister> all = {
        {"PCI_ID", PCI_ID},
        {"FPGA_REVISION", FPGA_REVISION},
        {"DATA_FLASH_CTRL", DATA_FLASH_CTRL},
        {"DATA_FLASH_ADDR", DATA_FLASH_ADDR},
        {"FPGA_FLASH_CTRL", FPGA_FLASH_CTRL},
        {"FPGA_FLASH_ADDR", FPGA_FLASH_ADDR},
        {"MODULE_CTRL", MODULE_CTRL},
        {"MODULE_STATUS", MODULE_STATUS},
        {"SELFTEST_ADC", SELFTEST_ADC},
        {"DIGITAL_IO", DIGITAL_IO},
        {"SOFTWARE_TRIGGER", SOFTWARE_TRIGGER},
        {"MEM_WRITE_ADDR", MEM_WRITE_ADDR},
        {"MEM_READ_ADDR", MEM_READ_ADDR},
        {"MEM_DATA_LO", MEM_DATA_LO},
        {"MEM_DATA_HI", MEM_DATA_HI},
    };
    for (unsigned n = 0; n < PXI_LINE_COUNT; ++n) all.push_back({"PXI_LINE_CONFIG" + std::to_string(n), PXI_LINE_CONFIG[n]});
    for (unsigned k = 0; k < SAMPLE_CLOCK_COUNT; ++k) {
        all.push_back({"SAMPLE_CLK_SOURCE" + std::to_string(k + 1), SAMPLE_CLK_SOURCE[k]});
    }
    const std::pair<const char*, ChannelReg32> channelRegs[] = {{"CH_CONTROL", CH_CONTROL},
                                                                {"CH_REPEAT_COUNT", CH_REPEAT_COUNT},
                                                                {"CH_DC_LEVEL", CH_DC_LEVEL},
                                                                {"CH_WAVE_LENGTH", CH_WAVE_LENGTH},
                                                                {"CH_AUX_LEVEL", CH_AUX_LEVEL}};
    for (unsigned c = 1; c <= CHANNEL_COUNT; ++c) {
        const ViBusAddress block = CHANNEL_BLOCK_BASE + CHANNEL_BLOCK_STRIDE * (c - 1);
        for (const auto& [name, r] : channelRegs) {
            all.push_back({std::string(name) + "[" + std::to_string(c) + "]", r.In(block)});
        }
    }
    for (unsigned k = 0; k < FLASH_BUFFER_WORDS; ++k) {
        all.push_back({"DATA_FLASH_BUFFER[" + std::to_string(k) + "]",
                       {Space::Bar0, DATA_FLASH_BUFFER.offset + 4 * k}});
        all.push_back({"FPGA_FLASH_BUFFER[" + std::to_string(k) + "]",
                       {Space::Bar0, FPGA_FLASH_BUFFER.offset + 4 * k}});
    }
    return all;
}

std::string Upper(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

}  // namespace

const std::vector<NamedRegister>& RegisterNames() {
    static const std::vector<NamedRegister> names = Build();
    return names;
}

std::optional<NamedRegister> FindRegister(const std::string& text) {
    const std::string name = Upper(text);
    for (const NamedRegister& r : RegisterNames()) {
        if (r.name == name) return r;
    }
    Space space = Space::Bar0;
    std::string number = text;
    if (name.rfind("CFG:", 0) == 0) {
        space = Space::Cfg;
        number = text.substr(4);
    } else if (name.rfind("BAR0:", 0) == 0) {
        number = text.substr(5);
    }
    if (number.empty() || std::isdigit(static_cast<unsigned char>(number[0])) == 0) return std::nullopt;
    // Decimal or 0x hexadecimal, within the 32 bits of a bus offset: never octal, never saturated.
    const std::optional<unsigned long> parsed = ReadUnsigned(number, MAX_OFFSET, true);
    if (!parsed) return std::nullopt;
    const ViBusAddress offset = *parsed;
    const Reg32 r{space, offset};
    for (const NamedRegister& known : RegisterNames()) {
        if (known.reg.space == space && known.reg.offset == offset) return known;
    }
    return NamedRegister{(space == Space::Cfg ? "cfg:" : "") + std::string("offset"), r};
}

}  // namespace vexlo::cli
