/*
 * Answers for one channel with a single CH_CONTROL read and for the module by repeating that read
 * channel by channel, so the module-wide answer is a series of readings, not one snapshot.
 */
#include "waveform/channel_idle.h"

#include "access/bus.h"
#include "core/channel_block.h"

namespace vexlo {

ViStatus IsChannelIdle(ViSession vi, ViUInt16 channel, bool* idle) {
    ViBusAddress block = 0;
    if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;
    ViUInt32 control = 0;
    if (ViStatus st = In32(vi, reg::CH_CONTROL.In(block), &control); st != VI_SUCCESS) return st;
    *idle = !reg::ch_control::RUN.IsSet(control);
    return VI_SUCCESS;
}

ViStatus AreAllChannelsIdle(ViSession vi, bool* idle) {
    *idle = true;
    for (ViUInt16 channel = 1; channel <= reg::CHANNEL_COUNT; ++channel) {
        bool one = true;
        // A failure here leaves *idle at the true set above, so the flag means something only with
        // VI_SUCCESS.
        if (ViStatus st = IsChannelIdle(vi, channel, &one); st != VI_SUCCESS) return st;
        if (!one) {
            *idle = false;
            return VI_SUCCESS;
        }
    }
    return VI_SUCCESS;
}

}  // namespace vexlo
