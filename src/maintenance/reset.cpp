// Vexlo_Reset: the default state, step by step through the library's own exports, each with its own entry
// checks, stopping at the first status other than VI_SUCCESS (the calibration warning included).
#include "maintenance/reset.h"

#include "access/bus.h"
#include "analog/calibration_block.h"
#include "analog/dac_code.h"
#include "core/channel_block.h"
#include "core/delay.h"
#include "core/entry_checks.h"
#include "timing/arm_channel.h"

namespace vexlo {

namespace {

constexpr double SETTLE_BEFORE_TRIGGER = 0.001;  // after starting a channel, before the software trigger
constexpr double SETTLE_AFTER_TRIGGER = 0.01;    // for the new level to reach the output
constexpr ViUInt16 ALL_LINES_LOW[VEXLO_DIO_LINES_PER_PORT] = {0, 0, 0, 0};
constexpr double DEFAULT_SAMPLE_PERIOD_US = 2.0;

[[nodiscard]] bool InRange(double v, double max) { return v >= 0.0 && v <= max; }

// The per-channel part: DC function at 0 V and 0 A, software trigger, default playback, then one run of the
// channel on its own, relay open, so the new levels take effect (the module latches a DC code on a trigger).
[[nodiscard]] ViStatus ResetChannel(ModuleSession* s, ViUInt16 ch) {
    // export on purpose
    if (ViStatus st = Vexlo_ConfigOutputFunction(s, ch, VEXLO_FUNCTION_DC, VEXLO_MODE_VOLTAGE); st != VI_SUCCESS) {
        return st;
    }
    // export on purpose
    if (ViStatus st = Vexlo_ConfigTrigSource(s, ch, VEXLO_TRIG_SOFTWARE, 0); st != VI_SUCCESS) return st;
    // Counted with one repetition first, which sets the repeat count register to 0; then continuous.
    // export on purpose
    if (ViStatus st = Vexlo_ConfigWaveformPlayback(s, ch, VEXLO_PLAYBACK_COUNTED, 1, DEFAULT_SAMPLE_PERIOD_US);
        st != VI_SUCCESS) {
        return st;
    }
    // export on purpose
    if (ViStatus st = Vexlo_ConfigWaveformPlayback(s, ch, VEXLO_PLAYBACK_CONTINUOUS, 1, DEFAULT_SAMPLE_PERIOD_US);
        st != VI_SUCCESS) {
        return st;
    }
    // export on purpose
    if (ViStatus st = Vexlo_ConfigOutputFunction(s, ch, VEXLO_FUNCTION_DC, VEXLO_MODE_CURRENT); st != VI_SUCCESS) {
        return st;
    }
    if (ViStatus st = Vexlo_ConfigureDcAmplitude(s, ch, 0.0); st != VI_SUCCESS) return st;  // export on purpose
    // export on purpose
    if (ViStatus st = Vexlo_ConfigOutputFunction(s, ch, VEXLO_FUNCTION_DC, VEXLO_MODE_VOLTAGE); st != VI_SUCCESS) {
        return st;
    }
    if (ViStatus st = Vexlo_ConfigureDcAmplitude(s, ch, 0.0); st != VI_SUCCESS) return st;  // export on purpose
    if (ViStatus st = ArmChannel(s, ch); st != VI_SUCCESS) return st;
    vx_Delay(SETTLE_BEFORE_TRIGGER);
    if (ViStatus st = Vexlo_ForceTrigger(s, VEXLO_FORCE_SOFTWARE); st != VI_SUCCESS) return st;  // export on purpose
    vx_Delay(SETTLE_AFTER_TRIGGER);
    if (ViStatus st = Vexlo_AbortTrigger(s, ch); st != VI_SUCCESS) return st;  // export on purpose
    return Vexlo_SingleChOutputConnect(s, ch, VEXLO_DISCONNECTED);  // export on purpose
}

}  // namespace

ViStatus SetAuxLevel(ModuleSession* session, ViUInt16 channel, double volts, double amps) {
    if (session == nullptr) return VI_ERROR_INV_PARAMETER;
    ViBusAddress block = 0;
    if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;
    if (!InRange(volts, VOLTAGE_MAX)) return VI_ERROR_INV_PARAMETER;
    if (!InRange(amps, CURRENT_MAX)) return VI_ERROR_INV_PARAMETER;
    const CalibrationRecord& cal = session->calRecords[channel - 1u];
    const ViUInt32 currentCode = ValueToDacCode(amps, cal.currentGain, cal.currentOffset, CODES_PER_AMPERE);
    const ViUInt32 voltageCode = ValueToDacCode(volts, cal.voltageGain, cal.voltageOffset, CODES_PER_VOLT);
    return Out32(session->vi, reg::CH_AUX_LEVEL.In(block),
                 reg::PackHalves(reg::ch_aux_level::VOLTAGE_CODE, reg::ch_aux_level::CURRENT_CODE, voltageCode,
                                 currentCode));
}

}  // namespace vexlo

using namespace vexlo;

extern "C" VEXLO_API ViStatus VEXLO_CALL Vexlo_Reset(ModuleSession* session) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (ViStatus st = LoadCalibration(*session); st != VI_SUCCESS) return st;
    for (ViUInt16 ch = 1; ch <= VEXLO_CHANNEL_COUNT; ++ch) {
        if (ViStatus st = SetAuxLevel(session, ch, 0.0, 0.0); st != VI_SUCCESS) return st;
    }
    for (ViUInt16 port = 1; port <= VEXLO_DIO_PORT_COUNT; ++port) {
        // export on purpose
        if (ViStatus st = Vexlo_ConfigDigitalIODirection(session, port, VEXLO_DIO_INPUT); st != VI_SUCCESS) return st;
        // export on purpose
        if (ViStatus st = Vexlo_ConfigDigitalIOLines(session, port, ALL_LINES_LOW); st != VI_SUCCESS) return st;
    }
    for (ViUInt16 line = 0; line < VEXLO_PXI_LINE_COUNT; ++line) {
        // export on purpose
        if (ViStatus st = Vexlo_ConfigPxiTriggers(session, line, VEXLO_PXI_INPUT); st != VI_SUCCESS) return st;
    }
    for (ViUInt16 ch = 1; ch <= VEXLO_CHANNEL_COUNT; ++ch) {
        if (ViStatus st = Vexlo_AbortTrigger(session, ch); st != VI_SUCCESS) return st;  // export on purpose
        // export on purpose
        if (ViStatus st = Vexlo_SingleChOutputConnect(session, ch, VEXLO_DISCONNECTED); st != VI_SUCCESS) return st;
    }
    if (ViStatus st = Vexlo_ConfigClkSource(session, 0); st != VI_SUCCESS) return st;  // export on purpose
    for (ViUInt16 k = 1; k <= VEXLO_SAMPLE_CLOCK_COUNT; ++k) {
        // export on purpose
        if (ViStatus st = Vexlo_ConfigSampleClockSource(session, k, VEXLO_SAMPLE_CLK_DEFAULT); st != VI_SUCCESS) {
            return st;
        }
    }
    // export on purpose
    if (ViStatus st = Vexlo_ConfigFrontClkIO(session, VEXLO_FRONT_CLK_STATE0); st != VI_SUCCESS) return st;
    for (ViUInt16 ch = 1; ch <= VEXLO_CHANNEL_COUNT; ++ch) {
        if (ViStatus st = ResetChannel(session, ch); st != VI_SUCCESS) return st;
    }
    ViUInt32 status = 0;
    // export on purpose
    return Vexlo_QueryModuleStatus(session, &status);  // read once, last; the word itself is not needed
}
