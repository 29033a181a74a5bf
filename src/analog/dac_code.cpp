#include "analog/dac_code.h"

#include <cstdint>

namespace vexlo {

ViUInt32 ValueToDacCode(double value, double gain, double offset, double scale) {
    const double r = 1.0 / gain;
    const double a = -(offset / gain);
    double t = value * r + a;
    t = t * scale;
    t = t + CODE_ZERO_OFFSET;
    t = t + 0.5;
    const auto code = static_cast<std::int64_t>(t);
    return static_cast<ViUInt32>(static_cast<std::uint64_t>(code) & 0xFFFF'FFFFu);
}

double DacCodeToValue(ViUInt32 code, double gain, double offset, OutputRange range) {
    const bool current = range == OutputRange::Current;
    const double perCode = current ? CODE_AMPERES_PER_CODE : CODE_VOLTS_PER_CODE;
    const double zero = current ? CODE_ZERO_AMPERES : CODE_ZERO_VOLTS;
    return (static_cast<double>(code) * perCode - zero) * gain + offset;
}

}  // namespace vexlo
