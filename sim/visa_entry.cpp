// The six VISA functions of the simulated VISA library, with C linkage, served by the default chassis. The default
// chassis is made here too, so that a register access compiles into one function: the test of the chassis'
// initialised flag, the quick way of the access and the register group's handler.
#include "vexlo_sim/chassis.h"
#include "vexlo_sim/state_store.h"

#include <cstdlib>

namespace vexlo::sim {

namespace {

Chassis& MakeDefault() {
    static Chassis c;
    if (std::optional<std::filesystem::path> dir = StateDirectoryFromEnvironment()) c.KeepStateIn(*dir);
    if (const char* file = std::getenv(TRACE_FILE_ENVIRONMENT_VARIABLE); file != nullptr && *file != '\0') {
        c.WriteTraceFile(file);
    }
    return c;
}

// Made and configured at the first call (a program may set the environment before it), and after that one test
// of an initialised flag, compiled into each VISA function: every VISA call comes through here.
[[gnu::always_inline]] inline Chassis& TheDefault() {
    static Chassis& chassis = MakeDefault();
    return chassis;
}

}  // namespace

Chassis& Chassis::Default() { return TheDefault(); }

}  // namespace vexlo::sim

using vexlo::sim::TheDefault;

extern "C" {

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viOpenDefaultRM(ViPSession vi) { return TheDefault().OpenDefaultRM(vi); }

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                                               ViPSession vi) {
    return TheDefault().Open(sesn, name, mode, timeout, vi);
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viClose(ViObject vi) { return TheDefault().Close(vi); }

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue) {
    return TheDefault().GetAttribute(vi, attrName, attrValue);
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt32 val32) {
    return TheDefault().In32(vi, space, offset, val32);
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 val32) {
    return TheDefault().Out32(vi, space, offset, val32);
}

}  // extern "C"
