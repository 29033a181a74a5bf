// The register table against a second source: the register list and flash geometry below are written from the
// hardware documentation, not from the table, so that a wrong table entry (which the driver, the simulated
// module and the other tests would all follow) fails here. Also the one address decoding of the simulated
// module, the same for reads and writes.
#include "access/register_map.h"
#include "storage/flash.h"
#include "support/sim_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

enum class Kind { RW, RO, WO };

struct DocumentedRow {
    const char* name;
    const char* numbering;  // "" one register; "n": the number follows the name; "[n]": in brackets
    bool cfg;
    ViBusAddress offset;    // of the first
    Kind kind;
    unsigned count;
    ViBusAddress stride;
    unsigned firstNumber;
};

// From the module's register description, row by row.
constexpr DocumentedRow DOCUMENTED[] = {
    {"PCI_ID", "", true, 0x000, Kind::RO, 1, 0, 0},
    {"FPGA_REVISION", "", false, 0x000, Kind::RO, 1, 0, 0},
    {"DATA_FLASH_CTRL", "", false, 0x010, Kind::RW, 1, 0, 0},
    {"DATA_FLASH_ADDR", "", false, 0x014, Kind::WO, 1, 0, 0},
    {"FPGA_FLASH_CTRL", "", false, 0x018, Kind::RW, 1, 0, 0},
    {"FPGA_FLASH_ADDR", "", false, 0x01C, Kind::WO, 1, 0, 0},
    {"MODULE_CTRL", "", false, 0x020, Kind::RW, 1, 0, 0},
    {"MODULE_STATUS", "", false, 0x024, Kind::RO, 1, 0, 0},
    {"SELFTEST_ADC", "", false, 0x030, Kind::RW, 1, 0, 0},
    {"DIGITAL_IO", "", false, 0x040, Kind::RW, 1, 0, 0},
    {"PXI_LINE_CONFIG", "n", false, 0x050, Kind::RW, 8, 4, 0},
    {"PXI_LINE_CONFIG", "n", false, 0x074, Kind::RW, 1, 4, 8},
    {"SOFTWARE_TRIGGER", "", false, 0x078, Kind::WO, 1, 0, 0},
    {"SAMPLE_CLK_SOURCE", "n", false, 0x080, Kind::RW, 4, 4, 1},
    {"CH_CONTROL", "[n]", false, 0x100, Kind::RW, 16, 0x40, 1},
    {"CH_REPEAT_COUNT", "[n]", false, 0x104, Kind::RW, 16, 0x40, 1},
    {"CH_DC_LEVEL", "[n]", false, 0x108, Kind::RW, 16, 0x40, 1},
    {"CH_WAVE_LENGTH", "[n]", false, 0x10C, Kind::WO, 16, 0x40, 1},
    {"CH_AUX_LEVEL", "[n]", false, 0x110, Kind::WO, 16, 0x40, 1},
    {"MEM_WRITE_ADDR", "", false, 0x500, Kind::WO, 1, 0, 0},
    {"MEM_READ_ADDR", "", false, 0x504, Kind::WO, 1, 0, 0},
    {"MEM_DATA_LO", "", false, 0x508, Kind::RW, 1, 0, 0},
    {"MEM_DATA_HI", "", false, 0x50C, Kind::RW, 1, 0, 0},
    {"DATA_FLASH_BUFFER", "[n]", false, 0x600, Kind::RW, 64, 4, 0},
    {"FPGA_FLASH_BUFFER", "[n]", false, 0x800, Kind::RW, 64, 4, 0},
};

