// The one rule between a level in volts or amperes and a 16-bit DAC code, through a channel's gain and offset
// (physical output = nominal value x gain + offset).
#pragma once

#include <vexlo/vexlo.h>

namespace vexlo {

inline constexpr double CODES_PER_VOLT = 1985.939393939394;      // 65536 / 33
inline constexpr double CODES_PER_AMPERE = 2949120.0;            // 65536 x 45
inline constexpr double CODE_ZERO_OFFSET = 2978.909090909091;    // 32768 / 11: the code of 0 V and 0 A
inline constexpr double CODE_VOLTS_PER_CODE = 0.0005035400390625;  // 33 / 65536
inline constexpr double CODE_AMPERES_PER_CODE = 3.390842013888889e-07;  // 1 / 2949120
inline constexpr double CODE_ZERO_VOLTS = 1.5;                   // CODE_ZERO_OFFSET in volts
inline constexpr double CODE_ZERO_AMPERES = 0.00101010101010101;  // CODE_ZERO_OFFSET in amperes (1/990)
inline constexpr double VOLTAGE_MAX = VEXLO_VOLTAGE_MAX;         // 30.00000001
inline constexpr double CURRENT_MAX = VEXLO_CURRENT_MAX;         // 0.020000001

enum class OutputRange { Voltage, Current };

// In binary64 and in exactly this order: r = 1/gain; a = -(offset/gain); t = value*r + a; t *= scale;
// t += CODE_ZERO_OFFSET; t += 0.5; the code is t truncated toward zero to 64 bits, its low 32 bits kept.
// For levels and coefficients in their accepted ranges the code lies well inside 0..65535. The caller must not
// pass a NaN or an infinite value (the truncation of those is undefined).
[[nodiscard]] ViUInt32 ValueToDacCode(double value, double gain, double offset, double scale);

// (code x per-code - zero) x gain + offset: the inverse of the conversion before its rounding.
[[nodiscard]] double DacCodeToValue(ViUInt32 code, double gain, double offset, OutputRange range);

}  // namespace vexlo
