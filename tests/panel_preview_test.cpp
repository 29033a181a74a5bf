// The panel's preview of a module's output, computed from its registers and waveform memory, against what the
// simulated module itself drives for the same settings after the same trigger: the preview is what a real
// module's page plots, so it must agree with the module's own model of its output.
#include "output_preview.h"

#include "access/register_map.h"
#include "core/module_session.h"
#include "support/sim_fixture.h"
#include "vexlo_sim/fault_injector.h"
#include "vexlo_sim/module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vexlo::test {
namespace {

using cli::OutputPreview;
using cli::PreviewShows;
using cli::PreviewTrace;

constexpr double VOLT_TOLERANCE = 1e-5;     // the page's values are single precision: 30 V to a few uV
constexpr double AMPERE_TOLERANCE = 1e-8;

class PreviewTest : public OpenedModuleTest {
protected:
    // Starts the channel and fires the software trigger; returns the trigger's time on the module's clock.
    double StartAndTrigger(ViUInt16 c) {
        EXPECT_EQ(Vexlo_ConfigTrigSource(session_, c, VEXLO_TRIG_SOFTWARE, 0), VI_SUCCESS);
        EXPECT_EQ(Vexlo_InitiateTrigger(session_, c), VI_SUCCESS);
        EXPECT_EQ(Vexlo_ForceTrigger(session_, VEXLO_FORCE_SOFTWARE), VI_SUCCESS);
        const std::optional<double> t = Module().Channels().Playback(c).LastTrigger();
        EXPECT_TRUE(t.has_value());
        return t.value_or(0.0);
    }
    [[nodiscard]] double SamplePeriod(ViUInt16 c) {
        ViUInt16 mode = 0;
        ViUInt32 count = 0;
        double us = 0;
        EXPECT_EQ(Vexlo_QueryWaveformPlayback(session_, c, &mode, &count, &us), VI_SUCCESS);
        return us * 1e-6;
    }
    [[nodiscard]] double Value(std::size_t k) const { return static_cast<double>(values_[k]); }
    PreviewTrace Preview(ViUInt16 c, double step, std::size_t points) {
        values_.assign(points, -1.0f);
        return preview_.Trace(session_, c, step, values_.data(), points);
    }
    // The simulated output at each instant t(k) after the trigger at t0, beside the preview's value.
    template <typename Instant>
    void ExpectSameAsSimulated(ViUInt16 c, double t0, Instant instant, double tolerance, const char* what) {
        std::size_t differ = 0;
        for (std::size_t k = 0; k < values_.size(); ++k) {
            const double simulated = Module().Channels().OutputAt(c, t0 + instant(k));
            if (!(std::fabs(Value(k) - simulated) <= tolerance) && differ++ < 3) {
                ADD_FAILURE() << what << ": point " << k << " previews " << Value(k) << ", the module drives "
                              << simulated;
            }
        }
        EXPECT_EQ(differ, 0u) << what;
    }
    [[nodiscard]] std::size_t MemoryReads() {
        std::size_t n = 0;
        for (const sim::Access& a : Trace().Bar0Writes()) n += a.offset == reg::MEM_READ_ADDR.offset ? 1 : 0;
        return n;
    }

