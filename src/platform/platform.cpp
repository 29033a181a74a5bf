/*
 * Resolves the platform afresh on each call from one shared pointer.
 */
#include "platform/platform.h"

namespace vexlo::platform {

namespace {
// Not owned: the object must outlive its installation.
Platform* installed = nullptr;
}

Platform& Current() { return installed != nullptr ? *installed : Native(); }

void InstallForTesting(Platform* platform) { installed = platform; }

}  // namespace vexlo::platform
