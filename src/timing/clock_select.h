// The one-hot system clock selection of MODULE_CTRL: bit 4 source 0, bit 5 source 1, bit 6 source 2.
#pragma once

#include <vexlo/vexlo.h>

#include "access/register_map.h"

#include <optional>

namespace vexlo {

[[nodiscard]] constexpr bool IsValidClockSource(ViUInt16 source) { return source < VEXLO_SYSTEM_CLOCK_SOURCE_COUNT; }

// MODULE_CTRL with only the selection bit of source set among bits 4-6.
[[nodiscard]] constexpr ViUInt32 SelectClockSource(ViUInt32 word, ViUInt16 source) {
    return reg::module_ctrl::SYS_CLK_SELECT.Put(word, 1u << source);
}

// The lowest selection bit set gives the source; none set is no known source.
[[nodiscard]] constexpr std::optional<ViUInt16> SelectedClockSource(ViUInt32 word) {
    const ViUInt32 select = reg::module_ctrl::SYS_CLK_SELECT.Get(word);
    for (ViUInt16 source = 0; source < VEXLO_SYSTEM_CLOCK_SOURCE_COUNT; ++source) {
        if ((select & (1u << source)) != 0) return source;
    }
    return std::nullopt;
}

static_assert(SelectClockSource(0, 2) == 0x40u);
static_assert(SelectedClockSource(0x50u) == 0 && SelectedClockSource(0x20u) == 1 && !SelectedClockSource(0x80u));

}  // namespace vexlo