    OutputPreview preview_;
    std::vector<float> values_;
};

// Standard waveforms as the driver synthesises them (its phase and duty cycle rules included), in both ranges,
// at a frequency whose period is clamped to the shortest sample period and at one that is not.
struct ShapeCase {
    const char* name;
    ViUInt16 mode;
    ViUInt16 shape;
    double frequency, amplitude, offset, phase, duty;
};
const ShapeCase kShapes[] = {
    {"sine", VEXLO_MODE_VOLTAGE, VEXLO_SHAPE_SINE, 1000.0, 10.0, 15.0, 0.0, 50.0},
    {"sine with phase", VEXLO_MODE_VOLTAGE, VEXLO_SHAPE_SINE, 37.0, 4.0, 5.0, 120.0, 50.0},
    {"square, duty 30 %, phase 90", VEXLO_MODE_VOLTAGE, VEXLO_SHAPE_SQUARE, 1000.0, 20.0, 12.0, 90.0, 30.0},
    {"square, negative phase", VEXLO_MODE_VOLTAGE, VEXLO_SHAPE_SQUARE, 250.0, 6.0, 8.0, -45.0, 75.0},
    {"triangle", VEXLO_MODE_VOLTAGE, VEXLO_SHAPE_TRIANGLE, 2500.0, 8.0, 10.0, 0.0, 50.0},
    {"triangle with phase", VEXLO_MODE_VOLTAGE, VEXLO_SHAPE_TRIANGLE, 10.0, 2.0, 3.0, 270.0, 50.0},
    {"sine in amperes", VEXLO_MODE_CURRENT, VEXLO_SHAPE_SINE, 500.0, 0.01, 0.01, 30.0, 50.0},
};

class PreviewShapeTest : public PreviewTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(PreviewShapeTest, AgreesWithTheSimulatedOutput) {
    const ShapeCase& p = GetParam();
    constexpr ViUInt16 c = 4;
    ASSERT_EQ(Vexlo_ConfigOutputFunction(session_, c, VEXLO_FUNCTION_WAVEFORM, p.mode), VI_SUCCESS);
    ASSERT_EQ(Vexlo_ConfigWaveform(session_, c, p.shape, p.frequency, p.amplitude, p.offset, p.phase, p.duty),
              VI_SUCCESS);
    // The module cannot tell the length it holds: the preview has it from the store's arguments, as the module
    // latched it.
    const ViUInt32 samples = cli::StandardWaveformSamples(p.shape, p.frequency);
    preview_.Stored(c, samples);
    const double t0 = StartAndTrigger(c);
    EXPECT_EQ(Module().Channels().Playback(c).Segments().back().length, samples);
    const double period = SamplePeriod(c);
    const double tolerance = p.mode == VEXLO_MODE_CURRENT ? AMPERE_TOLERANCE : VOLT_TOLERANCE;

    // One point per sample, over two periods of the wave: every sample, read in the middle of its time.
    const PreviewTrace t = Preview(c, period, 2 * samples + 1);
    EXPECT_EQ(t.shows, PreviewShows::Output);
    EXPECT_EQ(t.current, p.mode == VEXLO_MODE_CURRENT);
    ExpectSameAsSimulated(c, t0, [&](std::size_t k) { return (static_cast<double>(k) + 0.5) * period; }, tolerance,
                          "sample by sample");

    // As the page asks for it: 2,000 points over 5 ms (or three periods of a slow wave). An instant within a
    // millionth of a period of a sample boundary is skipped: there the module's clock, counting seconds since it
    // started, rounds differently from a time counted from the trigger.
    const double span = std::max(5e-3, 3.0 / p.frequency);
    const double step = span / 1999.0;
    Preview(c, step, 2000);
    std::size_t checked = 0;
    for (std::size_t k = 0; k < values_.size(); ++k) {
        const double x = static_cast<double>(k) * step / period;
        if (x - std::floor(x) > 1.0 - 1e-6) continue;
        ++checked;
        const double simulated = Module().Channels().OutputAt(c, t0 + (std::floor(x) + 0.5) * period);
        ASSERT_NEAR(Value(k), simulated, tolerance) << "point " << k << " of the page's frame";
    }
    EXPECT_GT(checked, 1990u);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PreviewShapeTest, ::testing::ValuesIn(kShapes),
                         [](const auto& c) { return CaseName(c.param.name); });

TEST_F(PreviewTest, ACountedPlaybackHoldsItsLastSampleOnceItRanOut) {
    constexpr ViUInt16 c = 2;
    ASSERT_EQ(Vexlo_ConfigOutputFunction(session_, c, VEXLO_FUNCTION_WAVEFORM, VEXLO_MODE_VOLTAGE), VI_SUCCESS);
    const double ramp[] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};  // seven samples: the last word is not full
    ASSERT_EQ(Vexlo_WaveformSetData(session_, c, 7, ramp), VI_SUCCESS);
    preview_.Stored(c, 7);
    ASSERT_EQ(Vexlo_ConfigWaveformPlayback(session_, c, VEXLO_PLAYBACK_COUNTED, 3, 10.0), VI_SUCCESS);
    const double t0 = StartAndTrigger(c);
    const double period = 10e-6;
    Preview(c, period, 40);  // 21 samples played, then 19 instants of the held last one
    ExpectSameAsSimulated(c, t0, [&](std::size_t k) { return (static_cast<double>(k) + 0.5) * period; },
                          VOLT_TOLERANCE, "counted");
    EXPECT_NEAR(Value(20), 7.0, 1e-3);
    EXPECT_NEAR(Value(21), 7.0, 1e-3);
    EXPECT_NEAR(Value(39), 7.0, 1e-3);
    EXPECT_NEAR(Value(14), 1.0, 1e-3);  // the third play's first sample

