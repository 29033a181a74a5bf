// DC levels: CH_DC_LEVEL holds a code for each range (voltage in bits 0-15, current in bits 16-31); the level is
// set and read in the unit of the range CURRENT_OUTPUT selects now, through that range's calibration pair. The
// other half keeps its code.
#include "access/bus.h"
#include "analog/dac_code.h"
#include "core/channel_block.h"
#include "core/entry_checks.h"

using namespace vexlo;
using namespace vexlo::reg;

namespace {

// 0 to max, both included. Written so that a NaN fails it: a NaN has no DAC code.
[[nodiscard]] constexpr bool LevelAccepted(double level, double max) { return level >= 0.0 && level <= max; }

}  // namespace

extern "C" {

VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigureDcAmplitude(ModuleSession* session, ViUInt16 channel, ViReal64 level) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    ViBusAddress block = 0;
    if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;

    ViUInt32 dcLevel = 0;
    ViUInt32 control = 0;
    if (ViStatus st = In32(session->vi, CH_DC_LEVEL.In(block), &dcLevel); st != VI_SUCCESS) return st;
    if (ViStatus st = In32(session->vi, CH_CONTROL.In(block), &control); st != VI_SUCCESS) return st;

    const CalibrationRecord& cal = session->calRecords[channel - 1u];
    if (ch_control::CURRENT_OUTPUT.IsSet(control)) {
        if (!LevelAccepted(level, CURRENT_MAX)) return VI_ERROR_INV_PARAMETER;
        const ViUInt32 code = ValueToDacCode(level, cal.currentGain, cal.currentOffset, CODES_PER_AMPERE);
        dcLevel = ch_dc_level::CURRENT_CODE.Put(dcLevel, code);
    } else {
        if (!LevelAccepted(level, VOLTAGE_MAX)) return VI_ERROR_INV_PARAMETER;
        const ViUInt32 code = ValueToDacCode(level, cal.voltageGain, cal.voltageOffset, CODES_PER_VOLT);
        dcLevel = ch_dc_level::VOLTAGE_CODE.Put(dcLevel, code);
    }
    return Out32(session->vi, CH_DC_LEVEL.In(block), dcLevel);
}

// The level the present code stands for; the rounding of the forward conversion is not undone, so a level set
// to 0 V reads back a little above it.
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryDcAmplitude(ModuleSession* session, ViUInt16 channel, ViReal64* level) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (level == nullptr) return VI_ERROR_INV_PARAMETER;
    ViBusAddress block = 0;
    if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;

    ViUInt32 control = 0;
    ViUInt32 dcLevel = 0;
    if (ViStatus st = In32(session->vi, CH_CONTROL.In(block), &control); st != VI_SUCCESS) return st;
    if (ViStatus st = In32(session->vi, CH_DC_LEVEL.In(block), &dcLevel); st != VI_SUCCESS) return st;

    const CalibrationRecord& cal = session->calRecords[channel - 1u];
    *level = ch_control::CURRENT_OUTPUT.IsSet(control)
                 ? DacCodeToValue(ch_dc_level::CURRENT_CODE.Get(dcLevel), cal.currentGain, cal.currentOffset,
                                  OutputRange::Current)
                 : DacCodeToValue(ch_dc_level::VOLTAGE_CODE.Get(dcLevel), cal.voltageGain, cal.voltageOffset,
                                  OutputRange::Voltage);
    return VI_SUCCESS;
}

}  // extern "C"
