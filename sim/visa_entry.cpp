// The six VISA functions of the simulated VISA library, with C linkage, served by the default chassis.
#include "vexlo_sim/chassis.h"

using vexlo::sim::Chassis;

extern "C" {

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viOpenDefaultRM(ViPSession vi) { return Chassis::Default().OpenDefaultRM(vi); }

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                                               ViPSession vi) {
    return Chassis::Default().Open(sesn, name, mode, timeout, vi);
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viClose(ViObject vi) { return Chassis::Default().Close(vi); }

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue) {
    return Chassis::Default().GetAttribute(vi, attrName, attrValue);
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt32 val32) {
    return Chassis::Default().In32(vi, space, offset, val32);
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 val32) {
    return Chassis::Default().Out32(vi, space, offset, val32);
}

}  // extern "C"
