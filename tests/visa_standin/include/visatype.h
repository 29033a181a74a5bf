/* Stand-in for the IVI Foundation's visatype.h, written for this project's tests from the rules of the VISA
 * standard (VPP-4.3.2 and the headers vendors ship): the guard, the typedef rules and the macro spellings a
 * vendor's header has, so that the driver and its public header can be built and tried against it. Not a
 * copy of any vendor's file. */
#ifndef __VISATYPE_HEADER__
#define __VISATYPE_HEADER__

/* Calling conventions: the standard's on Windows, none elsewhere. */
#if defined(_WIN64) || defined(_WIN32) || defined(WIN32) || defined(__WIN32__) || defined(__NT__)
#define _VI_FAR
#define _VI_FUNC __stdcall
#define _VI_FUNCC __cdecl
#define _VI_FUNCH __stdcall
#define _VI_SIGNED signed
#else
#define _VI_FAR
#define _VI_FUNC
#define _VI_FUNCC
#define _VI_FUNCH
#define _VI_SIGNED signed
#endif

/* clang-format off */
#define _VI_ERROR           (-2147483647L-1)  /* the sign bit: every error code is _VI_ERROR plus its number */
#define _VI_PTR             _VI_FAR *
/* clang-format on */

/* 64-bit integers, and whether the environment is a 64-bit one (bus addresses and attribute states follow). */
#include <limits.h>
#ifndef _VI_INT64_UINT64_DEFINED
#if defined(_WIN64) || defined(_WIN32)
typedef unsigned long long ViUInt64;
typedef _VI_SIGNED long long ViInt64;
#define _VI_INT64_UINT64_DEFINED
#if defined(_WIN64)
#define _VISA_ENV_IS_64_BIT
#endif
#elif defined(__GNUC__)
#include <stdint.h>
typedef uint64_t ViUInt64;
typedef int64_t ViInt64;
#define _VI_INT64_UINT64_DEFINED
#if defined(LONG_MAX) && (LONG_MAX > 0x7FFFFFFFL)
#define _VISA_ENV_IS_64_BIT
#endif
#endif
#endif

#if defined(_VI_INT64_UINT64_DEFINED)
typedef ViUInt64 _VI_PTR ViPUInt64;
typedef ViInt64 _VI_PTR ViPInt64;
#endif

/* 32-bit integers: int where long is 64 bits wide, long where it is 32 (Windows, 32- and 64-bit). */
#if defined(LONG_MAX) && (LONG_MAX > 0x7FFFFFFFL)
typedef unsigned int ViUInt32;
typedef _VI_SIGNED int ViInt32;
#else
typedef unsigned long ViUInt32;
typedef _VI_SIGNED long ViInt32;
#endif
typedef ViUInt32 _VI_PTR ViPUInt32;
typedef ViUInt32 _VI_PTR ViAUInt32;
typedef ViInt32 _VI_PTR ViPInt32;
typedef ViInt32 _VI_PTR ViAInt32;

typedef unsigned short ViUInt16;
typedef ViUInt16 _VI_PTR ViPUInt16;
typedef ViUInt16 _VI_PTR ViAUInt16;
typedef _VI_SIGNED short ViInt16;
typedef ViInt16 _VI_PTR ViPInt16;
typedef ViInt16 _VI_PTR ViAInt16;
typedef unsigned char ViUInt8;
typedef ViUInt8 _VI_PTR ViPUInt8;
typedef ViUInt8 _VI_PTR ViAUInt8;
typedef _VI_SIGNED char ViInt8;
typedef ViInt8 _VI_PTR ViPInt8;

typedef char ViChar;
typedef ViChar _VI_PTR ViPChar;
typedef unsigned char ViByte;
typedef ViByte _VI_PTR ViPByte;
typedef void _VI_PTR ViAddr;
typedef ViAddr _VI_PTR ViPAddr;
typedef float ViReal32;
typedef ViReal32 _VI_PTR ViPReal32;
typedef double ViReal64;
typedef ViReal64 _VI_PTR ViPReal64;

typedef ViPByte ViBuf;
typedef const ViByte _VI_PTR ViConstBuf;
typedef ViPByte ViPBuf;
typedef ViPChar ViString;
typedef const ViChar _VI_PTR ViConstString;
typedef ViPChar ViPString;
typedef ViString ViRsrc;
typedef ViString ViPRsrc;

typedef ViUInt16 ViBoolean;
typedef ViBoolean _VI_PTR ViPBoolean;
typedef ViInt32 ViStatus;
typedef ViStatus _VI_PTR ViPStatus;
typedef ViUInt32 ViVersion;
typedef ViVersion _VI_PTR ViPVersion;
typedef ViUInt32 ViObject;
typedef ViObject _VI_PTR ViPObject;
typedef ViObject ViSession;
typedef ViSession _VI_PTR ViPSession;
typedef ViUInt32 ViAttr;

/* clang-format off */
#define VI_SUCCESS          (0L)
#define VI_NULL             (0)
#define VI_TRUE             (1)
#define VI_FALSE            (0)
/* clang-format on */

#endif
