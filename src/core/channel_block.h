// Channel number to register block: channel c (1..16) owns 0x40 bytes of BAR0 from 0x100 + 0x40 (c - 1).
#pragma once

#include "access/register_map.h"

namespace vexlo {

[[nodiscard]] constexpr bool IsValidChannel(ViUInt16 channel) {
    return channel >= 1 && channel <= reg::CHANNEL_COUNT;
}

// VI_ERROR_INV_PARAMETER for a channel outside 1..16 or a null out-pointer. Only the 16 bits of the number count.
[[nodiscard]] inline ViStatus GetChannelBlockOffset(ViUInt16 channel, ViBusAddress* offset) {
    if (offset == nullptr || !IsValidChannel(channel)) return VI_ERROR_INV_PARAMETER;
    *offset = reg::CHANNEL_BLOCK_BASE + reg::CHANNEL_BLOCK_STRIDE * (channel - 1u);
    return VI_SUCCESS;
}

}  // namespace vexlo
