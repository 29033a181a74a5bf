// The six VISA operations the driver calls, with the standard C signatures, types and values.
// With VEXLO_USE_INSTALLED_VISA the installed VISA's own header is used instead; otherwise these declarations
// stand in for it. The simulated VISA (sim/) implements exactly these and exports them with C linkage.
#pragma once

#if defined(VEXLO_USE_INSTALLED_VISA)
#include <visa.h>
#else

#include <vexlo/vexlo.h>

#include <cstdint>

typedef uint64_t ViUInt64;
typedef ViUInt64 ViBusAddress;  // 64-bit on 64-bit platforms, as the standard says
typedef ViUInt32 ViAttr;
typedef const ViChar* ViConstRsrc;
typedef ViSession* ViPSession;
typedef ViUInt32* ViPUInt32;
typedef void* ViPAttrState;
typedef int16_t ViBoolean16;

#define VI_NULL 0
#define VI_NO_LOCK 0u
#define VI_TMO_IMMEDIATE 0u

// Address spaces of a PXI instrument.
#define VI_PXI_CFG_SPACE ((ViUInt16)10)
#define VI_PXI_BAR0_SPACE ((ViUInt16)11)

// Attributes.
#define VI_ATTR_MANF_ID ((ViAttr)0x3FFF00D9UL)
#define VI_ATTR_MODEL_CODE ((ViAttr)0x3FFF00DFUL)
#define VI_ATTR_SLOT ((ViAttr)0x3FFF00E8UL)

// Further standard statuses that a VISA implementation returns (the simulated one among them).
#ifndef VI_ERROR_INV_RSRC_NAME
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)(_VI_ERROR + 0x3FFF0012L))
#endif
#ifndef VI_ERROR_NSUP_ATTR
#define VI_ERROR_NSUP_ATTR ((ViStatus)(_VI_ERROR + 0x3FFF001DL))
#endif
#ifndef VI_ERROR_INV_SPACE
#define VI_ERROR_INV_SPACE ((ViStatus)(_VI_ERROR + 0x3FFF004EL))
#endif
#ifndef VI_ERROR_INV_OFFSET
#define VI_ERROR_INV_OFFSET ((ViStatus)(_VI_ERROR + 0x3FFF0051L))
#endif
#ifndef VI_ERROR_NSUP_OFFSET
#define VI_ERROR_NSUP_OFFSET ((ViStatus)(_VI_ERROR + 0x3FFF0054L))
#endif
#ifndef VI_ERROR_NSUP_ALIGN_OFFSET
#define VI_ERROR_NSUP_ALIGN_OFFSET ((ViStatus)(_VI_ERROR + 0x3FFF0070L))
#endif
#ifndef VI_ERROR_BERR
#define VI_ERROR_BERR ((ViStatus)(_VI_ERROR + 0x3FFF0038L))
#endif
#ifndef VI_ERROR_SYSTEM_ERROR
#define VI_ERROR_SYSTEM_ERROR ((ViStatus)(_VI_ERROR + 0x3FFF0000L))
#endif
#ifndef VI_WARN_UNKNOWN_STATUS
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085L)
#endif

#if defined(_WIN32)
#define VEXLO_VISA_CALL __stdcall
#if defined(VEXLO_BUILDING_VISA)
#define VEXLO_VISA_API __declspec(dllexport)
#else
#define VEXLO_VISA_API __declspec(dllimport)
#endif
#else
#define VEXLO_VISA_CALL
#define VEXLO_VISA_API __attribute__((visibility("default")))
#endif

extern "C" {
VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viOpenDefaultRM(ViPSession vi);
VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                                               ViPSession vi);
VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viClose(ViObject vi);
VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue);
VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt32 val32);
VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 val32);
}

#endif
