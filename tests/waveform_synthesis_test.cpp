// Standard waveforms: the sample period and length of the synthesis, the square, triangle and sine patterns, the
// checks of Vexlo_ConfigWaveform and what it writes, and a synthesised wave played by the simulated channel.
#include "support/waveform_fixture.h"
#include "waveform/synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vexlo::test {
namespace {

using namespace reg::ch_control;

// Checks the synthesis of standard waveforms on its own, then the driver call that validates the
// arguments, synthesises, stores the samples and sets the sample period, and at the end the wave a
// simulated channel plays. The pure tests look at the sample arrays; the device tests look at
// registers and at the bus trace, where the order of accesses shows which check or write comes
// first. The synthesis takes h, the distance from the offset to a peak, while the driver call
// takes the full peak-to-peak amplitude, so the tests halve it when they compare the two.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Uses EXPECT because GoogleTest's ASSERT macros return without a value and so do not compile in a
// function that returns one. A failure is recorded and the caller goes on.
SynthesizedWaveform Synthesize(ViUInt16 shape, double frequency, double h, double offset, double phase,
                               double dutyCycle) {
    SynthesizedWaveform w;
    EXPECT_EQ(SynthesizeWaveform(shape, frequency, h, offset, phase, dutyCycle, &w), VI_SUCCESS);
    return w;
}

// 'H' for a sample at offset + h, 'L' at offset - h, '?' for anything else.
std::string Levels(const SynthesizedWaveform& w, double high, double low) {
    std::string s;
    // The inner conditional groups to the right: high is tested first, then low, then the
    // fallback.
    for (ViUInt32 i = 0; i < w.count; ++i) s += w.samples[i] == high ? 'H' : w.samples[i] == low ? 'L' : '?';
    return s;
}

// ---- Sample period and length ----

struct TimingCase {
    const char* name;
    double frequency;
    double periodUs;  // P
    ViUInt32 count;   // N
    ViUInt32 code;    // n
};

// Within each row P = 2 x (n + 1) and N is the wave's period divided by P, cut to a whole number.
// At 100 Hz that is 10,000 us / 6 us = 1666.7, so 1666 samples. The lowest and highest rows lie
// just outside 1 Hz and 50 kHz and are still accepted; the highest gives 19.999996 us / 2 us,
// which cuts to 9 samples instead of 10.
const TimingCase kTimingCases[] = {
    {"1 kHz", 1000.0, 2.0, 500, 0},
    {"100 Hz", 100.0, 6.0, 1666, 2},
    {"10 Hz", 10.0, 66.0, 1515, 32},
    {"2 Hz", 2.0, 332.0, 1506, 165},
    {"1 Hz clamped", 1.0, 512.0, 1953, 255},
    {"lowest", 0.99999999, 512.0, 1953, 255},
    {"50 kHz", 50000.0, 2.0, 10, 0},
    {"highest", 50000.00001, 2.0, 9, 0},
};

class TimingTest : public WaveformTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(TimingTest, PeriodAndLengthFollowTheFrequency) {
    const TimingCase& c = GetParam();
    // An h of 1.0 here is the same wave as the amplitude of 2.0 passed to the driver call below.
    const SynthesizedWaveform w = Synthesize(VEXLO_SHAPE_SINE, c.frequency, 1.0, 2.0, 0.0, 50.0);
    EXPECT_EQ(w.count, c.count);
    EXPECT_NEAR(w.samplePeriod, c.periodUs * 1e-6, 1e-15);

