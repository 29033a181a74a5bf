#include "waveform/synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace vexlo {

namespace {

// The square and the triangle start their pattern at index s = trunc(phase / 360 x N), a delay. A phase below
// -360 / N degrees or of a full turn puts s outside 0..N - 1; it is reduced modulo N, so that phase - 360 and
// phase give the same pattern (as they do for the sine) and every one of the N samples is written exactly once.
ViUInt32 StartIndex(double phase, ViUInt32 n) {
    const auto s = static_cast<std::int64_t>(phase / 360.0 * n);
    const std::int64_t m = static_cast<std::int64_t>(n);
    return static_cast<ViUInt32>(((s % m) + m) % m);
}

// Writes the pattern's values one after the other from index start upwards, index N followed by index 0.
class RingWriter {
public:
    RingWriter(double* samples, ViUInt32 n, ViUInt32 start) : samples_(samples), n_(n), index_(start) {}
    void Put(double value) {
        samples_[index_] = value;
        index_ = index_ + 1 == n_ ? 0 : index_ + 1;
    }

private:
    double* samples_;
    ViUInt32 n_;
    ViUInt32 index_;
};

void FillSine(double* samples, ViUInt32 n, double h, double offset, double phase) {
    const double phi = phase * PI / 180.0;  // the phase advances the wave: sample 0 is its value at phi
    for (ViUInt32 i = 0; i < n; ++i) samples[i] = offset + h * std::sin((2.0 * i * PI) / n + phi);
}

void FillSquare(double* samples, ViUInt32 n, double h, double offset, double phase, double dutyCycle) {
    RingWriter out(samples, n, StartIndex(phase, n));
    const auto high = static_cast<ViUInt32>(n * dutyCycle / 100.0);
    for (ViUInt32 k = 0; k < high; ++k) out.Put(offset + h);
    for (ViUInt32 k = high; k < n; ++k) out.Put(offset - h);
}

// From one step above the valley up the rising edge to the peak, down the falling edge and last the valley; for
// odd N the falling edge has one step more. Each step is computed from the valley (rising) or the peak (falling);
// where h is below the resolution of the offset, the rounding of a step can land one ulp beyond the other end,
// and so beyond the range that accepted the wave: an edge never passes the peak or the valley.
void FillTriangle(double* samples, ViUInt32 n, double h, double offset, double phase) {
    RingWriter out(samples, n, StartIndex(phase, n));
    const double valley = offset - h;
    const double peak = offset + h;
    const ViUInt32 rising = (n - 2) / 2;
    const ViUInt32 falling = n - rising - 2;
    for (ViUInt32 k = 1; k <= rising; ++k) out.Put(std::min(valley + (k * h * 2.0) / (rising + 1), peak));
    out.Put(peak);
    for (ViUInt32 k = 1; k <= falling; ++k) out.Put(std::max(peak - (k * h * 2.0) / (falling + 1), valley));
    out.Put(valley);
}

}  // namespace

ViStatus SynthesizeWaveform(ViUInt16 shape, double frequency, double h, double offset, double phase,
                            double dutyCycle, SynthesizedWaveform* out) {
    if (out == nullptr) return VI_ERROR_INV_PARAMETER;
    if (shape != VEXLO_SHAPE_SINE && shape != VEXLO_SHAPE_SQUARE && shape != VEXLO_SHAPE_TRIANGLE) {
        return VI_ERROR_INV_PARAMETER;
    }
    if (!(frequency >= FREQUENCY_MIN && frequency <= FREQUENCY_MAX)) return VI_ERROR_INV_PARAMETER;

    // Half the sample period that would give POINTS_PER_PERIOD samples, in whole microseconds rounded down; so the
    // period is an even number of microseconds, clamped to what the module can play.
    const auto halfPeriodUs = static_cast<ViUInt32>((1.0 / (POINTS_PER_PERIOD * frequency)) * 1000000.0 * 0.5);
    const double p0 = 2.0 * halfPeriodUs / 1000000.0;
    double period = p0;
    if (p0 <= SHORTEST_SAMPLE_PERIOD) {
        period = SHORTEST_SAMPLE_PERIOD;
    } else if (p0 >= LONGEST_SAMPLE_PERIOD) {
        period = LONGEST_SAMPLE_PERIOD;
    }
    const auto n = static_cast<ViUInt32>((1.0 / period) / frequency);  // whole samples in one period of the wave

    std::unique_ptr<double[]> samples(new (std::nothrow) double[n]);
    if (!samples) return VI_ERROR_INV_PARAMETER;
    switch (shape) {
        case VEXLO_SHAPE_SINE: FillSine(samples.get(), n, h, offset, phase); break;
        case VEXLO_SHAPE_SQUARE: FillSquare(samples.get(), n, h, offset, phase, dutyCycle); break;
        default: FillTriangle(samples.get(), n, h, offset, phase); break;
    }
    out->samples = std::move(samples);
    out->count = n;
    out->samplePeriod = period;
    return VI_SUCCESS;
}

}  // namespace vexlo
