// One period of a standard waveform (sine, square with duty cycle, triangle) as samples in volts or amperes, with
// the sample period that makes it repeat at the requested frequency.
#pragma once

#include <vexlo/vexlo.h>

#include <memory>

namespace vexlo {

inline constexpr double POINTS_PER_PERIOD = 1500.0;  // the number of samples per period aimed at
inline constexpr double SHORTEST_SAMPLE_PERIOD = 2e-06;   // seconds
inline constexpr double LONGEST_SAMPLE_PERIOD = 0.000512;  // seconds
inline constexpr double PI = 3.141592653589793;

// Accepted arguments, bounds included.
inline constexpr double FREQUENCY_MIN = 0.99999999;  // Hz
inline constexpr double FREQUENCY_MAX = 50000.00001;
inline constexpr double PHASE_MIN = -360.00000001;  // degrees
inline constexpr double PHASE_MAX = 360.00000001;
inline constexpr double DUTY_CYCLE_MIN = 19.99999999;  // percent of the period at the high level, square only
inline constexpr double DUTY_CYCLE_MAX = 80.00000001;

struct SynthesizedWaveform {
    std::unique_ptr<double[]> samples;  // count values, owned by the caller of the synthesis
    ViUInt32 count = 0;                 // N
    double samplePeriod = 0.0;          // P in seconds: an even whole number of microseconds, 2 to 512
};

// The caller has checked the arguments: h is half the amplitude, the wave lies inside the channel's range, phase
// and duty cycle are within their bounds. VI_ERROR_INV_PARAMETER for a shape other than VEXLO_SHAPE_SINE,
// VEXLO_SHAPE_SQUARE and VEXLO_SHAPE_TRIANGLE, a frequency outside its bounds, or when the buffer cannot be had;
// nothing is kept then.
[[nodiscard]] ViStatus SynthesizeWaveform(ViUInt16 shape, double frequency, double h, double offset, double phase,
                                          double dutyCycle, SynthesizedWaveform* out);

}  // namespace vexlo
