// A channel's playback settings: counted or continuous, the repeat count and the sample period.
#include "access/bus.h"
#include "core/channel_block.h"
#include "core/entry_checks.h"
#include "waveform/sample_period.h"

using namespace vexlo;

namespace {

constexpr ViUInt32 REPEAT_COUNT_MAX = VEXLO_REPEAT_COUNT_MAX;

}  // namespace

extern "C" {

VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigWaveformPlayback(ModuleSession* session, ViUInt16 channel,
                                                           ViUInt16 playbackMode, ViUInt32 repeatCount,
                                                           ViReal64 samplePeriod) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (playbackMode > VEXLO_PLAYBACK_COUNTED) return VI_ERROR_INV_PARAMETER;
    // 0 wraps to the top of the unsigned range: one comparison refuses 0 and everything above the maximum. The
    // count is checked in both modes, though only counted playback uses it.
    if (repeatCount - 1u > REPEAT_COUNT_MAX - 1u) return VI_ERROR_INV_PARAMETER;
    // A negated range test, so that a NaN period is refused as well.
    if (!(samplePeriod >= SAMPLE_PERIOD_MIN_US && samplePeriod <= SAMPLE_PERIOD_MAX_US)) return VI_ERROR_INV_PARAMETER;
    if (session->waveformUnsupported != 0) return VI_ERROR_NSUP_OPER;
    ViBusAddress block = 0;
    if (GetChannelBlockOffset(channel, &block) != VI_SUCCESS) return VI_ERROR_INV_PARAMETER;  // documented substitution
    const ViSession vi = session->vi;
    const bool counted = playbackMode == VEXLO_PLAYBACK_COUNTED;

    // Only a new repeat count is a change a running channel refuses; an unchanged one, or continuous mode, does
    // not look at the channel's state at all.
    if (counted) {
        ViUInt32 stored = 0;
        if (ViStatus st = In32(vi, reg::CH_REPEAT_COUNT.In(block), &stored); st != VI_SUCCESS) return st;
        if (stored + 1u != repeatCount) {
            ViUInt32 control = 0;
            if (ViStatus st = In32(vi, reg::CH_CONTROL.In(block), &control); st != VI_SUCCESS) return st;
            if (reg::ch_control::RUN.IsSet(control)) return VI_ERROR_RSRC_BUSY;
        }
    }

    using reg::ch_control::COUNTED_PLAYBACK;
    using reg::ch_control::SAMPLE_PERIOD;
    const ViUInt32 bits =
        COUNTED_PLAYBACK.Put(0, counted ? 1u : 0u) | SAMPLE_PERIOD.Put(0, SamplePeriodCode(samplePeriod));
    if (ViStatus st = UpdateBits(vi, reg::CH_CONTROL.In(block), COUNTED_PLAYBACK.mask | SAMPLE_PERIOD.mask, bits);
        st != VI_SUCCESS) {
        return st;
    }
    // Continuous mode keeps the old count in the register.
    if (counted) return Out32(vi, reg::CH_REPEAT_COUNT.In(block), repeatCount - 1u);
    return VI_SUCCESS;
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryWaveformPlayback(ModuleSession* session, ViUInt16 channel,
                                                          ViUInt16* playbackMode, ViUInt32* repeatCount,
                                                          ViReal64* samplePeriod) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (playbackMode == nullptr || repeatCount == nullptr || samplePeriod == nullptr) return VI_ERROR_INV_PARAMETER;
    ViBusAddress block = 0;
    if (GetChannelBlockOffset(channel, &block) != VI_SUCCESS) return VI_ERROR_INV_PARAMETER;  // documented substitution
    const ViSession vi = session->vi;
    ViUInt32 control = 0;
    if (ViStatus st = In32(vi, reg::CH_CONTROL.In(block), &control); st != VI_SUCCESS) return st;
    *playbackMode = static_cast<ViUInt16>(reg::ch_control::COUNTED_PLAYBACK.Get(control));
    *samplePeriod = SamplePeriodMicroseconds(reg::ch_control::SAMPLE_PERIOD.Get(control));
    // The count reads back in either mode; when this read fails, mode and period are already stored.
    ViUInt32 stored = 0;
    if (ViStatus st = In32(vi, reg::CH_REPEAT_COUNT.In(block), &stored); st != VI_SUCCESS) return st;
    *repeatCount = stored + 1u;
    return VI_SUCCESS;
}

}  // extern "C"
