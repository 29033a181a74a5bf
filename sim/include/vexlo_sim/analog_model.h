// The analog side of a simulated channel: its DAC turns a 16-bit code into a nominal level, and small
// per-channel hardware errors of gain and offset make the real output. The factory calibration records in
// flash are the coefficients that describe these errors (physical = nominal x gain + offset), so a calibrated
// level comes out where it was asked for.
#pragma once

#include "access/visa.h"

#include <array>
#include <functional>

namespace vexlo::sim {

struct ChannelHardware {
    double voltageGain = 1.0;     // real / nominal, voltage range
    double voltageOffset = 0.0;   // volts
    double currentGain = 1.0;
    double currentOffset = 0.0;   // amperes
    double extraError = 0.0;      // a fault: added to every output of the channel (volts or amperes)
    std::function<double(double)> outputError;  // a fault: added to the output, as a function of the level
};

enum class Range { Voltage, Current };

// The nominal level of a DAC code: code x 33/65536 - 1.5 V, or code / 2949120 - 1/990 A.
[[nodiscard]] double NominalLevel(ViUInt32 code, Range range);

// The level the channel really drives for a code.
[[nodiscard]] double OutputLevel(const ChannelHardware& hw, ViUInt32 code, Range range);

// The default hardware errors of the channels of a simulated module: small, distinct per channel, within what
// the calibration ranges allow (gain 0.98-1.02, offsets up to 0.6 V and 0.4 mA).
[[nodiscard]] std::array<ChannelHardware, 16> DefaultChannelHardware(unsigned moduleSeed);

}  // namespace vexlo::sim
