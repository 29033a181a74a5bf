#include "session/bring_up.h"

namespace vexlo {

ViStatus BringUp(ModuleSession& session) {
    // Not built yet: the identity load, the first-open initialisation and the calibration load. Until then the
    // bring-up loads nothing and the session holds the zero-filled record.
    static_cast<void>(session);
    return VI_SUCCESS;
}

}  // namespace vexlo
