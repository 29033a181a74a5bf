// Whether channels run: RUN (CH_CONTROL bit 17) is the module's busy flag.
#pragma once

#include <vexlo/vexlo.h>

namespace vexlo {

// idle = 1 when RUN of the channel is clear. A channel outside 1..16 gives VI_ERROR_INV_PARAMETER.
[[nodiscard]] ViStatus IsChannelIdle(ViSession vi, ViUInt16 channel, bool* idle);

// idle = 1 when RUN is clear on all 16 channels; reads channels 1 to 16 in order and stops at the first that
// runs. A failing read returns its status at once.
[[nodiscard]] ViStatus AreAllChannelsIdle(ViSession vi, bool* idle);

}  // namespace vexlo
