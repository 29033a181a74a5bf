// The six VISA operations the driver calls, with the standard C signatures, types and values.
// With VEXLO_USE_INSTALLED_VISA the installed VISA's own header is used instead; otherwise these declarations
// stand in for it. The simulated VISA (sim/) implements exactly these and exports them with C linkage.
#pragma once

#if defined(VEXLO_USE_INSTALLED_VISA)
// The installed VISA's header first, so that its typedefs are the ones in force.
#include <visa.h>
// Then the interface's own declarations, which add only what the installed header lacks.
#include <vexlo/vexlo.h>

// The constant-string resource name arrived with VISA 5.8; before it, viOpen takes a ViRsrc. The simulated VISA's
// control API names it, so it is added where the installed header lacks it (both forms link to the same viOpen).
#if !defined(VI_SPEC_VERSION) || (VI_SPEC_VERSION < 0x00500800UL)
typedef const ViChar* ViConstRsrc;
#endif

// The driver passes register offsets as the installed VISA takes them: as wide as a pointer on a 64-bit system.
static_assert(sizeof(ViBusAddress) >= sizeof(void*),
              "the installed visa.h declares a ViBusAddress narrower than a pointer");

#else

#include <vexlo/vexlo.h>

#include <cstdint>

// clang-format off
// As visatype.h and visa.h declare and spell them (see vexlo.h for why the spelling matters).
#if defined(_WIN64)
typedef unsigned long long ViUInt64;
#else
typedef uint64_t ViUInt64;
#endif
typedef ViUInt64 ViBusAddress;  // 64-bit on 64-bit platforms, as the standard says
typedef ViUInt32 ViAttr;
typedef const ViChar* ViConstRsrc;
typedef ViSession* ViPSession;
typedef ViUInt32* ViPUInt32;
typedef void* ViPAttrState;
typedef int16_t ViBoolean16;

#define VI_NULL             (0)
#define VI_NO_LOCK                  (0)
#define VI_TMO_IMMEDIATE            (0L)

// Address spaces of a PXI instrument.
#define VI_PXI_CFG_SPACE            (10)
#define VI_PXI_BAR0_SPACE           (11)

// Attributes.
#define VI_ATTR_MANF_ID                       (0x3FFF00D9UL)
#define VI_ATTR_MODEL_CODE                    (0x3FFF00DFUL)
#define VI_ATTR_SLOT                          (0x3FFF00E8UL)
#define VI_ATTR_RSRC_MANF_NAME                (0xBFFF0174UL)

// Further standard statuses that a VISA implementation returns (the simulated one among them).
#define VI_ERROR_SYSTEM_ERROR       (_VI_ERROR+0x3FFF0000L)
#define VI_ERROR_INV_RSRC_NAME      (_VI_ERROR+0x3FFF0012L)
#define VI_ERROR_NSUP_ATTR          (_VI_ERROR+0x3FFF001DL)
#define VI_ERROR_BERR               (_VI_ERROR+0x3FFF0038L)
#define VI_ERROR_INV_SPACE          (_VI_ERROR+0x3FFF004EL)
#define VI_ERROR_INV_OFFSET         (_VI_ERROR+0x3FFF0051L)
#define VI_ERROR_NSUP_OFFSET        (_VI_ERROR+0x3FFF0054L)
#define VI_ERROR_NSUP_ALIGN_OFFSET  (_VI_ERROR+0x3FFF0070L)
#define VI_WARN_UNKNOWN_STATUS                (0x3FFF0085L)
// clang-format on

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