    // Continuous, the same samples go round for ever.
    ASSERT_EQ(Vexlo_AbortTrigger(session_, c), VI_SUCCESS);
    ASSERT_EQ(Vexlo_ConfigWaveformPlayback(session_, c, VEXLO_PLAYBACK_CONTINUOUS, 3, 10.0), VI_SUCCESS);
    const double t1 = StartAndTrigger(c);
    Preview(c, period, 40);
    ExpectSameAsSimulated(c, t1, [&](std::size_t k) { return (static_cast<double>(k) + 0.5) * period; },
                          VOLT_TOLERANCE, "continuous");
    EXPECT_NEAR(Value(21), 1.0, 1e-3);
}

TEST_F(PreviewTest, ADcLevelIsFlatAtItsCalibratedLevel) {
    constexpr ViUInt16 c = 3;
    ASSERT_EQ(Vexlo_ConfigureDcAmplitude(session_, c, 7.0), VI_SUCCESS);
    const double t0 = StartAndTrigger(c);
    const PreviewTrace t = Preview(c, 1e-5, 100);
    EXPECT_EQ(t.shows, PreviewShows::Output);
    ExpectSameAsSimulated(c, t0, [](std::size_t k) { return static_cast<double>(k) * 1e-5 + 1e-6; }, VOLT_TOLERANCE,
                          "DC");
    EXPECT_NEAR(Value(0), 7.0, 1e-3);
}

// The relay and the run bit: an open relay puts nothing on the connector; a channel that is not running ignores
// its trigger and holds an output its registers do not tell.
TEST_F(PreviewTest, AnOpenRelayShowsZeroAndAStoppedChannelNoValues) {
    constexpr ViUInt16 c = 5;
    ASSERT_EQ(Vexlo_ConfigureDcAmplitude(session_, c, 3.0), VI_SUCCESS);
    PreviewTrace t = Preview(c, 1e-5, 10);
    EXPECT_EQ(t.shows, PreviewShows::RelayOpen);
    EXPECT_TRUE(std::all_of(values_.begin(), values_.end(), [](float v) { return v == 0.0f; }));

    ASSERT_EQ(Vexlo_SingleChOutputConnect(session_, c, VEXLO_CONNECTED), VI_SUCCESS);
    t = Preview(c, 1e-5, 10);
    EXPECT_EQ(t.shows, PreviewShows::NotRunning);
    EXPECT_TRUE(std::all_of(values_.begin(), values_.end(), [](float v) { return std::isnan(v); }));

    StartAndTrigger(c);
    EXPECT_EQ(Preview(c, 1e-5, 10).shows, PreviewShows::Output);
    ASSERT_EQ(Vexlo_SingleChOutputConnect(session_, c, VEXLO_DISCONNECTED), VI_SUCCESS);  // stops it first
    EXPECT_EQ(Preview(c, 1e-5, 10).shows, PreviewShows::RelayOpen);
}

// The samples are read back once; a new waveform of the same length shows after Forget, a new store at once.
TEST_F(PreviewTest, MemoryIsReadOnceUntilForgotten) {
    constexpr ViUInt16 c = 6;
    ASSERT_EQ(Vexlo_ConfigOutputFunction(session_, c, VEXLO_FUNCTION_WAVEFORM, VEXLO_MODE_VOLTAGE), VI_SUCCESS);
    ASSERT_EQ(Vexlo_ConfigWaveform(session_, c, VEXLO_SHAPE_SINE, 1000.0, 10.0, 15.0, 0.0, 50.0), VI_SUCCESS);
    preview_.Stored(c, cli::StandardWaveformSamples(VEXLO_SHAPE_SINE, 1000.0));
    StartAndTrigger(c);
    const double period = SamplePeriod(c);
    Trace().Clear();
    Preview(c, period, 500);
    EXPECT_EQ(MemoryReads(), 125u);  // 500 samples, four to a word
    Trace().Clear();
    Preview(c, period, 500);
    EXPECT_EQ(MemoryReads(), 0u);

    ASSERT_EQ(Vexlo_AbortTrigger(session_, c), VI_SUCCESS);
    ASSERT_EQ(Vexlo_ConfigWaveform(session_, c, VEXLO_SHAPE_TRIANGLE, 1000.0, 10.0, 15.0, 0.0, 50.0), VI_SUCCESS);
    double t0 = StartAndTrigger(c);
    preview_.Forget();
    Preview(c, period, 500);
    ExpectSameAsSimulated(c, t0, [&](std::size_t k) { return (static_cast<double>(k) + 0.5) * period; },
                          VOLT_TOLERANCE, "after Forget");

    ASSERT_EQ(Vexlo_AbortTrigger(session_, c), VI_SUCCESS);
    ASSERT_EQ(Vexlo_ConfigWaveform(session_, c, VEXLO_SHAPE_SQUARE, 500.0, 10.0, 15.0, 0.0, 50.0), VI_SUCCESS);
    preview_.Stored(c, cli::StandardWaveformSamples(VEXLO_SHAPE_SQUARE, 500.0));
    t0 = StartAndTrigger(c);
    Preview(c, period, 1000);
    ExpectSameAsSimulated(c, t0, [&](std::size_t k) { return (static_cast<double>(k) + 0.5) * period; },
                          VOLT_TOLERANCE, "a new length");
}

