// The bring-up of a freshly allocated and tagged session, run by Vexlo_Open before the handle is handed out.
#pragma once

#include "core/module_session.h"

namespace vexlo {

// VI_SUCCESS, VI_WARN_CONFIG_NLOADED (calibration defaulted; the open succeeds with it), or the status that
// fails the open.
[[nodiscard]] ViStatus BringUp(ModuleSession& session);

}  // namespace vexlo
