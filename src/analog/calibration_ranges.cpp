/*
 * Decides whether coefficients are usable and replaces bad ones in place, so a false result means
 * the caller's values have already changed.
 */
#include "analog/calibration_ranges.h"

#include <cmath>

namespace vexlo {

bool CheckGainRange(double& gain) {
    // A NaN fails both comparisons and so falls through to the default.
    if (gain >= GAIN_MIN && gain <= GAIN_MAX) return true;
    gain = DEFAULT_GAIN;
    return false;
}

bool CheckOffsetRange(double& offset, OutputRange range) {
    const double limit = range == OutputRange::Current ? CURRENT_OFFSET_LIMIT : VOLTAGE_OFFSET_LIMIT;
    // An offset of 0.0005 passes as volts but exceeds the 0.0004 ampere limit and becomes 0.
    if (std::fabs(offset) <= limit) return true;
    offset = DEFAULT_OFFSET;
    return false;
}

bool CheckCalibrationRanges(CalibrationRecord& record) {
    // Every check runs: no short-circuit between them.
    const bool voltageGain = CheckGainRange(record.voltageGain);
    const bool currentGain = CheckGainRange(record.currentGain);
    const bool voltageOffset = CheckOffsetRange(record.voltageOffset, OutputRange::Voltage);
    const bool currentOffset = CheckOffsetRange(record.currentOffset, OutputRange::Current);
    return voltageGain && currentGain && voltageOffset && currentOffset;
}

// The load skips the range check on a copy with a bad CRC, so all four values are overwritten
// here.
void SetDefaultCoefficients(CalibrationRecord& record) {
    record.voltageGain = DEFAULT_GAIN;
    record.voltageOffset = DEFAULT_OFFSET;
    record.currentGain = DEFAULT_GAIN;
    record.currentOffset = DEFAULT_OFFSET;
}

}  // namespace vexlo
