/* Stand-in for the IVI Foundation's visa.h of VISA 5.7, as a PXI vendor ships it, written for this project's
 * tests from the rules of the VISA standard: its guard, its types, the spellings of its macros and the
 * prototypes of the operations the driver and its tools use, with the resource name of viOpen still a ViRsrc
 * (the constant form arrived with 5.8). Not a copy of any vendor's file. The library built beside it
 * (visa_standin.c) finds no resources. */
#ifndef __VISA_HEADER__
#define __VISA_HEADER__

#include <stdarg.h>
#if !defined(__VISATYPE_HEADER__)
#include "visatype.h"
#endif

/* clang-format off */
#define VI_SPEC_VERSION     (0x00500700UL)
/* clang-format on */

#if defined(__cplusplus) || defined(__cplusplus__)
extern "C" {
#endif

typedef ViObject ViEvent;
typedef ViEvent _VI_PTR ViPEvent;
typedef ViObject ViFindList;
typedef ViFindList _VI_PTR ViPFindList;

#if defined(_VI_INT64_UINT64_DEFINED) && defined(_VISA_ENV_IS_64_BIT)
typedef ViUInt64 ViBusAddress;
typedef ViUInt64 ViBusSize;
typedef ViUInt64 ViAttrState;
#else
typedef ViUInt32 ViBusAddress;
typedef ViUInt32 ViBusSize;
typedef ViUInt32 ViAttrState;
#endif
#if defined(_VI_INT64_UINT64_DEFINED)
typedef ViUInt64 ViBusAddress64;
#endif

typedef ViUInt32 ViEventType;
typedef void _VI_PTR ViPAttrState;
typedef ViAttr _VI_PTR ViPAttr;
typedef ViUInt32 ViAccessMode;
typedef ViAccessMode _VI_PTR ViPAccessMode;
typedef ViBusAddress _VI_PTR ViPBusAddress;
typedef va_list ViVAList;

/* Resource manager and resource template operations. */
ViStatus _VI_FUNC viOpenDefaultRM(ViPSession vi);
ViStatus _VI_FUNC viFindRsrc(ViSession sesn, ViString expr, ViPFindList vi, ViPUInt32 retCnt, ViChar _VI_FAR desc[]);
ViStatus _VI_FUNC viOpen(ViSession sesn, ViRsrc name, ViAccessMode mode, ViUInt32 timeout, ViPSession vi);
ViStatus _VI_FUNC viClose(ViObject vi);
ViStatus _VI_FUNC viGetAttribute(ViObject vi, ViAttr attrName, void _VI_PTR attrValue);
ViStatus _VI_FUNC viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue);
ViStatus _VI_FUNC viStatusDesc(ViObject vi, ViStatus status, ViChar _VI_FAR desc[]);

/* Register access. */
ViStatus _VI_FUNC viIn16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt16 val16);
ViStatus _VI_FUNC viOut16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt16 val16);
ViStatus _VI_FUNC viIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt32 val32);
ViStatus _VI_FUNC viOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 val32);

/* clang-format off */
/* Attributes. */
#define VI_ATTR_RSRC_NAME                     (0xBFFF0002UL)
#define VI_ATTR_RSRC_IMPL_VERSION             (0x3FFF0003UL)
#define VI_ATTR_MANF_NAME                     (0xBFFF0072UL)
#define VI_ATTR_MODEL_NAME                    (0xBFFF0077UL)
#define VI_ATTR_MANF_ID                       (0x3FFF00D9UL)
#define VI_ATTR_MODEL_CODE                    (0x3FFF00DFUL)
#define VI_ATTR_SLOT                          (0x3FFF00E8UL)
#define VI_ATTR_RSRC_SPEC_VERSION             (0x3FFF0170UL)
#define VI_ATTR_INTF_TYPE                     (0x3FFF0171UL)
#define VI_ATTR_RSRC_MANF_NAME                (0xBFFF0174UL)
#define VI_ATTR_RSRC_MANF_ID                  (0x3FFF0175UL)
#define VI_ATTR_PXI_BUS_NUM                   (0x3FFF0205UL)
#define VI_ATTR_PXI_CHASSIS                   (0x3FFF0206UL)

