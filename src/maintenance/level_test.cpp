// The level tests of the extended self-test: each channel connected to the self-test converter in turn and
// measured at known DC levels, first as a voltage, then as a current.
#include "maintenance/level_test.h"

#include "access/bus.h"
#include "core/channel_block.h"
#include "core/delay.h"
#include "core/entry_checks.h"
#include "maintenance/selftest_adc.h"

#include <array>
#include <cmath>

namespace vexlo {

namespace {

using namespace reg::selftest_adc;

constexpr std::array<double, 3> VOLTAGE_TEST_LEVELS{3.0, 15.0, 0.0};    // volts; the last is driven, not measured
constexpr std::array<double, 3> CURRENT_TEST_LEVELS{0.002, 0.01, 0.0};  // amperes
constexpr double VOLTAGE_DIVIDER_FACTOR = 12.547344110854505;  // output volts per converter volt: 1 + 1000/86.6
constexpr double CURRENT_SENSE_FACTOR = 0.011547344110854504;  // output amperes per converter volt: 1/86.6
constexpr double TEST_TOLERANCE = 0.03;                        // of the level
constexpr std::size_t MEASURED_LEVELS = 2;
constexpr double PAUSE = 0.001;
constexpr ViUInt16 PORT1_LINES_TEST[VEXLO_DIO_LINES_PER_PORT] = {1, 0, 0, 0};

[[nodiscard]] ViStatus SetAdcInput(ViSession vi, bool enabled) {
    ViUInt32 value = 0;
    if (ViStatus st = In32(vi, reg::SELFTEST_ADC, &value); st != VI_SUCCESS) return st;
    return Out32(vi, reg::SELFTEST_ADC, enabled ? ADC_INPUT_ENABLE.Set(value) : ADC_INPUT_ENABLE.Clear(value));
}

// Current mode with the DC function on a stopped channel, as one read-modify-write of CH_CONTROL.
[[nodiscard]] ViStatus SelectCurrentDc(ModuleSession* s, ViUInt16 channel) {
    if (ViStatus st = CheckSession(s); st != VI_SUCCESS) return st;
    ViBusAddress block = 0;
    if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;
    const Reg32 control = reg::CH_CONTROL.In(block);
    ViUInt32 value = 0;
    if (ViStatus st = In32(s->vi, control, &value); st != VI_SUCCESS) return st;
    if (reg::ch_control::RUN.IsSet(value)) return VI_ERROR_RSRC_BUSY;
    value = reg::ch_control::CURRENT_OUTPUT.Set(reg::ch_control::WAVEFORM_OUTPUT.Clear(value));
    return Out32(s->vi, control, value);
}

// Drives the levels on a connected channel and measures the first two. *passed is false at the first level out
// of tolerance, which ends the phase.
template <std::size_t N>
[[nodiscard]] ViStatus MeasureChannel(ModuleSession* s, ViUInt16 channel, const std::array<double, N>& levels,
                                      double factor, bool* passed) {
    *passed = true;
    // export on purpose
    if (ViStatus st = Vexlo_SingleChOutputConnect(s, channel, VEXLO_CONNECTED); st != VI_SUCCESS) return st;
    if (ViStatus st = SetAdcInput(s->vi, true); st != VI_SUCCESS) return st;
    for (std::size_t i = 0; i < N; ++i) {
        const double level = levels[i];
        // export on purpose
        if (ViStatus st = Vexlo_ConfigureDcAmplitude(s, channel, level); st != VI_SUCCESS) return st;
        if (ViStatus st = Vexlo_InitiateTrigger(s, channel); st != VI_SUCCESS) return st;  // export on purpose
        // export on purpose
        if (ViStatus st = Vexlo_ForceTrigger(s, VEXLO_FORCE_SOFTWARE); st != VI_SUCCESS) return st;
        vx_Delay(PAUSE);
        if (i >= MEASURED_LEVELS) continue;
        double reading = 0.0;
        // The first conversion after a level change settles the converter's input; the second one counts.
        if (ViStatus st = ReadSelfTestAdc(s->vi, &reading); st != VI_SUCCESS) return st;
        vx_Delay(PAUSE);
        if (ViStatus st = ReadSelfTestAdc(s->vi, &reading); st != VI_SUCCESS) return st;
        const double deviation = reading * factor - level;
        if (std::fabs(deviation) > level * TEST_TOLERANCE) {
            *passed = false;
            return VI_SUCCESS;
        }
    }
    if (ViStatus st = SetAdcInput(s->vi, false); st != VI_SUCCESS) return st;
    return Vexlo_SingleChOutputConnect(s, channel, VEXLO_DISCONNECTED);  // export on purpose
}

// The voltage phase, a reset, the current phase. *passed is false when a level was out of tolerance.
[[nodiscard]] ViStatus MeasureAllChannels(ModuleSession* s, bool* passed) {
    for (ViUInt16 ch = 1; ch <= VEXLO_CHANNEL_COUNT; ++ch) {
        if (ViStatus st = MeasureChannel(s, ch, VOLTAGE_TEST_LEVELS, VOLTAGE_DIVIDER_FACTOR, passed);
            st != VI_SUCCESS || !*passed) {
            return st;
        }
    }
    if (ViStatus st = Vexlo_Reset(s); st != VI_SUCCESS) return st;  // export on purpose
    for (ViUInt16 ch = 1; ch <= VEXLO_CHANNEL_COUNT; ++ch) {
        if (ViStatus st = SelectCurrentDc(s, ch); st != VI_SUCCESS) return st;
        if (ViStatus st = MeasureChannel(s, ch, CURRENT_TEST_LEVELS, CURRENT_SENSE_FACTOR, passed);
            st != VI_SUCCESS || !*passed) {
            return st;
        }
    }
    return VI_SUCCESS;
}

}  // namespace

ViStatus RunLevelTests(ModuleSession* session, ViInt16* result) {
    // export on purpose
    if (ViStatus st = Vexlo_ConfigDigitalIODirection(session, 1, VEXLO_DIO_OUTPUT); st != VI_SUCCESS) return st;
    // export on purpose
    if (ViStatus st = Vexlo_ConfigDigitalIOLines(session, 1, PORT1_LINES_TEST); st != VI_SUCCESS) return st;

    bool passed = true;
    if (ViStatus st = MeasureAllChannels(session, &passed); st != VI_SUCCESS) return st;
    if (passed) *result = VEXLO_SELFTEST_PASSED;

    // Clean-up after a pass or a level out of tolerance: converter input off, module reset. Its statuses do not
    // change the verdict, which is in result.
    ViUInt32 adc = 0;
    if (In32(session->vi, reg::SELFTEST_ADC, &adc) == VI_SUCCESS) {
        static_cast<void>(Out32(session->vi, reg::SELFTEST_ADC, ADC_INPUT_ENABLE.Clear(adc)));
    }
    static_cast<void>(Vexlo_Reset(session));  // export on purpose
    return VI_SUCCESS;
}

}  // namespace vexlo
