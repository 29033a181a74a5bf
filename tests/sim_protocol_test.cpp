// The simulated module's protocol checker beyond the register table: the pauses the module needs (a relay against
// a channel's run, flash buffer words, the system clock change, the start-up bits), a flash program over bytes that
// are not erased, and a memory-port address beyond the memory. Each misuse is a violation naming its register; the
// same accesses with their pauses are none. (Every other test fails on any violation, so the library's own
// sequences are checked by the whole suite.)
#include "storage/flash.h"
#include "support/sim_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlo::test {
namespace {

constexpr ViBusAddress CH3 = 0x180;  // CH_CONTROL of channel 3
constexpr ViUInt32 RELAY = reg::ch_control::OUTPUT_RELAY.mask;
constexpr ViUInt32 RUN = reg::ch_control::RUN.mask;
constexpr ViUInt32 CTRL_UP = sim::ModuleControl::CTRL_POWER_UP;  // start-up bits 0-3 set, source 0
constexpr ViUInt32 CLK_CHANGE = reg::module_ctrl::CLK_CHANGE.mask;

struct Write {
    double pauseBefore;  // seconds on the virtual clock
    ViBusAddress offset;
    ViUInt32 value;
};

struct ProtocolCase {
    const char* name;
    std::vector<Write> writes;
    const char* violation;  // a part of the one violation expected; nullptr: none
};

const ProtocolCase kCases[] = {
    // the relay against RUN
    {"relay opened at once after RUN was cleared",
     {{0, CH3, RELAY}, {0.001, CH3, RELAY | RUN}, {0.01, CH3, RELAY}, {0, CH3, 0}},
     "CH_CONTROL[3]: output relay opened 0.000 ms after RUN was cleared"},
    {"relay opened 1 ms after RUN was cleared",
     {{0, CH3, RELAY}, {0.001, CH3, RELAY | RUN}, {0.01, CH3, RELAY}, {0.001, CH3, 0}}, nullptr},
    {"relay opened while running", {{0, CH3, RELAY}, {0.001, CH3, RELAY | RUN}, {0.01, CH3, RUN}},
     "CH_CONTROL[3]: output relay opened while"},
    {"RUN set as the relay closes", {{0, CH3, RELAY | RUN}}, "CH_CONTROL[3]: RUN set 0.000 ms after the output relay"},
    {"RUN set 0.5 ms after the relay closed", {{0, CH3, RELAY}, {0.0005, CH3, RELAY | RUN}}, "RUN set 0.500 ms"},
    {"RUN set 1 ms after the relay closed", {{0, CH3, RELAY}, {0.001, CH3, RELAY | RUN}}, nullptr},
    {"RUN set with the relay open", {{0, CH3, RUN}}, nullptr},
    // flash buffer words
    {"buffer words back to back", {{0, 0x600, 1}, {0, 0x604, 2}}, "DATA_FLASH_BUFFER: a word written 0.000 ms after"},
    {"buffer words 0.9 ms apart", {{0, 0x800, 1}, {0.0009, 0x804, 2}}, "FPGA_FLASH_BUFFER: a word written 0.900 ms"},
    {"buffer words 1 ms apart", {{0, 0x600, 1}, {0.001, 0x604, 2}, {0.001, 0x600, 3}}, nullptr},
    // system clock change
    {"CLK_CHANGE held 5 ms", {{0, 0x20, CTRL_UP | CLK_CHANGE}, {0.005, 0x20, CTRL_UP}}, "CLK_CHANGE cleared 5.000 ms"},
    {"CLK_CHANGE held 10 ms", {{0, 0x20, CTRL_UP | CLK_CHANGE}, {0.01, 0x20, CTRL_UP}}, nullptr},
    // start-up bits
    {"start-up bit 1 released 50 ms after bit 0", {{0, 0x20, CTRL_UP & ~1u}, {0.05, 0x20, CTRL_UP & ~3u}},
     "start-up bit 1 released 50.000 ms after the one before it"},
    {"start-up bit 2 released before bit 1", {{0, 0x20, CTRL_UP & ~1u}, {0.1, 0x20, CTRL_UP & ~5u}},
     "start-up bit 2 released"},
    {"start-up bits 0.1 s apart",
     {{0, 0x20, CTRL_UP & ~1u}, {0.1, 0x20, CTRL_UP & ~3u}, {0.1, 0x20, CTRL_UP & ~7u}, {0.1, 0x20, CTRL_UP & ~15u}},
     nullptr},
    // memory port
    {"memory word beyond the memory", {{0, 0x500, 0x400'0008}}, "MEM_WRITE_ADDR 0x4000008: no word"},
    {"the last memory word", {{0, 0x500, 0x3FF'FFF8}}, nullptr},
};

class ProtocolTest : public SimTest, public ::testing::WithParamInterface<ProtocolCase> {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_EQ(viOpen(rm_, sim::DEFAULT_RESOURCE, 0, 0, &vi_), VI_SUCCESS);
        Module().Poke(reg::MODULE_CTRL, CTRL_UP);
    }
    void TearDown() override {
        EXPECT_EQ(viClose(vi_), VI_SUCCESS);
        SimTest::TearDown();
    }
    ViSession vi_ = 0;
};

TEST_P(ProtocolTest, FlagsOnlyTheMisuse) {
    const ProtocolCase& c = GetParam();
    for (const Write& w : c.writes) {
        (*clock_)->Advance(w.pauseBefore);
        ASSERT_EQ(viOut32(vi_, VI_PXI_BAR0_SPACE, w.offset, w.value), VI_SUCCESS);
    }
    const std::vector<std::string> v = Module().Violations();
    if (c.violation == nullptr) {
        EXPECT_TRUE(v.empty()) << v.front();
    } else {
        ASSERT_EQ(v.size(), 1u);
        EXPECT_NE(v[0].find(c.violation), std::string::npos) << v[0];
    }
    Module().ClearViolations();
}

INSTANTIATE_TEST_SUITE_P(Sequences, ProtocolTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return CaseName(p.param.name); });

// A program over the serial number the factory stored, without an erase first; the same program after the erase
// is fine.
TEST_F(ProtocolTest, AProgramOverBytesNotErasedIsAViolation) {
    const char serial[20] = "SN-PROTOCOL-0001";
    ASSERT_EQ(SetFlashWriteLock(vi_, false), VI_SUCCESS);
    EXPECT_EQ(WriteFlashBlock(vi_, FlashDevice::DataFlash, 0x0, serial, sizeof serial), VI_SUCCESS);
    ASSERT_EQ(Module().Violations().size(), 1u);
    EXPECT_NE(Module().Violations()[0].find("DATA_FLASH: program of 20 bytes at 0x0 over bytes that are not erased"),
              std::string::npos)
        << Module().Violations()[0];
    Module().ClearViolations();
    ASSERT_EQ(EraseFlashSector(vi_, FlashDevice::DataFlash, 0), VI_SUCCESS);
    EXPECT_EQ(WriteFlashBlock(vi_, FlashDevice::DataFlash, 0x0, serial, sizeof serial), VI_SUCCESS);
    EXPECT_TRUE(Module().Violations().empty());
    ASSERT_EQ(SetFlashWriteLock(vi_, true), VI_SUCCESS);
}

}  // namespace
}  // namespace vexlo::test