/* Completion and warning codes. */
#define VI_SUCCESS_EVENT_EN                   (0x3FFF0002L)
#define VI_WARN_CONFIG_NLOADED                (0x3FFF0077L)
#define VI_WARN_NULL_OBJECT                   (0x3FFF0082L)
#define VI_WARN_UNKNOWN_STATUS                (0x3FFF0085L)

/* Error codes. */
#define VI_ERROR_SYSTEM_ERROR       (_VI_ERROR+0x3FFF0000L)
#define VI_ERROR_INV_OBJECT         (_VI_ERROR+0x3FFF000EL)
#define VI_ERROR_RSRC_LOCKED        (_VI_ERROR+0x3FFF000FL)
#define VI_ERROR_RSRC_NFOUND        (_VI_ERROR+0x3FFF0011L)
#define VI_ERROR_INV_RSRC_NAME      (_VI_ERROR+0x3FFF0012L)
#define VI_ERROR_TMO                (_VI_ERROR+0x3FFF0015L)
#define VI_ERROR_NSUP_ATTR          (_VI_ERROR+0x3FFF001DL)
#define VI_ERROR_ABORT              (_VI_ERROR+0x3FFF0030L)
#define VI_ERROR_BERR               (_VI_ERROR+0x3FFF0038L)
#define VI_ERROR_INV_SETUP          (_VI_ERROR+0x3FFF003AL)
#define VI_ERROR_ALLOC              (_VI_ERROR+0x3FFF003CL)
#define VI_ERROR_IO                 (_VI_ERROR+0x3FFF003EL)
#define VI_ERROR_INV_SPACE          (_VI_ERROR+0x3FFF004EL)
#define VI_ERROR_INV_OFFSET         (_VI_ERROR+0x3FFF0051L)
#define VI_ERROR_NSUP_OFFSET        (_VI_ERROR+0x3FFF0054L)
#define VI_ERROR_NSUP_OPER          (_VI_ERROR+0x3FFF0067L)
#define VI_ERROR_NSUP_ALIGN_OFFSET  (_VI_ERROR+0x3FFF0070L)
#define VI_ERROR_RSRC_BUSY          (_VI_ERROR+0x3FFF0072L)
#define VI_ERROR_INV_PARAMETER      (_VI_ERROR+0x3FFF0078L)
#define VI_ERROR_LIBRARY_NFOUND     (_VI_ERROR+0x3FFF009EL)
#define VI_ERROR_FILE_IO            (_VI_ERROR+0x3FFF00A2L)
#define VI_ERROR_CONN_LOST          (_VI_ERROR+0x3FFF00A6L)

/* Other definitions. */
#define VI_FIND_BUFLEN              (256)
#define VI_INTF_PXI                 (5)
#define VI_PXI_CFG_SPACE            (10)
#define VI_PXI_BAR0_SPACE           (11)
#define VI_PXI_BAR1_SPACE           (12)
#define VI_UNKNOWN_SLOT             (-1)
#define VI_TMO_IMMEDIATE            (0L)
#define VI_TMO_INFINITE             (0xFFFFFFFFUL)
#define VI_NO_LOCK                  (0)
#define VI_EXCLUSIVE_LOCK           (1)
#define VI_SHARED_LOCK              (2)

/* A vendor's PXI extensions, as vendors add them beside the standard's names. */
#define VI_ATTR_PXI_SUB_MANF_ID               (0x3FFF0203UL)
#define VI_ATTR_PXI_SUB_MODEL_CODE            (0x3FFF0204UL)
#define VI_ATTR_PXI_USE_PREALLOC_POOL         (0x3FFF020FUL)
/* clang-format on */

#if defined(__cplusplus) || defined(__cplusplus__)
}
#endif

#endif
