// Starting a channel without touching its relay: the reset runs each channel once with its relay open, so that a
// newly written level takes effect without reaching the output connector.
#pragma once

#include "core/module_session.h"

namespace vexlo {

// The entry checks (it is not exported but makes them all the same), then RUN set by a read-modify-write of
// CH_CONTROL. Never touches OUTPUT_RELAY and never waits. A channel outside 1..16 gives VI_ERROR_INV_PARAMETER.
[[nodiscard]] ViStatus ArmChannel(ModuleSession* session, ViUInt16 channel);

}  // namespace vexlo