struct Documented {
    bool cfg;
    ViBusAddress offset;
    std::string name;
    Kind kind;
    bool operator==(const Documented&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Documented& d) {
    return os << (d.cfg ? "cfg " : "bar0 ") << std::hex << d.offset << std::dec << " " << d.name << " kind "
              << static_cast<int>(d.kind);
}

std::vector<Documented> DocumentedRegisters() {
    std::vector<Documented> all;
    for (const DocumentedRow& r : DOCUMENTED) {
        for (unsigned k = 0; k < r.count; ++k) {
            const std::string number = std::to_string(r.firstNumber + k);
            const std::string numbering = r.numbering;
            const std::string name = std::string(r.name) + (numbering == "n"     ? number
                                                            : numbering == "[n]" ? "[" + number + "]"
                                                                                 : "");
            all.push_back({r.cfg, r.offset + r.stride * k, name, r.kind});
        }
    }
    return all;
}

Kind KindOf(RegAccess a) {
    switch (a) {
        case RegAccess::ReadWrite: return Kind::RW;
        case RegAccess::ReadOnly: return Kind::RO;
        case RegAccess::WriteOnly: return Kind::WO;
    }
    return Kind::RW;
}

TEST(RegisterTableTest, EveryRegisterAsDocumented) {
    std::vector<Documented> table;
    reg::ForEachRegister([&](const reg::RegisterAt& r) {
        table.push_back({r.row->space == Space::Cfg, r.offset, reg::RegisterName(r), KindOf(r.row->access)});
    });
    EXPECT_EQ(table, DocumentedRegisters());
}

TEST(RegisterTableTest, FlashGeometryAsDocumented) {
    struct Geometry {
        ViBusAddress control, address, buffer;
        ViUInt32 sectorSize, sectorCount;
        bool writeLock;
    };
    // The data flash: five 64 KiB sectors; the FPGA flash: 2049 sectors of 4 KiB. Each has a 256-byte window.
    constexpr Geometry DATA{0x10, 0x14, 0x600, 0x10000, 5, true};
    constexpr Geometry FPGA{0x18, 0x1C, 0x800, 0x1000, 2049, false};
    for (const auto& [device, want] :
         {std::pair{FlashDevice::DataFlash, DATA}, std::pair{FlashDevice::FpgaFlash, FPGA}}) {
        const FlashGeometry& g = GeometryOf(device);
        EXPECT_EQ(g.controlOffset, want.control) << g.prefix;
        EXPECT_EQ(g.addressOffset, want.address) << g.prefix;
        EXPECT_EQ(g.bufferOffset, want.buffer) << g.prefix;
        EXPECT_EQ(g.sectorSize, want.sectorSize) << g.prefix;
        EXPECT_EQ(g.sectorCount, want.sectorCount) << g.prefix;
        EXPECT_EQ(g.hasWriteLock, want.writeLock) << g.prefix;
    }
    EXPECT_EQ(reg::FLASH_BUFFER_BYTES, 256u);
    EXPECT_EQ(reg::FLASH_BUFFER_WORDS, 64u);
}

class RegisterDecodingTest : public SimTest {};

// The simulated module names and guards every documented register as documented, and only those.
TEST_F(RegisterDecodingTest, TheModuleDecodesTheDocumentedRegisters) {
    std::map<ViBusAddress, Documented> bar0;
    for (const Documented& d : DocumentedRegisters()) {
        if (!d.cfg) bar0.emplace(d.offset, d);
    }
    for (ViBusAddress offset = 0; offset < 0x1000; offset += 4) {
        const auto it = bar0.find(offset);
        const char* name = Module().RegisterName(offset);
        if (it == bar0.end()) {
            EXPECT_EQ(name, nullptr) << std::hex << offset;
            continue;
        }
        ASSERT_NE(name, nullptr) << it->second;
        EXPECT_EQ(std::string(name), it->second.name);
    }
    // A read of each write-only register and a write of each read-only one is a violation the module ignores.
    for (const auto& [offset, d] : bar0) {
        if (d.kind == Kind::RW) continue;
        const char* name = nullptr;
        ViUInt32 value = 0xDEAD;
        Module().ClearViolations();
        if (d.kind == Kind::WO) {
            EXPECT_EQ(Module().Read(VI_PXI_BAR0_SPACE, offset, &value, &name), VI_SUCCESS);
            EXPECT_EQ(value, 0u) << d;
        } else {
            EXPECT_EQ(Module().Write(VI_PXI_BAR0_SPACE, offset, 0, &name), VI_SUCCESS);
        }
        EXPECT_EQ(Module().Violations().size(), 1u) << d;
    }
    Module().ClearViolations();
}

TEST_F(RegisterDecodingTest, PowerUpValuesAsDocumented) {
    Module().PowerCycle();
    EXPECT_EQ(Module().Peek(reg::MODULE_CTRL), 0x0009'001Fu);  // start-up bits set, CLK_CONFIG 0x09
    for (ViBusAddress line : {0x50, 0x54, 0x58, 0x5C, 0x60, 0x64, 0x68, 0x6C, 0x74}) {
        EXPECT_EQ(Module().Peek(line), 0x0001'0001u) << std::hex << line;  // an input
    }
    for (ViBusAddress clock : {0x80, 0x84, 0x88, 0x8C}) EXPECT_EQ(Module().Peek(clock), 1u) << std::hex << clock;
}

// Reads and writes go through one decoding: every misplaced access fails or is ignored alike in both
// directions, and each is a violation.
TEST_F(RegisterDecodingTest, ReadsAndWritesDecodeAlike) {
    struct Case {
        const char* name;
        ViUInt16 space;
        ViBusAddress offset;
        ViStatus status;
    };
    const Case cases[] = {
        {"misaligned in configuration space", VI_PXI_CFG_SPACE, 0x2, VI_ERROR_NSUP_ALIGN_OFFSET},
        {"beyond configuration space", VI_PXI_CFG_SPACE, 0x100, VI_ERROR_INV_OFFSET},
        {"misaligned in BAR0", VI_PXI_BAR0_SPACE, 0x22, VI_ERROR_NSUP_ALIGN_OFFSET},
        {"beyond BAR0", VI_PXI_BAR0_SPACE, 0x1000, VI_ERROR_INV_OFFSET},
        {"no register in BAR0", VI_PXI_BAR0_SPACE, 0x70, VI_ERROR_NSUP_OFFSET},
    };
    for (const Case& c : cases) {
        const char* name = nullptr;
        ViUInt32 value = 0;
        Module().ClearViolations();
        EXPECT_EQ(Module().Read(c.space, c.offset, &value, &name), c.status) << c.name;
        EXPECT_EQ(Module().Violations().size(), 1u) << c.name << " (read)";
        Module().ClearViolations();
        EXPECT_EQ(Module().Write(c.space, c.offset, 0, &name), c.status) << c.name;
        EXPECT_EQ(Module().Violations().size(), 1u) << c.name << " (write)";
    }
    const char* name = nullptr;
    ViUInt32 value = 0;
    EXPECT_EQ(Module().Read(5, 0, &value, &name), VI_ERROR_INV_SPACE);
    EXPECT_EQ(Module().Write(5, 0, 0, &name), VI_ERROR_INV_SPACE);
    Module().ClearViolations();
}

}  // namespace
}  // namespace vexlo::test
