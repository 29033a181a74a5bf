/* A VISA library that finds no resources: the stand-in for a vendor's VISA when the driver is built against an
 * installed VISA (-DVEXLO_USE_INSTALLED_VISA=ON) on a machine without one. Resource managers open and close; the
 * open of any resource returns VI_ERROR_RSRC_NFOUND, so no instrument session ever exists, and every access to
 * one is refused. It names itself through the resource manager's VI_ATTR_RSRC_MANF_NAME, as a VISA does, and
 * counts the sessions left open (vexloStandInOpenSessions), so that a test can tell that nothing leaked. */
#include <string.h>

#include "visa.h"

#if defined(_WIN32)
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __attribute__((visibility("default")))
#endif

#define STANDIN_NAME "Vexlo stand-in VISA (finds no resources)"
#define STANDIN_IMPL_VERSION 0x00100000UL
#define FIRST_SESSION 0x1000UL
#define MAX_SESSIONS 64

/* The open resource managers: a slot per session number from FIRST_SESSION on. */
static unsigned char openManagers[MAX_SESSIONS];

static int IsOpenManager(ViObject vi) {
    return vi >= FIRST_SESSION && vi < FIRST_SESSION + MAX_SESSIONS && openManagers[vi - FIRST_SESSION] != 0;
}

STANDIN_API int vexloStandInOpenSessions(void);
STANDIN_API int vexloStandInOpenSessions(void) {
    int count = 0;
    for (int i = 0; i < MAX_SESSIONS; ++i) count += openManagers[i];
    return count;
}

STANDIN_API ViStatus _VI_FUNC viOpenDefaultRM(ViPSession vi) {
    if (vi == VI_NULL) return VI_ERROR_INV_PARAMETER;
    for (int i = 0; i < MAX_SESSIONS; ++i) {
        if (openManagers[i] == 0) {
            openManagers[i] = 1;
            *vi = (ViSession)(FIRST_SESSION + (ViSession)i);
            return VI_SUCCESS;
        }
    }
    return VI_ERROR_ALLOC;
}

STANDIN_API ViStatus _VI_FUNC viOpen(ViSession sesn, ViRsrc name, ViAccessMode mode, ViUInt32 timeout,
                                     ViPSession vi) {
    (void)mode;
    (void)timeout;
    if (!IsOpenManager(sesn)) return VI_ERROR_INV_OBJECT;
    if (name == VI_NULL || vi == VI_NULL) return VI_ERROR_INV_PARAMETER;
    return VI_ERROR_RSRC_NFOUND;
}

STANDIN_API ViStatus _VI_FUNC viClose(ViObject vi) {
    if (vi == VI_NULL) return VI_WARN_NULL_OBJECT;
    if (!IsOpenManager(vi)) return VI_ERROR_INV_OBJECT;
    openManagers[vi - FIRST_SESSION] = 0;
    return VI_SUCCESS;
}

STANDIN_API ViStatus _VI_FUNC viGetAttribute(ViObject vi, ViAttr attrName, void _VI_PTR attrValue) {
    if (!IsOpenManager(vi)) return VI_ERROR_INV_OBJECT;
    if (attrValue == VI_NULL) return VI_ERROR_INV_PARAMETER;
    switch (attrName) {
        case VI_ATTR_RSRC_MANF_NAME: strcpy((ViChar*)attrValue, STANDIN_NAME); return VI_SUCCESS;
        case VI_ATTR_RSRC_IMPL_VERSION: *(ViVersion*)attrValue = STANDIN_IMPL_VERSION; return VI_SUCCESS;
        case VI_ATTR_RSRC_SPEC_VERSION: *(ViVersion*)attrValue = VI_SPEC_VERSION; return VI_SUCCESS;
        default: return VI_ERROR_NSUP_ATTR;
    }
}

STANDIN_API ViStatus _VI_FUNC viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
    (void)attrName;
    (void)attrValue;
    return IsOpenManager(vi) ? VI_ERROR_NSUP_ATTR : VI_ERROR_INV_OBJECT;
}

STANDIN_API ViStatus _VI_FUNC viStatusDesc(ViObject vi, ViStatus status, ViChar _VI_FAR desc[]) {
    (void)vi;
    (void)status;
    if (desc == VI_NULL) return VI_ERROR_INV_PARAMETER;
    desc[0] = '\0';
    return VI_WARN_UNKNOWN_STATUS;
}

STANDIN_API ViStatus _VI_FUNC viFindRsrc(ViSession sesn, ViString expr, ViPFindList vi, ViPUInt32 retCnt,
                                         ViChar _VI_FAR desc[]) {
    (void)expr;
    (void)vi;
    (void)desc;
    if (!IsOpenManager(sesn)) return VI_ERROR_INV_OBJECT;
    if (retCnt != VI_NULL) *retCnt = 0;
    return VI_ERROR_RSRC_NFOUND;
}

/* No instrument session exists, so every register access names an invalid object. */
STANDIN_API ViStatus _VI_FUNC viIn16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt16 val16) {
    (void)vi;
    (void)space;
    (void)offset;
    (void)val16;
    return VI_ERROR_INV_OBJECT;
}

STANDIN_API ViStatus _VI_FUNC viOut16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt16 val16) {
    (void)vi;
    (void)space;
    (void)offset;
    (void)val16;
    return VI_ERROR_INV_OBJECT;
}

STANDIN_API ViStatus _VI_FUNC viIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt32 val32) {
    (void)vi;
    (void)space;
    (void)offset;
    (void)val32;
    return VI_ERROR_INV_OBJECT;
}

STANDIN_API ViStatus _VI_FUNC viOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 val32) {
    (void)vi;
    (void)space;
    (void)offset;
    (void)val32;
    return VI_ERROR_INV_OBJECT;
}
