// The level phases of the extended self-test: every channel in turn connected, driven to known DC levels and
// measured with the self-test converter, first as a voltage, then (after a reset) as a current.
#pragma once

#include "session/module_session.h"

namespace vexlo {

// *passed is false at the first level outside its tolerance, which ends the phases there with VI_SUCCESS; any
// other failure is returned at once.
[[nodiscard]] ViStatus RunLevelTests(ModuleSession* session, bool* passed);

}  // namespace vexlo
