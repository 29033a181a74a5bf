// A standard waveform in one call: synthesised, stored as the channel's waveform and timed by its sample period.
#include "access/bus.h"
#include "analog/dac_code.h"
#include "core/boundary.h"
#include "core/channel_block.h"
#include "core/entry_checks.h"
#include "waveform/sample_period.h"
#include "waveform/synthesis.h"

using namespace vexlo;

namespace {

// Every test is written so that it fails for a NaN: a NaN argument is refused where its own check stands.
[[nodiscard]] bool ArgumentsAccepted(ViUInt16 shape, double frequency, double h, double offset, double phase,
                                     double dutyCycle, double bound) {
    if (!(h >= 0.0) || !(offset >= 0.0) || !(offset - h >= 0.0) || !(offset + h <= bound)) return false;
    if (!(phase >= PHASE_MIN) || !(phase <= PHASE_MAX)) return false;
    if (!(frequency >= FREQUENCY_MIN) || !(frequency <= FREQUENCY_MAX)) return false;
    if (shape == VEXLO_SHAPE_SQUARE && !(dutyCycle >= DUTY_CYCLE_MIN && dutyCycle <= DUTY_CYCLE_MAX)) return false;
    return true;
}

ViStatus ConfigWaveform(ModuleSession* session, ViUInt16 channel, ViUInt16 shape, double frequency,
                        double amplitude, double offset, double phase, double dutyCycle) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (session->waveformUnsupported != 0) return VI_ERROR_NSUP_OPER;
    ViBusAddress block = 0;
    if (GetChannelBlockOffset(channel, &block) != VI_SUCCESS) return VI_ERROR_INV_PARAMETER;  // documented substitution
    const ViSession vi = session->vi;
    const double h = amplitude * 0.5;
    ViUInt32 control = 0;
    if (ViStatus st = In32(vi, reg::CH_CONTROL.In(block), &control); st != VI_SUCCESS) return st;
    const double bound = reg::ch_control::CURRENT_OUTPUT.IsSet(control) ? CURRENT_MAX : VOLTAGE_MAX;
    if (!ArgumentsAccepted(shape, frequency, h, offset, phase, dutyCycle, bound)) return VI_ERROR_INV_PARAMETER;

    SynthesizedWaveform wave;  // released on every way out
    if (SynthesizeWaveform(shape, frequency, h, offset, phase, dutyCycle, &wave) != VI_SUCCESS) {
        return VI_ERROR_INV_PARAMETER;
    }
    // A refused store (a running channel, a failing transfer) leaves the old sample period.
    // export on purpose
    if (ViStatus st = Vexlo_WaveformSetData(session, channel, wave.count, wave.samples.get()); st != VI_SUCCESS) {
        return st;
    }
    // Only the period changes: the playback mode and the repeat count stay as they were configured.
    using reg::ch_control::SAMPLE_PERIOD;
    const ViUInt32 code = SamplePeriodCode(wave.samplePeriod * 1000000.0);
    return UpdateBits(vi, reg::CH_CONTROL.In(block), SAMPLE_PERIOD.mask, SAMPLE_PERIOD.Put(0, code));
}

}  // namespace

extern "C" VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigWaveform(ModuleSession* session, ViUInt16 channel, ViUInt16 shape,
                                                              ViReal64 frequency, ViReal64 amplitude, ViReal64 offset,
                                                              ViReal64 phase, ViReal64 dutyCycle) {
    return AtBoundary(
        [&] { return ConfigWaveform(session, channel, shape, frequency, amplitude, offset, phase, dutyCycle); });
}
