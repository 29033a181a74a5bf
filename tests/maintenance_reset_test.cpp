// The reset: its end state read back through every query, its register-level details (auxiliary levels,
// one software trigger per channel with only that channel running, the status word read once and last),
// and where it stops (calibration warning, a module without waveform memory, a failing access).
#include "analog/dac_code.h"
#include "core/module_session.h"
#include "support/sim_fixture.h"
#include "vexlo_sim/factory_image.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vexlo::test {
namespace {

using sim::Op;

class ResetTest : public OpenedModuleTest {
protected:
    void SetUp() override {
        OpenedModuleTest::SetUp();
        ScrambleSettings();
        Trace().Clear();
    }

    // Every setting the reset owns away from its default, with junk in bits nobody owns.
    void ScrambleSettings() {
        sim::Module& m = Module();
        for (ViBusAddress block = reg::CHANNEL_BLOCK_BASE; block < reg::CHANNEL_BLOCK_BASE + 16 * reg::CHANNEL_BLOCK_STRIDE;
             block += reg::CHANNEL_BLOCK_STRIDE) {
            m.Poke(reg::CH_CONTROL.In(block), 0x7F3B'2F0Fu);  // running, relay closed, waveform, current mode, junk triggers
            m.Poke(reg::CH_REPEAT_COUNT.In(block), 41);
            m.Poke(reg::CH_DC_LEVEL.In(block), 0x1234'5678u);
        }
        m.Poke(reg::DIGITAL_IO, 0x0003'00FFu);
        for (const Reg32& line : reg::PXI_LINE_CONFIG) m.Poke(line, reg::pxi_line_config::DRIVEN_MODE2_VALUE);
        for (const Reg32& clk : reg::SAMPLE_CLK_SOURCE) m.Poke(clk, 0x400u);
        m.Poke(reg::MODULE_CTRL, (m.Peek(reg::MODULE_CTRL) & ~0x00FF'01F0u) | 0x0042'0040u | 0x80u);
    }
};

TEST_F(ResetTest, LeavesEveryQueryAtItsDefault) {
    ASSERT_EQ(Vexlo_Reset(session_), VI_SUCCESS);
    for (ViUInt16 ch = 1; ch <= 16; ++ch) {
        ViUInt16 mask = 0, flag = 9, function = 9, mode = 9, relay = 9, playback = 9;
        ViUInt32 repeat = 0;
        ViReal64 period = 0;
        ASSERT_EQ(Vexlo_QueryTrigSource(session_, ch, &mask, &flag), VI_SUCCESS);
        EXPECT_EQ(mask, VEXLO_TRIG_SOFTWARE);
        EXPECT_EQ(flag, 0);
        ASSERT_EQ(Vexlo_QueryOutputFunction(session_, ch, &function, &mode), VI_SUCCESS);
        EXPECT_EQ(function, VEXLO_FUNCTION_DC);
        EXPECT_EQ(mode, VEXLO_MODE_VOLTAGE);
        ASSERT_EQ(Vexlo_QuerySingleChOutputConnect(session_, ch, &relay), VI_SUCCESS);
        EXPECT_EQ(relay, VEXLO_DISCONNECTED);
        ASSERT_EQ(Vexlo_QueryWaveformPlayback(session_, ch, &playback, &repeat, &period), VI_SUCCESS);
        EXPECT_EQ(playback, VEXLO_PLAYBACK_CONTINUOUS);
        EXPECT_EQ(repeat, 1u);
        EXPECT_EQ(period, 2.0);
        ViInt32 status = 9;
        ASSERT_EQ(Vexlo_QueryChannelStatus(session_, static_cast<ViInt16>(ch), &status), VI_SUCCESS);
        EXPECT_EQ(status, 0);  // not running
    }
    for (ViUInt16 line = 0; line < 9; ++line) {
        ViUInt16 direction = 9;
        ASSERT_EQ(Vexlo_QueryPxiTriggers(session_, line, &direction), VI_SUCCESS);
        EXPECT_EQ(direction, VEXLO_PXI_INPUT);
    }
    for (ViUInt16 k = 1; k <= 4; ++k) {
        ViUInt16 source = 9;
        ASSERT_EQ(Vexlo_QuerySampleClockSource(session_, k, &source), VI_SUCCESS);
        EXPECT_EQ(source, VEXLO_SAMPLE_CLK_DEFAULT);
    }
    ViUInt16 clock = 9, front = 9;
    ASSERT_EQ(Vexlo_QuerySystemClockSource(session_, &clock), VI_SUCCESS);
    ASSERT_EQ(Vexlo_QueryFrontClkIO(session_, &front), VI_SUCCESS);
    EXPECT_EQ(clock, 0);
    EXPECT_EQ(front, 0);
    for (ViUInt16 port = 1; port <= 2; ++port) {
        ViUInt16 direction = 9;
        ViUInt16 lines[4] = {9, 9, 9, 9};
        ASSERT_EQ(Vexlo_QueryDigitalIODirection(session_, port, &direction), VI_SUCCESS);
        ASSERT_EQ(Vexlo_QueryDigitalIOLines(session_, port, lines), VI_SUCCESS);
        EXPECT_EQ(direction, VEXLO_DIO_INPUT);
        for (ViUInt16 l : lines) EXPECT_EQ(l, 0);
    }
    const ViUInt32 ctrl = Module().Peek(reg::MODULE_CTRL);
    EXPECT_EQ(reg::module_ctrl::CLK_CONFIG.Get(ctrl), reg::module_ctrl::CLK_CONFIG_VALUE);
    EXPECT_FALSE(reg::module_ctrl::CLK_CHANGE.IsSet(ctrl));
}

TEST_F(ResetTest, WritesTheZeroCodesIntoBothLevelRegisters) {
    for (auto& r : session_->calRecords) r = vexlo::CalibrationRecord{1.0, 0.0, 1.0, 0.0, 0, 0};
    // The session's records come from the load at the start of the reset: make flash hold nominal ones.
    const sim::RecordBytes nominal = sim::EncodeCalibrationRecord(1.0, 0.0, 1.0, 0.0);
    for (unsigned c = 1; c <= 16; ++c) sim::StoreCalibrationRecord(Module(), c, nominal, nominal);
    ASSERT_EQ(Vexlo_Reset(session_), VI_SUCCESS);
    const ViUInt32 zero = static_cast<ViUInt32>(CODE_ZERO_OFFSET + 0.5);
    for (unsigned c = 1; c <= 16; ++c) {
        const sim::ChannelRegisters& ch = Module().Channels().Channel(c);
        EXPECT_EQ(ch.auxLevel, zero * 65536u + zero) << c;
        EXPECT_EQ(ch.dcLevel, zero * 65536u + zero) << c;
    }
}

TEST_F(ResetTest, FiresOneSoftwareTriggerPerChannelWithOnlyThatChannelRunning) {
    ASSERT_EQ(Vexlo_Reset(session_), VI_SUCCESS);
    const auto& strobes = Module().Routing().Strobes();
    ASSERT_EQ(strobes.size(), 16u);
    for (unsigned i = 0; i < strobes.size(); ++i) {
        EXPECT_EQ(strobes[i].value, 1u);
        EXPECT_EQ(strobes[i].runningChannels, 1u << i) << "strobe " << i;
    }
    // MODULE_STATUS is read exactly once, as the last module access.
    const auto bar0 = Trace().Bar0();
    ASSERT_FALSE(bar0.empty());
    EXPECT_EQ(bar0.back().offset, reg::MODULE_STATUS.offset);
    EXPECT_EQ(Trace().At(reg::MODULE_STATUS.offset).size(), 1u);
}

TEST_F(ResetTest, TakesItsMandatedPauses) {
    const double t0 = clock_.value()->Now();
    ASSERT_EQ(Vexlo_Reset(session_), VI_SUCCESS);
    // 16 x 1 ms disconnects, 20 ms clock change, 16 x (1 + 10 + 1) ms per channel.
    EXPECT_GE(clock_.value()->Now() - t0, 0.016 + 0.020 + 16 * 0.012);
}

TEST_F(ResetTest, AnUnusableCalibrationRecordStopsItBeforeAnySetting) {
    const sim::RecordBytes bad = sim::EncodeCalibrationRecord(1.05, 0.0, 1.0, 0.0);  // gain out of range
    sim::StoreCalibrationRecord(Module(), 7, bad, bad);
    Trace().Clear();
    EXPECT_EQ(Vexlo_Reset(session_), VI_WARN_CONFIG_NLOADED);
    for (const sim::Access& a : Trace().Bar0Writes()) {
        // Only the flash handshake of the load; no channel, trigger, clock or I/O register.
        EXPECT_TRUE(a.offset < reg::MODULE_CTRL.offset || a.offset >= reg::DATA_FLASH_BUFFER.offset)
            << sim::Describe(a);
    }
}

TEST_F(ResetTest, AModuleWithoutWaveformMemoryStopsAtTheFirstPlaybackStep) {
    session_->waveformUnsupported = 1;
    EXPECT_EQ(Vexlo_Reset(session_), VI_ERROR_NSUP_OPER);
    ViUInt16 mask = 0, flag = 0;
    ASSERT_EQ(Vexlo_QueryTrigSource(session_, 1, &mask, &flag), VI_SUCCESS);
    EXPECT_EQ(mask, VEXLO_TRIG_SOFTWARE);  // channel 1 got as far as its trigger source
    ASSERT_EQ(Vexlo_QueryTrigSource(session_, 2, &mask, &flag), VI_SUCCESS);
    EXPECT_NE(mask, VEXLO_TRIG_SOFTWARE);
    EXPECT_TRUE(Module().Routing().Strobes().empty());
}

TEST_F(ResetTest, EntryChecksAndAFailingAccessEndIt) {
    EXPECT_EQ(Vexlo_Reset(nullptr), VI_ERROR_INV_PARAMETER);
    Module().OverridePciId(0xFFFF'FFFFu);
    EXPECT_EQ(Vexlo_Reset(session_), VI_ERROR_CONN_LOST);
    Module().OverridePciId(std::nullopt);
    // A failure at the 500th call: returned unchanged, nothing after it.
    Chassis().FailCall(500, VI_ERROR_BERR);
    EXPECT_EQ(Vexlo_Reset(session_), VI_ERROR_BERR);
    const auto& t = Trace().Entries();
    EXPECT_EQ(t.back().status, VI_ERROR_BERR);
}

}  // namespace
}  // namespace vexlo::test
