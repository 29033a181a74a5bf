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

// ValueToDacCode for many values of one range and calibration pair. Its first two steps depend on the gain and
// the offset only, so they are made once; every value then goes through the same four rounded operations in the
// same order, several values at a time in vector lanes, which round each operation exactly as the scalar unit does:
// every code is the one ValueToDacCode gives.
struct DacCodeRule {
    double max;    // the largest accepted value (the smallest is 0)
    double r;      // 1 / gain
    double a;      // -(offset / gain)
    double scale;  // CODES_PER_VOLT or CODES_PER_AMPERE
};
[[nodiscard]] DacCodeRule MakeDacCodeRule(double max, double gain, double offset, double scale);

// Converts values[0..count) into codes[0..count) up to the first value that is not accepted (below 0, above
// rule.max, or a NaN) and returns how many came before it: count when all are accepted. Codes at and after a
// refused value are left undefined. Allocates nothing.
[[nodiscard]] ViUInt32 ValuesToDacCodes(const double* values, ViUInt32 count, const DacCodeRule& rule, ViUInt32* codes);

// The same on lanes of a chosen width (where the processor lacks them, the widest it has): the widest is what
// ValuesToDacCodes uses, and every width gives the same codes, which the tests compare.
enum class DacCodeLanes { One, Two, Four };
[[nodiscard]] ViUInt32 ValuesToDacCodesIn(DacCodeLanes lanes, const double* values, ViUInt32 count,
                                          const DacCodeRule& rule, ViUInt32* codes);

// (code x per-code - zero) x gain + offset: the inverse of the conversion before its rounding.
[[nodiscard]] double DacCodeToValue(ViUInt32 code, double gain, double offset, OutputRange range);

}  // namespace vexlo