// CH_WAVE_LENGTH cannot be read back: a waveform whose store the preview did not see, or that failed, is not
// previewed (the module may hold the old length or the new one).
TEST_F(PreviewTest, AWaveformOfUnknownLengthIsNotPreviewed) {
    constexpr ViUInt16 c = 8;
    ASSERT_EQ(Vexlo_ConfigOutputFunction(session_, c, VEXLO_FUNCTION_WAVEFORM, VEXLO_MODE_VOLTAGE), VI_SUCCESS);
    const double ramp[] = {1.0, 2.0, 3.0, 4.0};
    ASSERT_EQ(Vexlo_WaveformSetData(session_, c, 4, ramp), VI_SUCCESS);
    StartAndTrigger(c);
    Trace().Clear();
    EXPECT_EQ(Preview(c, 1e-5, 10).shows, PreviewShows::UnknownLength);
    EXPECT_TRUE(std::isnan(values_[0]));
    EXPECT_EQ(MemoryReads(), 0u);
    preview_.Stored(c, 4);
    EXPECT_EQ(Preview(c, 1e-5, 10).shows, PreviewShows::Output);
    preview_.Stored(c, 0);
    EXPECT_EQ(Preview(c, 1e-5, 10).shows, PreviewShows::UnknownLength);
    preview_.Stored(c, 4);
    preview_.LengthUnknown(0);
    EXPECT_EQ(Preview(c, 1e-5, 10).shows, PreviewShows::UnknownLength);
    EXPECT_EQ(cli::StandardWaveformSamples(VEXLO_SHAPE_SINE, 0.5), 0u);  // a frequency the driver refuses
}

TEST_F(PreviewTest, AFailedReadOrNoWaveformMemoryLeavesTheTraceWithoutValues) {
    constexpr ViUInt16 c = 7;
    ASSERT_EQ(Vexlo_ConfigOutputFunction(session_, c, VEXLO_FUNCTION_WAVEFORM, VEXLO_MODE_VOLTAGE), VI_SUCCESS);
    ASSERT_EQ(Vexlo_ConfigWaveform(session_, c, VEXLO_SHAPE_SINE, 1000.0, 10.0, 15.0, 0.0, 50.0), VI_SUCCESS);
    preview_.Stored(c, cli::StandardWaveformSamples(VEXLO_SHAPE_SINE, 1000.0));
    StartAndTrigger(c);
    Chassis().AddFault(sim::Fault::AtRegister(reg::MEM_READ_ADDR.offset, VI_ERROR_IO, 3));
    PreviewTrace t = Preview(c, 1e-5, 100);
    EXPECT_EQ(t.shows, PreviewShows::Unreadable);
    EXPECT_EQ(t.status, VI_ERROR_IO);
    EXPECT_TRUE(std::all_of(values_.begin(), values_.end(), [](float v) { return std::isnan(v); }));
    Chassis().ClearFaults();
    EXPECT_EQ(Preview(c, 1e-5, 100).shows, PreviewShows::Output);  // the words read before the fault are kept

    session_->waveformUnsupported = 1;
    t = Preview(c, 1e-5, 100);
    session_->waveformUnsupported = 0;
    EXPECT_EQ(t.shows, PreviewShows::NoWaveformMemory);
    EXPECT_TRUE(std::isnan(values_[0]));
}

}  // namespace
}  // namespace vexlo::test
