// Waveform playback: the playback mode, repeat count and sample period of a channel, and what the simulated
// channel then drives over time after a software trigger.
#include "support/waveform_fixture.h"
#include "vexlo_sim/analog_model.h"

#include <gtest/gtest.h>

#include <limits>

namespace vexlo::test {
namespace {

using sim::Op;
using namespace reg::ch_control;

// Checks how a channel's playback settings reach its registers and read back, then what the
// simulated channel drives with them. The settings tests seed the registers, make a call and
// compare the status, the registers and, where order matters, the bus accesses in the trace. The
// output tests need a fixed order: store samples or levels, configure, set the channel running,
// trigger, then ask for the output at chosen times. Two encodings run through everything: the
// repeat register holds the count less one, and period code n stands for 2 x (n + 1) microseconds.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Every bit of CH_CONTROL set except the channel status, with a period code of 0xAB: what the configuration does
// not own must come back unchanged.
constexpr ViUInt32 JUNK_CONTROL = 0xABFF'FFFFu & ~CHANNEL_STATUS.mask;

// Wraps the two calls under test and gives direct access to the repeat register, so a test can
// seed a state and see the result without going through the functions it checks.
class PlaybackTest : public WaveformTest {
protected:
    ViStatus Config(ViUInt16 channel, ViUInt16 mode, ViUInt32 count, double period) {
        return Vexlo_ConfigWaveformPlayback(session_, channel, mode, count, period);
    }
    // The defaults of 9 are neither a mode nor a period the device can hold, so a mode or period
    // the query failed to write would show up in the comparisons.
    struct Settings {
        ViUInt16 mode = 9;
        ViUInt32 count = 9;
        double period = 9.0;
    };
    Settings Query(ViUInt16 channel) {
        Settings s;
        EXPECT_EQ(Vexlo_QueryWaveformPlayback(session_, channel, &s.mode, &s.count, &s.period), VI_SUCCESS);
        return s;
    }
    // The raw register, one less than the count the calls take and return: 4 here means a count of
    // 5.
    [[nodiscard]] ViUInt32 RepeatCount(unsigned channel) { return Module().Peek(At(reg::CH_REPEAT_COUNT, channel)); }
    void SetRepeatCount(unsigned channel, ViUInt32 v) { Module().Poke(At(reg::CH_REPEAT_COUNT, channel), v); }
};

// ---- The sample period ----

struct PeriodCase {
    const char* name;
    double period;
    ViStatus want;
    // For a period of 100 us the code is 100 / 2 - 1 = 49, and reading it back gives 2 x (49 + 1)
    // = 100.
    ViUInt32 code;
    double readBack;
};

const PeriodCase kPeriodCases[] = {
    // the bounds
    {"shortest", 2.0, VI_SUCCESS, 0, 2.0},
    {"longest", 512.0, VI_SUCCESS, 255, 512.0},
    {"below shortest", 1.999, VI_ERROR_INV_PARAMETER, 0, 0.0},
    {"above longest", 512.001, VI_ERROR_INV_PARAMETER, 0, 0.0},
    {"not a number", NaN, VI_ERROR_INV_PARAMETER, 0, 0.0},
    // rounded to the nearest even number of microseconds, odd ones up
    {"3 goes up to 4", 3.0, VI_SUCCESS, 1, 4.0},
    {"2.9 goes down to 2", 2.9, VI_SUCCESS, 0, 2.0},
    {"5 goes up to 6", 5.0, VI_SUCCESS, 2, 6.0},
    {"511 goes up to 512", 511.0, VI_SUCCESS, 255, 512.0},
    {"100 stays", 100.0, VI_SUCCESS, 49, 100.0},
};

class SamplePeriodTest : public PlaybackTest, public ::testing::WithParamInterface<PeriodCase> {};

// Each row runs on a channel full of set bits, so an accepted period must replace only the mode
// bit and the period field, and a refused one must not touch BAR0 at all.
TEST_P(SamplePeriodTest, IsHeldAsItsCode) {
    const PeriodCase& c = GetParam();
    SetControl(2, JUNK_CONTROL);  // running, too: continuous mode does not look
    SetRepeatCount(2, 6);
    // Cleared after the seeding, so that the refusal check below sees only what the call itself
    // did.
    Trace().Clear();
    ASSERT_EQ(Config(2, VEXLO_PLAYBACK_CONTINUOUS, 1, c.period), c.want);
    if (c.want != VI_SUCCESS) {
        EXPECT_TRUE(Trace().Bar0().empty()) << Trace().Dump();
        return;
    }
    // For 100 us the top byte goes from 0xAB to 0x31, which is 49, the counted bit goes to 0 and
    // the other bits stay as they were.
    EXPECT_EQ(Control(2), (JUNK_CONTROL & ~COUNTED_PLAYBACK.mask & ~SAMPLE_PERIOD.mask) | c.code << 24);
    EXPECT_EQ(RepeatCount(2), 6u);  // continuous mode keeps the old count
    const Settings s = Query(2);
    EXPECT_EQ(s.mode, VEXLO_PLAYBACK_CONTINUOUS);
    // The query reports the register plus one even in continuous mode, so the seeded 6 comes back
    // as 7 although the call passed 1.
    EXPECT_EQ(s.count, 7u);
    EXPECT_EQ(s.period, c.readBack);
}

INSTANTIATE_TEST_SUITE_P(Periods, SamplePeriodTest, ::testing::ValuesIn(kPeriodCases),
                         [](const auto& p) { return CaseName(p.param.name); });

// ---- Mode and repeat count ----

TEST_F(PlaybackTest, RepeatCountsAreCheckedInBothModes) {
    // The seed of 41 matches none of the values the rows could store, so a write that should not
    // happen changes the register visibly.
    const struct {
        const char* name;
        ViUInt16 mode;
        ViUInt32 count;
        ViStatus want;
        ViUInt32 stored;  // CH_REPEAT_COUNT afterwards, from 41
    } cases[] = {
        {"count 0 continuous", 0, 0, VI_ERROR_INV_PARAMETER, 41},
        {"count 0 counted", 1, 0, VI_ERROR_INV_PARAMETER, 41},
        {"count 10001 continuous", 0, 10'001, VI_ERROR_INV_PARAMETER, 41},
        {"count 10001 counted", 1, 10'001, VI_ERROR_INV_PARAMETER, 41},
        {"mode 2", 2, 1, VI_ERROR_INV_PARAMETER, 41},
        {"count 10000 counted", 1, 10'000, VI_SUCCESS, 9'999},
        {"count 1 counted", 1, 1, VI_SUCCESS, 0},
        {"count 7 continuous", 0, 7, VI_SUCCESS, 41},
    };
    for (const auto& c : cases) {
        SetControl(4, 0);
        SetRepeatCount(4, 41);
        EXPECT_EQ(Config(4, c.mode, c.count, 2.0), c.want) << c.name;
        EXPECT_EQ(RepeatCount(4), c.stored) << c.name;
        if (c.want != VI_SUCCESS) continue;
        const Settings s = Query(4);
        EXPECT_EQ(s.mode, c.mode) << c.name;
        // In counted mode this equals the count passed in. For the continuous row it is 41 + 1 =
        // 42, not the 7 of the call, because that 7 is checked but not stored.
        EXPECT_EQ(s.count, c.stored + 1) << c.name;
        EXPECT_EQ(COUNTED_PLAYBACK.Get(Control(4)), c.mode) << c.name;
    }
}

// A running channel refuses only a new repeat count; the channel's state is not even read for an unchanged one.
TEST_F(PlaybackTest, ARunningChannelRefusesOnlyANewRepeatCount) {
    const Reg32 control = At(reg::CH_CONTROL, 8);
    const Reg32 count = At(reg::CH_REPEAT_COUNT, 8);
    // The order of accesses is part of the contract. Counted mode compares the register first and
    // reads the running state only if the count differs; CH_CONTROL is then rewritten before the
    // count. Continuous mode never touches the count register, so a different count is no reason
    // to refuse it.
    const struct {
        const char* name;
        bool running;
        ViUInt16 mode;
        ViUInt32 count;
        ViStatus want;
        std::vector<std::pair<Op, Reg32>> accesses;
    } cases[] = {
        {"same count", true, 1, 5, VI_SUCCESS,
         {{Op::In32, count}, {Op::In32, control}, {Op::Out32, control}, {Op::Out32, count}}},
        {"new count", true, 1, 6, VI_ERROR_RSRC_BUSY, {{Op::In32, count}, {Op::In32, control}}},
        {"continuous", true, 0, 6, VI_SUCCESS, {{Op::In32, control}, {Op::Out32, control}}},
        {"new count, idle", false, 1, 6, VI_SUCCESS,
         {{Op::In32, count}, {Op::In32, control}, {Op::In32, control}, {Op::Out32, control}, {Op::Out32, count}}},
    };
    for (const auto& c : cases) {
        SetControl(8, c.running ? RUN.mask : 0u);
        // Register 4 is a count of 5, which makes 5 the unchanged count in the rows above and 6 a
        // new one.
        SetRepeatCount(8, 4);
        Trace().Clear();
        EXPECT_EQ(Config(8, c.mode, c.count, 8.0), c.want) << c.name;
        const auto t = Trace().Bar0();
        // Stops the test on a different length, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(t.size(), c.accesses.size()) << c.name << "\n" << Trace().Dump();
        for (std::size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i].op, c.accesses[i].first) << c.name << " " << i;
            EXPECT_EQ(t[i].offset, c.accesses[i].second.offset) << c.name << " " << sim::Describe(t[i]);
        }
        if (c.want == VI_SUCCESS) {
            // 8 us is code 8 / 2 - 1 = 3. The running bit must survive the rewrite of CH_CONTROL
            // in either state.
            EXPECT_EQ(SAMPLE_PERIOD.Get(Control(8)), 3u) << c.name;
            EXPECT_EQ(RUN.IsSet(Control(8)), c.running) << c.name;
        }
    }
}

// Each call breaks more than one rule, and the status tells which check came first: a bad mode
// wins over an unsupported module, and an unsupported module over channel 17.
TEST_F(PlaybackTest, ArgumentsComeBeforeTheModuleAndTheModuleBeforeTheChannel) {
    session_->waveformUnsupported = 1;
    EXPECT_EQ(Config(17, 2, 1, 2.0), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Config(17, 0, 1, 2.0), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(Query(16).period, 2.0);  // the query works on every module
    session_->waveformUnsupported = 0;
    Trace().Clear();
    EXPECT_EQ(Config(17, 0, 1, 2.0), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Config(0, 1, 1, 2.0), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty());
}

TEST_F(PlaybackTest, QueryRefusesNullPointersAndBadChannels) {
    ViUInt16 mode = 0;
    ViUInt32 count = 0;
    double period = 0.0;
    Trace().Clear();
    EXPECT_EQ(Vexlo_QueryWaveformPlayback(session_, 1, nullptr, &count, &period), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QueryWaveformPlayback(session_, 1, &mode, nullptr, &period), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QueryWaveformPlayback(session_, 1, &mode, &count, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QueryWaveformPlayback(session_, 17, &mode, &count, &period), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty());
    // Kept after the trace check and given valid pointers and channel, so only the null session
    // can cause the refusal.
    EXPECT_EQ(Vexlo_QueryWaveformPlayback(nullptr, 1, &mode, &count, &period), VI_ERROR_INV_PARAMETER);
}

// The query fills in mode and period from CH_CONTROL before it reads the count, so on an error the
// caller holds two new values and one old one. Code 9 reads back as 2 x (9 + 1) = 20 us.
TEST_F(PlaybackTest, AFailingCountAccessLeavesWhatCameBefore) {
    SetControl(3, COUNTED_PLAYBACK.mask | 9u << 24);
    const ViBusAddress repeatCount = At(reg::CH_REPEAT_COUNT, 3).offset;
    Chassis().AddFault(sim::Fault::AtRegister(repeatCount, VI_ERROR_BERR));
    ViUInt16 mode = 7;
    ViUInt32 count = 7;
    double period = 0.0;
    EXPECT_EQ(Vexlo_QueryWaveformPlayback(session_, 3, &mode, &count, &period), VI_ERROR_BERR);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(period, 20.0);
    EXPECT_EQ(count, 7u);

    // The configuration reads the count first in counted mode; the failing write comes after CH_CONTROL.
    Chassis().AddFault(sim::Fault::AtRegister(repeatCount, VI_ERROR_BERR, 1));
    EXPECT_EQ(Config(3, 1, 1, 4.0), VI_ERROR_BERR);
    // The new period, 4 us or code 1, is already in place when the count write fails; nothing
    // rolls it back.
    EXPECT_EQ(SAMPLE_PERIOD.Get(Control(3)), 1u);
}

// ---- What the simulated channel drives ----

class DrivenOutputTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        // Calibrated as the factory would: the records describe the hardware errors, so levels come out as asked.
        for (unsigned c = 1; c <= 16; ++c) {
            const sim::ChannelHardware& hw = Module().Channels().Hardware(c);
            session_->calRecords[c - 1] = {hw.voltageGain, hw.voltageOffset, hw.currentGain, hw.currentOffset, 0, 0};
        }
    }
    // Started as the trigger functions leave a channel: running, listening to the software trigger.
    void Start(unsigned channel, ViUInt32 function) {
        // Adds bits to what CH_CONTROL already holds, so the mode, period and output range set
        // earlier survive. Call it after the configuration, since a running channel refuses a new
        // repeat count.
        SetControl(channel, Control(channel) | RUN.mask | VEXLO_TRIG_SOFTWARE | function);
    }
    // Returns the clock time of the trigger, from which the tests measure their sample times.
    double Trigger() {
        const double t0 = clock_.value()->Now();
        Module().Channels().OnSoftwareTrigger(VEXLO_TRIG_SOFTWARE);
        return t0;
    }
    double Output(unsigned channel, double time) { return Module().Channels().OutputAt(channel, time); }
    // Tolerance for a level that was rounded to a DAC code on the way, about 0.0005 V.
    static constexpr double ONE_CODE = 33.0 / 65536.0;
};

TEST_F(DrivenOutputTest, CountedPlaybackPlaysRepeatCountPlusOneTimesThenHoldsTheLastSample) {
    const double samples[] = {1.0, 2.0, 3.0, 4.0, 5.0};
    ASSERT_EQ(Vexlo_WaveformSetData(session_, 3, 5, samples), VI_SUCCESS);
    ASSERT_EQ(Config(3, VEXLO_PLAYBACK_COUNTED, 3, 10.0), VI_SUCCESS);
    Start(3, WAVEFORM_OUTPUT.mask);
    const double t0 = Trigger();
    const double period = 10e-6;
    // A count of 3 over 5 samples fills 15 periods. Period 7 plays sample 7 % 5 = 2, the value
    // 3.0; from period 15 on the output stays at sample 4, the value 5.0, and playback is over.
    for (int k = 0; k < 20; ++k) {
        // Half a period in, so that rounding of the time cannot land on the neighbouring sample.
        const double t = t0 + (k + 0.5) * period;
        EXPECT_NEAR(Output(3, t), samples[k < 15 ? k % 5 : 4], ONE_CODE) << k;
        EXPECT_EQ(Module().Channels().Playback(3).Playing(t), k < 15) << k;
    }
    // Through the channel's hardware errors: the stored code itself would be off.
    const sim::ChannelHardware& hw = Module().Channels().Hardware(3);
    EXPECT_DOUBLE_EQ(Output(3, t0 + 0.5 * period), sim::OutputLevel(hw, Sample(3, 0), sim::Range::Voltage));
}

TEST_F(DrivenOutputTest, ContinuousPlaybackRepeatsUntilTheChannelStops) {
    const double samples[] = {0.0, 10.0, 20.0};
    ASSERT_EQ(Vexlo_WaveformSetData(session_, 5, 3, samples), VI_SUCCESS);
    ASSERT_EQ(Config(5, VEXLO_PLAYBACK_CONTINUOUS, 1, 2.0), VI_SUCCESS);
    Start(5, WAVEFORM_OUTPUT.mask);
    const double t0 = Trigger();
    const double period = 2e-6;
    // The far indices show that the position does not drift: 1,000,000 % 3 = 1 gives 10.0 and
    // 1,000,001 % 3 = 2 gives 20.0.
    for (int k : {0, 1, 2, 3, 1'000'000, 1'000'001}) {
        EXPECT_NEAR(Output(5, t0 + (k + 0.5) * period), samples[k % 3], ONE_CODE) << k;
    }
    // Stopped on sample 1 of a later round, it holds that sample.
    clock_.value()->Advance(1.0 + 1.5 * period);
    ASSERT_EQ(viOut32(session_->vi, VI_PXI_BAR0_SPACE, At(reg::CH_CONTROL, 5).offset, RUN.Clear(Control(5))),
              VI_SUCCESS);
    const double stopped = clock_.value()->Now();
    // The clock moved 1.000003 s, which is 500,001.5 periods of 2 us, so the stop falls in the
    // middle of period 500,001. As 500,001 % 3 = 0, the level held is samples[0], 0.0.
    EXPECT_NEAR(Output(5, stopped + 1.0), samples[(500'000 + 1) % 3], ONE_CODE);
    EXPECT_FALSE(Module().Channels().Playback(5).Playing(stopped + 1.0));
    EXPECT_NEAR(Output(5, t0 + 0.5 * period), samples[0], ONE_CODE);  // the past stays as it was played
}

// Four channels hold the same pair of codes and differ in one condition each: voltage range,
// current range, not listening to the software trigger, not running. Only the first two may take
// up their level.
TEST_F(DrivenOutputTest, ADcChannelLatchesTheCodeOfItsRangeAtTheTrigger) {
    const ViUInt32 voltCode = ValueToDacCode(12.0, 1.0, 0.0, CODES_PER_VOLT);
    const ViUInt32 ampCode = ValueToDacCode(0.015, 1.0, 0.0, CODES_PER_AMPERE);
    // One register carries both codes, the current code in the upper 16 bits and the voltage code
    // in the lower.
    for (unsigned c : {1u, 2u, 3u, 4u}) Module().Poke(At(reg::CH_DC_LEVEL, c), ampCode << 16 | voltCode);
    SelectCurrent(2);
    Start(1, 0);
    Start(2, 0);
    SetControl(3, Control(3) | RUN.mask | 0x002u);  // listens to a PXI line only
    SetControl(4, Control(4) | VEXLO_TRIG_SOFTWARE);  // not running
    const double before = clock_.value()->Now();
    const sim::ChannelHardware& hw1 = Module().Channels().Hardware(1);
    const sim::ChannelHardware& hw2 = Module().Channels().Hardware(2);
    Module().Channels().OnSoftwareTrigger(0x002u);  // bit 0 clear: no software trigger
    EXPECT_DOUBLE_EQ(Output(1, before + 1.0), sim::OutputLevel(hw1, 0, sim::Range::Voltage));  // the power-up code
    const double t0 = Trigger();
    EXPECT_DOUBLE_EQ(Output(1, t0 + 1e-3), sim::OutputLevel(hw1, voltCode, sim::Range::Voltage));
    EXPECT_DOUBLE_EQ(Output(2, t0 + 1e-3), sim::OutputLevel(hw2, ampCode, sim::Range::Current));
    // Asking for a time before the trigger still gives the old level, so a latch must not rewrite
    // the past.
    EXPECT_DOUBLE_EQ(Output(1, t0 - 1e-3), sim::OutputLevel(hw1, 0, sim::Range::Voltage));  // before it
    for (unsigned c : {3u, 4u}) {
        EXPECT_DOUBLE_EQ(Output(c, t0 + 1e-3),
                         sim::OutputLevel(Module().Channels().Hardware(c), 0, sim::Range::Voltage));
    }
}

}  // namespace
}  // namespace vexlo::test
