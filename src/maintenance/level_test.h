// The second half of the extended self-test, after its memory passes: digital I/O port 1 set up for the
// measurement, every channel driven to known DC levels as a voltage and then (after a reset) as a current and
// measured with the self-test converter, and the clean-up after the verdict.
#pragma once

#include "core/module_session.h"

namespace vexlo {

// *result becomes VEXLO_SELFTEST_PASSED when every measured level lies within its tolerance and is left as it
// is otherwise. A failing call or register access before the verdict is returned at once, with no clean-up;
// after a verdict (a pass or a level out of tolerance) the converter input is switched off and the module
// reset, whose statuses are ignored, and the result is VI_SUCCESS. The caller has made the entry checks.
[[nodiscard]] ViStatus RunLevelTests(ModuleSession* session, ViInt16* result);

}  // namespace vexlo
