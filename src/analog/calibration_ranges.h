// The valid ranges of the calibration coefficients and their neutral defaults. A coefficient outside its range
// is replaced by its default; with every coefficient in range, every DAC code of an accepted level fits 16 bits.
#pragma once

#include "analog/dac_code.h"
#include "core/calibration_record.h"

namespace vexlo {

inline constexpr double GAIN_MIN = 0.98;  // both bounds valid
inline constexpr double GAIN_MAX = 1.02;
inline constexpr double VOLTAGE_OFFSET_LIMIT = 0.6;     // volts, magnitude
inline constexpr double CURRENT_OFFSET_LIMIT = 0.0004;  // amperes, magnitude
inline constexpr double DEFAULT_GAIN = 1.0;
inline constexpr double DEFAULT_OFFSET = 0.0;

// A gain outside GAIN_MIN..GAIN_MAX becomes DEFAULT_GAIN; the result is true when it was in range. A NaN is
// out of range: it would turn every conversion through it into an undefined code.
[[nodiscard]] bool CheckGainRange(double& gain);

// An offset whose magnitude exceeds the range's limit becomes DEFAULT_OFFSET; true when it was in range. A NaN
// is out of range.
[[nodiscard]] bool CheckOffsetRange(double& offset, OutputRange range);

// All four checks, in the order voltage gain, current gain, voltage offset, current offset, each whatever the
// others found; true only when none replaced a value. crc and restoreCount are not touched, so a record this
// changed no longer matches its stored CRC.
[[nodiscard]] bool CheckCalibrationRanges(CalibrationRecord& record);

// The four coefficients to their defaults (nominal scaling); crc and restoreCount stay as they are.
void SetDefaultCoefficients(CalibrationRecord& record);

}  // namespace vexlo