    // Seeds counted mode, an unrelated period code and a repeat count, to show that the call
    // replaces the period and leaves the playback mode and count alone.
    SetControl(10, COUNTED_PLAYBACK.mask | 0xEEu << 24);
    Module().Poke(At(reg::CH_REPEAT_COUNT, 10), 77);
    ASSERT_EQ(Vexlo_ConfigWaveform(session_, 10, VEXLO_SHAPE_SINE, c.frequency, 2.0, 2.0, 0.0, 50.0), VI_SUCCESS);
    // The length register holds the number of samples less one, so 500 samples are stored as 499.
    EXPECT_EQ(Module().Peek(At(reg::CH_WAVE_LENGTH, 10)), c.count - 1);
    EXPECT_EQ(Control(10), COUNTED_PLAYBACK.mask | c.code << 24);  // only the period changes
    EXPECT_EQ(Module().Peek(At(reg::CH_REPEAT_COUNT, 10)), 77u);
}

INSTANTIATE_TEST_SUITE_P(Frequencies, TimingTest, ::testing::ValuesIn(kTimingCases),
                         [](const auto& p) { return CaseName(p.param.name); });

// ---- Patterns ----

TEST(SynthesisTest, SquareStartsItsHighPartAtThePhase) {
    const SynthesizedWaveform half = Synthesize(VEXLO_SHAPE_SQUARE, 1000.0, 2.0, 5.0, 0.0, 50.0);
    EXPECT_EQ(Levels(half, 7.0, 3.0), std::string(250, 'H') + std::string(250, 'L'));
    // With N = 500 the high part starts at 90 / 360 x 500 = 125 and lasts 80 % of 500 = 400
    // samples. 375 of them fit before the end of the array and the other 25 wrap round to its
    // start, which leaves the low part at 25 to 124.
    const SynthesizedWaveform late = Synthesize(VEXLO_SHAPE_SQUARE, 1000.0, 2.0, 5.0, 90.0, 80.0);
    EXPECT_EQ(Levels(late, 7.0, 3.0), std::string(25, 'H') + std::string(100, 'L') + std::string(375, 'H'));
}

// A start index outside 0..N - 1 is reduced modulo N: every sample is written once, and a full turn either way
// changes nothing.
TEST(SynthesisTest, PhasesBeyondATurnWrapAround) {
    const std::string at0 = Levels(Synthesize(VEXLO_SHAPE_SQUARE, 1000.0, 1.0, 1.0, 0.0, 30.0), 2.0, 0.0);
    // The outer two values lie just past a full turn, within the tolerance of the phase check.
    // They cut to a start of -500 or 500, which wraps to 0.
    for (double phase : {-360.00000001, -360.0, 360.0, 360.00000001}) {
        EXPECT_EQ(Levels(Synthesize(VEXLO_SHAPE_SQUARE, 1000.0, 1.0, 1.0, phase, 30.0), 2.0, 0.0), at0) << phase;
    }
    // -359 degrees: s = trunc(-359 / 360 x 500) = -498, that is index 2.
    const std::string early = Levels(Synthesize(VEXLO_SHAPE_SQUARE, 1000.0, 1.0, 1.0, -359.0, 30.0), 2.0, 0.0);
    // The pattern moves two places later: the last two samples of the unshifted wave come first,
    // then the rest of it.
    EXPECT_EQ(early, at0.substr(498) + at0.substr(0, 498));
    const SynthesizedWaveform tri = Synthesize(VEXLO_SHAPE_TRIANGLE, 50000.0, 1.0, 1.0, -360.00000001, 50.0);
    const SynthesizedWaveform tri0 = Synthesize(VEXLO_SHAPE_TRIANGLE, 50000.0, 1.0, 1.0, 0.0, 50.0);
    for (ViUInt32 i = 0; i < tri0.count; ++i) EXPECT_EQ(tri.samples[i], tri0.samples[i]) << i;
}

// The valley is written once per round, as the last sample; the first sample is already one step
// up. Repeated playback therefore runs on evenly, without holding the valley for two periods.
TEST(SynthesisTest, TriangleClimbsFromOneStepAboveTheValleyAndEndsOnIt) {
    const struct {
        double frequency;
        std::vector<double> relative;  // to the valley, in units of h
    } cases[] = {
        {50000.0, {0.4, 0.8, 1.2, 1.6, 2.0, 1.6, 1.2, 0.8, 0.4, 0.0}},      // N = 10: edges of equal steps
        {50000.00001, {0.5, 1.0, 1.5, 2.0, 1.6, 1.2, 0.8, 0.4, 0.0}},      // N = 9: the falling edge has one more
    };
    for (const auto& c : cases) {
        const SynthesizedWaveform w = Synthesize(VEXLO_SHAPE_TRIANGLE, c.frequency, 4.0, 10.0, 0.0, 50.0);
        ASSERT_EQ(w.count, c.relative.size());
        // Offset 10 with h = 4 puts the valley at 6 and the peak at 14, so the first sample for N
        // = 10 is 6 + 4 x 0.4 = 7.6.
        for (ViUInt32 i = 0; i < w.count; ++i) EXPECT_NEAR(w.samples[i], 6.0 + 4.0 * c.relative[i], 1e-12) << i;
    }
}

// A phase of 90 degrees starts the sine at its peak, whereas the same phase delays the high part
// of a square by a quarter of a period.
TEST(SynthesisTest, SinePhaseAdvancesTheWave) {
    const SynthesizedWaveform w0 = Synthesize(VEXLO_SHAPE_SINE, 1000.0, 5.0, 15.0, 0.0, 50.0);
    EXPECT_EQ(w0.samples[0], 15.0);
    // Sample 125 of 500 is a quarter of the way round, so 15 + 5 = 20; sample 375 is three
    // quarters, so 15 - 5 = 10.
    EXPECT_NEAR(w0.samples[125], 20.0, 1e-12);
    EXPECT_NEAR(w0.samples[375], 10.0, 1e-12);
    const SynthesizedWaveform w90 = Synthesize(VEXLO_SHAPE_SINE, 1000.0, 5.0, 15.0, 90.0, 50.0);
    EXPECT_EQ(w90.samples[0], 20.0);
    EXPECT_NEAR(w90.samples[250], 10.0, 1e-12);
}

TEST(SynthesisTest, RefusesUnknownShapes) {
    SynthesizedWaveform w;
    EXPECT_EQ(SynthesizeWaveform(3, 1000.0, 1.0, 1.0, 0.0, 50.0, &w), VI_ERROR_INV_PARAMETER);
    // A refused synthesis leaves a fresh result without samples.
    EXPECT_TRUE(w.samples == nullptr);
    EXPECT_EQ(SynthesizeWaveform(VEXLO_SHAPE_SINE, NaN, 1.0, 1.0, 0.0, 50.0, &w), VI_ERROR_INV_PARAMETER);
}

// ---- The checks of Vexlo_ConfigWaveform ----

struct ArgumentCase {
    const char* name;
    ViUInt16 shape;
    double frequency;
    // Peak to peak: the range check looks at offset plus and minus half of it. Amplitude 10 at
    // offset 25 just reaches 30 V, while at offset 4 it would go down to -1 V.
    double amplitude;
    double offset;
    double phase;
    double dutyCycle;
    bool current;
    ViStatus want;
};

// The pairs around a limit pin down the tolerance: a phase or duty cycle 1e-8 outside is accepted,
// one 1e-7 outside is refused. NaN needs rows of its own because every ordered comparison with it
// is false, so a check written as "below minimum or above maximum" would let it through.
const ArgumentCase kArgumentCases[] = {
    // duty cycle: the square's alone
    {"square duty 10", VEXLO_SHAPE_SQUARE, 1000.0, 2.0, 5.0, 0.0, 10.0, false, VI_ERROR_INV_PARAMETER},
    {"sine duty 10", VEXLO_SHAPE_SINE, 1000.0, 2.0, 5.0, 0.0, 10.0, false, VI_SUCCESS},
    {"triangle duty 10", VEXLO_SHAPE_TRIANGLE, 1000.0, 2.0, 5.0, 0.0, 10.0, false, VI_SUCCESS},
    {"square duty 19.99999999", VEXLO_SHAPE_SQUARE, 1000.0, 2.0, 5.0, 0.0, 19.99999999, false, VI_SUCCESS},
    {"square duty 80.0000001", VEXLO_SHAPE_SQUARE, 1000.0, 2.0, 5.0, 0.0, 80.0000001, false, VI_ERROR_INV_PARAMETER},
    {"square duty NaN", VEXLO_SHAPE_SQUARE, 1000.0, 2.0, 5.0, 0.0, NaN, false, VI_ERROR_INV_PARAMETER},
    {"sine duty NaN", VEXLO_SHAPE_SINE, 1000.0, 2.0, 5.0, 0.0, NaN, false, VI_SUCCESS},
    // the wave inside the range of the mode
    {"below zero", VEXLO_SHAPE_SINE, 1000.0, 10.0, 4.0, 0.0, 50.0, false, VI_ERROR_INV_PARAMETER},
    {"up to 30 V", VEXLO_SHAPE_SINE, 1000.0, 10.0, 25.0, 0.0, 50.0, false, VI_SUCCESS},
    {"above 30 V", VEXLO_SHAPE_SINE, 1000.0, 10.0, 25.0001, 0.0, 50.0, false, VI_ERROR_INV_PARAMETER},
    {"flat zero", VEXLO_SHAPE_TRIANGLE, 1000.0, 0.0, 0.0, 0.0, 50.0, false, VI_SUCCESS},
    {"negative amplitude", VEXLO_SHAPE_SINE, 1000.0, -1.0, 5.0, 0.0, 50.0, false, VI_ERROR_INV_PARAMETER},
    {"negative offset", VEXLO_SHAPE_SINE, 1000.0, 0.0, -0.1, 0.0, 50.0, false, VI_ERROR_INV_PARAMETER},
    {"up to 20 mA", VEXLO_SHAPE_SINE, 1000.0, 0.02, 0.01, 0.0, 50.0, true, VI_SUCCESS},
    {"above 20 mA", VEXLO_SHAPE_SINE, 1000.0, 0.02, 0.0100001, 0.0, 50.0, true, VI_ERROR_INV_PARAMETER},
    {"volts in current mode", VEXLO_SHAPE_SINE, 1000.0, 2.0, 5.0, 0.0, 50.0, true, VI_ERROR_INV_PARAMETER},
    // phase and frequency bounds
    {"phase lowest", VEXLO_SHAPE_SQUARE, 1000.0, 2.0, 5.0, -360.00000001, 50.0, false, VI_SUCCESS},
    {"phase below", VEXLO_SHAPE_SQUARE, 1000.0, 2.0, 5.0, -360.0000001, 50.0, false, VI_ERROR_INV_PARAMETER},
    {"phase highest", VEXLO_SHAPE_TRIANGLE, 1000.0, 2.0, 5.0, 360.00000001, 50.0, false, VI_SUCCESS},
    {"phase above", VEXLO_SHAPE_TRIANGLE, 1000.0, 2.0, 5.0, 360.0000001, 50.0, false, VI_ERROR_INV_PARAMETER},
    {"frequency below", VEXLO_SHAPE_SINE, 0.9999999, 2.0, 5.0, 0.0, 50.0, false, VI_ERROR_INV_PARAMETER},
    {"frequency above", VEXLO_SHAPE_SINE, 50000.0001, 2.0, 5.0, 0.0, 50.0, false, VI_ERROR_INV_PARAMETER},
    // not numbers, infinities, and a shape that is none
    {"frequency NaN", VEXLO_SHAPE_SINE, NaN, 2.0, 5.0, 0.0, 50.0, false, VI_ERROR_INV_PARAMETER},
    {"amplitude NaN", VEXLO_SHAPE_SINE, 1000.0, NaN, 5.0, 0.0, 50.0, false, VI_ERROR_INV_PARAMETER},
    {"offset NaN", VEXLO_SHAPE_SINE, 1000.0, 2.0, NaN, 0.0, 50.0, false, VI_ERROR_INV_PARAMETER},
    {"phase NaN", VEXLO_SHAPE_SQUARE, 1000.0, 2.0, 5.0, NaN, 50.0, false, VI_ERROR_INV_PARAMETER},
    {"amplitude infinite", VEXLO_SHAPE_SINE, 1000.0, Inf, 5.0, 0.0, 50.0, false, VI_ERROR_INV_PARAMETER},
    {"frequency infinite", VEXLO_SHAPE_SINE, Inf, 2.0, 5.0, 0.0, 50.0, false, VI_ERROR_INV_PARAMETER},
    {"shape 3", 3, 1000.0, 2.0, 5.0, 0.0, 50.0, false, VI_ERROR_INV_PARAMETER},
};

class ArgumentTest : public WaveformTest, public ::testing::WithParamInterface<ArgumentCase> {};

// The range depends on whether the channel drives voltage or current, so even a refused call reads
// CH_CONTROL once. It must stop there, before any write.
TEST_P(ArgumentTest, RefusalsWriteNothing) {
    const ArgumentCase& c = GetParam();
    if (c.current) SelectCurrent(11);
    Trace().Clear();
    EXPECT_EQ(Vexlo_ConfigWaveform(session_, 11, c.shape, c.frequency, c.amplitude, c.offset, c.phase, c.dutyCycle),
              c.want);
    if (c.want != VI_SUCCESS) {
        EXPECT_TRUE(Trace().Bar0Writes().empty()) << Trace().Dump();
        EXPECT_EQ(Trace().Bar0().size(), 1u);  // the output mode, read once
    } else {
        // An accepted call sets the length exactly once.
        EXPECT_EQ(Trace().At(At(reg::CH_WAVE_LENGTH, 11).offset).size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, ArgumentTest, ::testing::ValuesIn(kArgumentCases),
                         [](const auto& p) { return CaseName(p.param.name); });

class ConfigWaveformTest : public WaveformTest {
protected:
    // A wave from 10 to 20 V at 1 kHz, which is 500 samples at period code 0.
    ViStatus Sine(ViUInt16 channel) {
        return Vexlo_ConfigWaveform(session_, channel, VEXLO_SHAPE_SINE, 1000.0, 10.0, 15.0, 0.0, 50.0);
    }
};

TEST_F(ConfigWaveformTest, StoresThroughTheStoreThenSetsThePeriod) {
    // Sets the low 24 bits except the running bit, which would make the store refuse, the current
    // bit, which would put 15 V out of range, and the channel status. The period starts at code 0,
    // so the new code 2 stands out.
    SetControl(12, 0x00FF'FFFFu & ~RUN.mask & ~CURRENT_OUTPUT.mask & ~CHANNEL_STATUS.mask);
    Trace().Clear();
    ASSERT_EQ(Vexlo_ConfigWaveform(session_, 12, VEXLO_SHAPE_SINE, 100.0, 10.0, 15.0, 0.0, 50.0), VI_SUCCESS);
    // The full list also holds the configuration space accesses of the entry checks; the BAR0 list
    // leaves them out, which is why the two are indexed differently.
    const auto all = Trace().Entries();
    const auto t = Trace().Bar0();
    const ViBusAddress control = At(reg::CH_CONTROL, 12).offset;
    // Entry check, output mode; the store with its own entry check; the period by read-modify-write.
    EXPECT_EQ(all[0].space, VI_PXI_CFG_SPACE);
    EXPECT_EQ(all[1].offset, control);
    EXPECT_EQ(all[2].space, VI_PXI_CFG_SPACE);
    EXPECT_EQ(all[3].offset, control);
    EXPECT_EQ(all[4].offset, At(reg::CH_WAVE_LENGTH, 12).offset);
    EXPECT_EQ(all[4].value, 1665u);
    // Checked before the last two entries are indexed. Those two are the read and the write of the
    // period, so the period changes only once all samples are stored.
    ASSERT_EQ(t.size(), 3u + 1u + 3u * 417u + 2u);
    EXPECT_EQ(t[t.size() - 2].offset, control);
    EXPECT_EQ(t.back().op, sim::Op::Out32);
    EXPECT_EQ(t.back().offset, control);
    EXPECT_EQ(t.back().value, (0x00FF'FFFFu & ~RUN.mask & ~CURRENT_OUTPUT.mask & ~CHANNEL_STATUS.mask) | 2u << 24);
    // A sine with phase 0 starts at its offset, 15 V.
    EXPECT_EQ(Sample(12, 0), VoltCode(15.0));
}

// The refusal has to come before the period is set. Otherwise the waveform being played would
// suddenly run at code 0 instead of 0x42.
TEST_F(ConfigWaveformTest, ARunningChannelKeepsItsWaveformAndPeriod) {
    SetControl(13, RUN.mask | 0x42u << 24);
    Trace().Clear();
    EXPECT_EQ(Sine(13), VI_ERROR_RSRC_BUSY);
    EXPECT_TRUE(Trace().Bar0Writes().empty());
    EXPECT_EQ(SAMPLE_PERIOD.Get(Control(13)), 0x42u);
}

// An amplitude far below the resolution of an offset near the top of the range: the edges of the triangle stay
// between valley and peak as the range check computed them, so the store accepts every sample.
TEST_F(ConfigWaveformTest, ATinyTriangleAtTheTopOfTheRangeIsStoredWhole) {
    // Doubles just below 30 lie about 3.6e-15 apart, so these amplitudes vanish or round up in the
    // sums. With 2.5e-15 the offset, peak and valley all round to 30. A sample computed by another
    // route could end one such step above the peak and be refused by the store.
    for (const double amplitude : {4e-15, 2.5e-15, 1e-15}) {
        const double offset = VEXLO_VOLTAGE_MAX - amplitude * 0.5;
        ASSERT_LE(offset + amplitude * 0.5, VEXLO_VOLTAGE_MAX);
        EXPECT_EQ(Vexlo_ConfigWaveform(session_, 3, VEXLO_SHAPE_TRIANGLE, 1000.0, amplitude, offset, 0.0, 50.0),
                  VI_SUCCESS)
            << amplitude;
        const SynthesizedWaveform w = Synthesize(VEXLO_SHAPE_TRIANGLE, 1000.0, amplitude * 0.5, offset, 0.0, 50.0);
        for (ViUInt32 i = 0; i < w.count; ++i) {
            // Uses the same expression as the range check, rounding included, so the comparison
            // needs no tolerance.
            ASSERT_LE(w.samples[i], offset + amplitude * 0.5) << i;
            ASSERT_GE(w.samples[i], offset - amplitude * 0.5) << i;
        }
    }
}

// The store and the period are separate writes with no undo. After this error the channel holds
// the new 500 samples with the old code 0x42, 2 x (66 + 1) = 134 us per sample.
TEST_F(ConfigWaveformTest, AFailingPeriodWriteLeavesTheNewSamplesAndTheOldPeriod) {
    SetControl(14, 0x42u << 24);
    Chassis().AddFault(sim::Fault::OnOp(sim::Op::Out32, VI_ERROR_BERR, At(reg::CH_CONTROL, 14).offset));
    EXPECT_EQ(Sine(14), VI_ERROR_BERR);
    EXPECT_EQ(Module().Peek(At(reg::CH_WAVE_LENGTH, 14)), 499u);
    EXPECT_EQ(SAMPLE_PERIOD.Get(Control(14)), 0x42u);
}

// Channel 17 on an unsupported module reports the module, and on a supported one it is refused
// before any BAR0 access.
TEST_F(ConfigWaveformTest, ModuleAndChannelChecksComeFirst) {
    session_->waveformUnsupported = 1;
    EXPECT_EQ(Sine(17), VI_ERROR_NSUP_OPER);
    session_->waveformUnsupported = 0;
    Trace().Clear();
    EXPECT_EQ(Sine(17), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty());
    Chassis().FailCall(2, VI_ERROR_TMO);  // the CH_CONTROL read after the entry check
    EXPECT_EQ(Sine(1), VI_ERROR_TMO);
    EXPECT_EQ(Vexlo_ConfigWaveform(nullptr, 1, 0, 1000.0, 1.0, 1.0, 0.0, 50.0), VI_ERROR_INV_PARAMETER);
}

TEST_F(ConfigWaveformTest, TheSimulatedChannelPlaysTheSynthesisedSine) {
    const sim::ChannelHardware& hw = Module().Channels().Hardware(15);
    // Gives channel 15, at index 14, records that match its simulated hardware errors, so the
    // output can be compared with the ideal sine in volts.
    session_->calRecords[14] = {hw.voltageGain, hw.voltageOffset, hw.currentGain, hw.currentOffset, 0, 0};
    ASSERT_EQ(Sine(15), VI_SUCCESS);
    // Set only after the waveform is stored, because a running channel refuses a new one.
    SetControl(15, Control(15) | RUN.mask | WAVEFORM_OUTPUT.mask | VEXLO_TRIG_SOFTWARE);
    const double t0 = clock_.value()->Now();
    Module().Channels().OnSoftwareTrigger(VEXLO_TRIG_SOFTWARE);
    // 500 samples of 2 us: one period per millisecond, peaks at a quarter and three quarters.
    for (double ms : {0.0, 0.25, 0.5, 0.75, 3.25}) {
        const double expected = 15.0 + 5.0 * std::sin(2.0 * PI * ms);
        // The extra 1 us aims at the middle of a 2 us sample. At 3.25 ms the channel is in its
        // fourth round, on sample 1625 % 500 = 125, so the peak of 20 V there also shows that the
        // wave repeats.
        EXPECT_NEAR(Module().Channels().OutputAt(15, t0 + ms * 1e-3 + 1e-6), expected, 2e-3) << ms;
    }
}

}  // namespace
}  // namespace vexlo::test
