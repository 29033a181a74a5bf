/*
 * Turns a DAC code into the volts or amperes a channel drives: first the ideal line for the range,
 * then the channel's own gain, offset and injected errors. The default gains and offsets are
 * computed from a seed, so they repeat from run to run.
 */
#include "vexlo_sim/analog_model.h"

namespace vexlo::sim {

double NominalLevel(ViUInt32 code, Range range) {
    // Only the low 16 bits count: code 0 gives -1.5 V or about -1.01 mA, code 65535 about 31.5 V
    // or 21.2 mA.
    const double c = static_cast<double>(code & 0xFFFFu);
    return range == Range::Voltage ? c * (33.0 / 65536.0) - 1.5 : c / 2949120.0 - 1.0 / 990.0;
}

double OutputLevel(const ChannelHardware& hw, ViUInt32 code, Range range) {
    const double nominal = NominalLevel(code, range);
    const double level = range == Range::Voltage ? nominal * hw.voltageGain + hw.voltageOffset
                                                 : nominal * hw.currentGain + hw.currentOffset;
    // The outputError callback is given the level before extraError is added.
    return level + hw.extraError + (hw.outputError ? hw.outputError(level) : 0.0);
}

std::array<ChannelHardware, 16> DefaultChannelHardware(unsigned moduleSeed) {
    std::array<ChannelHardware, 16> hw{};
    for (unsigned i = 0; i < hw.size(); ++i) {
        // A fixed, reproducible spread: gains within +-0.6 %, offsets within +-60 mV and +-60 uA.
        const int k = static_cast<int>((i * 7 + moduleSeed * 5) % 13) - 6;
        const int m = static_cast<int>((i * 5 + moduleSeed * 3) % 11) - 5;
        hw[i].voltageGain = 1.0 + 0.001 * k;
        hw[i].voltageOffset = 0.01 * m;
        hw[i].currentGain = 1.0 - 0.0008 * m;
        hw[i].currentOffset = 0.00001 * k;
    }
    return hw;
}

}  // namespace vexlo::sim
