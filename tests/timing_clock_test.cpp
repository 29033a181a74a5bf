// The system clock source and the front clock I/O state in MODULE_CTRL: the clock change with CLK_CHANGE held and
// its pauses, refused while a channel runs; the coupling of front clock state 1 to source 0.
#include "core/module_session.h"
#include "support/timing_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlo::test {
namespace {

class ClockTest : public TimingTest {
protected:
    [[nodiscard]] std::vector<std::string> ModuleCtrlRows(std::size_t firstChannelReads = 16) {
        std::vector<std::string> rows{"R PCI_ID"};
        for (unsigned c = 1; c <= firstChannelReads; ++c) rows.push_back("R CH_CONTROL[" + std::to_string(c) + "]");
        return rows;
    }
};

// Start-up bits, source 1 and 2 both, front clock on, bits 9-13 and 15 set, CLK_CONFIG 0xF6, top byte 0xC3.
// Bit 14 is left clear: the default module is built with waveform memory and holds it 0.
constexpr ViUInt32 CTRL_JUNK = 0xC3F6'BEEFu;

TEST_F(ClockTest, SourceZeroIsThreeWritesWithCLK_CHANGEHeldAroundTheSelection) {
    Module().Poke(reg::MODULE_CTRL, CTRL_JUNK);
    ASSERT_EQ(Vexlo_ConfigClkSource(session_, 0), VI_SUCCESS);
    const double end = clock_.value()->Now();
    std::vector<std::string> want = ModuleCtrlRows();
    want.insert(want.end(), {"R MODULE_CTRL", "W MODULE_CTRL=0xC3F6BFEF",  // CLK_CHANGE set, front clock kept
                             "W MODULE_CTRL=0xC309BF9F",                   // CLK_CONFIG 0x09, source 0 alone
                             "W MODULE_CTRL=0xC309BE9F"});                 // CLK_CHANGE released
    EXPECT_EQ(Accesses(), want);

    const auto writes = Trace().Bar0Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_LT(writes[1].time - writes[0].time, 0.001);
    EXPECT_GE(writes[2].time - writes[1].time, 0.01);
    EXPECT_GE(end - writes[2].time, 0.01);
    EXPECT_LT(end - writes[0].time, 0.0205);
}

TEST_F(ClockTest, SourceTwoSwitchesTheFrontClockOffFirst) {
    Module().Poke(reg::MODULE_CTRL, CTRL_JUNK);
    ASSERT_EQ(Vexlo_ConfigClkSource(session_, 2), VI_SUCCESS);
    const double end = clock_.value()->Now();
    std::vector<std::string> want = ModuleCtrlRows();
    want.insert(want.end(), {"R MODULE_CTRL", "W MODULE_CTRL=0xC3F6BE6F",  // front clock off, nothing else
                             "R MODULE_CTRL", "W MODULE_CTRL=0xC3F6BF6F",  // CLK_CHANGE set
                             "W MODULE_CTRL=0xC309BF4F",                   // CLK_CONFIG 0x09, source 2 alone
                             "W MODULE_CTRL=0xC309BE4F"});
    EXPECT_EQ(Accesses(), want);
    const auto writes = Trace().Bar0Writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_GE(writes[3].time - writes[2].time, 0.01);
    EXPECT_GE(end - writes[3].time, 0.01);
    ViUInt16 source = 9;
    EXPECT_EQ(Vexlo_QuerySystemClockSource(session_, &source), VI_SUCCESS);
    EXPECT_EQ(source, 2);
}

TEST_F(ClockTest, EveryChangeKeepsTheBitsOfOthers) {
    // The module without waveform memory reads WAVEFORM_ABSENT (bit 14) as 1: it must be written back as read.
    ModuleSession* s = OpenModule("PXI0::CHASSIS1::SLOT6::INSTR");
    ASSERT_NE(s, nullptr);
    sim::Module& m = Chassis().ModuleInSlot(sim::NO_WAVEFORM_SLOT);
    for (ViUInt16 source : {1, 0, 2, 2}) {
        m.Poke(reg::MODULE_CTRL, CTRL_JUNK | 0x4000u);
        Trace().Clear();
        ASSERT_EQ(Vexlo_ConfigClkSource(s, source), VI_SUCCESS);
        for (const sim::Access& w : Trace().Bar0Writes()) {
            EXPECT_EQ(w.value & 0xFF00'FE0Fu, (CTRL_JUNK & 0xFF00'FE0Fu) | 0x4000u) << source;
        }
        const ViUInt32 after = m.Peek(reg::MODULE_CTRL);
        EXPECT_EQ(reg::module_ctrl::CLK_CONFIG.Get(after), 0x09u);
        EXPECT_FALSE(reg::module_ctrl::CLK_CHANGE.IsSet(after));
        EXPECT_EQ(reg::module_ctrl::SYS_CLK_SELECT.Get(after), 1u << source);
        EXPECT_EQ(reg::module_ctrl::FRONT_CLK_IO.IsSet(after), source == 0);
    }
    EXPECT_EQ(Vexlo_Close(s), VI_SUCCESS);
}

TEST_F(ClockTest, ARunningChannelRefusesTheChange) {
    Module().Poke(ChControl(7), 1u << 17);
    Module().Poke(ChControl(9), 1u << 17);
    EXPECT_EQ(Vexlo_ConfigClkSource(session_, 0), VI_ERROR_RSRC_BUSY);
    EXPECT_EQ(Accesses(), ModuleCtrlRows(7));  // the scan stops at the first running channel
}

TEST_F(ClockTest, SourceThreeIsRefusedBeforeTheEntryChecks) {
    EXPECT_EQ(Vexlo_ConfigClkSource(nullptr, 3), VI_ERROR_INV_PARAMETER);
    session_->pciId = 0;
    EXPECT_EQ(Vexlo_ConfigClkSource(session_, 3), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_ConfigClkSource(session_, 0xFFFF), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_ConfigClkSource(session_, 0), VI_ERROR_INV_OBJECT);
    session_->pciId = MODULE_PCI_ID;
    EXPECT_TRUE(Trace().Entries().empty());
}

TEST_F(ClockTest, AFailingAccessEndsTheChangeAndLeavesWhatWasWritten) {
    // Calls: PCI_ID, 16 CH_CONTROL reads, MODULE_CTRL read, CLK_CHANGE write, selection write, release write.
    Module().Poke(reg::MODULE_CTRL, CTRL_JUNK);
    Chassis().FailCall(20, VI_ERROR_BERR);
    EXPECT_EQ(Vexlo_ConfigClkSource(session_, 0), VI_ERROR_BERR);
    EXPECT_EQ(Module().Peek(reg::MODULE_CTRL), CTRL_JUNK | 0x100u) << "CLK_CHANGE stays set";
    EXPECT_EQ(Trace().Entries().size(), 20u);

    Chassis().FailCall(9, VI_ERROR_TMO);  // a channel read
    Trace().Clear();
    EXPECT_EQ(Vexlo_ConfigClkSource(session_, 1), VI_ERROR_TMO);
    EXPECT_TRUE(Trace().Bar0Writes().empty());
}

TEST_F(ClockTest, QuerySystemClockSourceTakesTheLowestSelectionBit) {
    struct Case {
        ViUInt32 word;
        ViStatus want;
        ViUInt16 source;
    };
    const Case cases[] = {
        {0x10u, VI_SUCCESS, 0},
        {0x50u, VI_SUCCESS, 0},
        {0x60u, VI_SUCCESS, 1},
        {0x40u, VI_SUCCESS, 2},
        {0xFFFF'FF8Fu, VI_ERROR_INV_PARAMETER, 0xBEEF},  // none of bits 4-6: the output unwritten
    };
    for (const Case& c : cases) {
        Module().Poke(reg::MODULE_CTRL, c.word);
        ViUInt16 source = 0xBEEF;
        EXPECT_EQ(Vexlo_QuerySystemClockSource(session_, &source), c.want) << std::hex << c.word;
        EXPECT_EQ(source, c.source) << std::hex << c.word;
    }
    Trace().Clear();
    EXPECT_EQ(Vexlo_QuerySystemClockSource(session_, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty());
}

TEST_F(ClockTest, FrontClockStateOneSelectsSourceZeroInTheSameWrite) {
    Module().Poke(reg::MODULE_CTRL, 0xC3F6'BE4Fu);  // source 2, front clock off, CLK_CONFIG 0xF6
    const double t0 = clock_.value()->Now();
    ASSERT_EQ(Vexlo_ConfigFrontClkIO(session_, 1), VI_SUCCESS);
    EXPECT_EQ(Accesses(), (std::vector<std::string>{"R PCI_ID", "R MODULE_CTRL", "W MODULE_CTRL=0xC3F6BE9F"}));
    EXPECT_LT(clock_.value()->Now() - t0, 0.0005);
    ViUInt16 state = 9;
    EXPECT_EQ(Vexlo_QueryFrontClkIO(session_, &state), VI_SUCCESS);
    EXPECT_EQ(state, 1);

    Trace().Clear();
    ASSERT_EQ(Vexlo_ConfigFrontClkIO(session_, 0), VI_SUCCESS);  // only the front clock bit
    EXPECT_EQ(Accesses(), (std::vector<std::string>{"R PCI_ID", "R MODULE_CTRL", "W MODULE_CTRL=0xC3F6BE1F"}));
    EXPECT_EQ(Vexlo_QueryFrontClkIO(session_, &state), VI_SUCCESS);
    EXPECT_EQ(state, 0);

    Trace().Clear();
    EXPECT_EQ(Vexlo_ConfigFrontClkIO(session_, 2), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QueryFrontClkIO(session_, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty());
}

}  // namespace
}  // namespace vexlo::test
