/*
 * Vexlo_Fundamental: register-level driver of the Vexlo 16-channel PXI DAC module.
 *
 * Plain C interface (C99 and C++). Every function returns a VISA status: 0 is success, positive values are
 * warnings, negative values are errors. A program opens a VISA default resource manager, opens one session per
 * module with Vexlo_Open, passes the returned handle to every other function and closes it with Vexlo_Close.
 */
#ifndef VEXLO_VEXLO_H
#define VEXLO_VEXLO_H

/* ---- VISA declarations ----
 * The VISA types and status codes of this interface, declared as the IVI Foundation's visatype.h and visa.h
 * declare them, so that a program may include a vendor's visa.h before or after this header:
 * - visa.h first: its guards (__VISATYPE_HEADER__, __VISA_HEADER__) are set, its typedefs and macros stand, and
 *   only what it lacks is added here;
 * - this header first: the same types are declared by the same rule (ViUInt32 and ViInt32 are unsigned int and
 *   int where long has 64 bits, unsigned long and long where it has 32, as LONG_MAX tells), and every macro is
 *   spelled token for token as in visa.h, so that visa.h repeats them silently. C99, unlike C11 and C++, does
 *   not allow a typedef to be repeated: there a visa.h on the include path is read here first.
 * The status codes are therefore of type long, as in visa.h; compare them, never deduce a type from them.
 * The formatter must leave these lines as they are: one space added inside (-2147483647L-1) makes the second
 * definition a different one. */
/* clang-format off */
#include <limits.h>

#if !defined(__VISA_HEADER__) && !defined(__cplusplus) && \
    (!defined(__STDC_VERSION__) || __STDC_VERSION__ < 201112L) && defined(__has_include)
#if __has_include(<visa.h>)
#include <visa.h>
#elif __has_include(<visatype.h>) && !defined(__VISATYPE_HEADER__)
#include <visatype.h>
#endif
#endif

#ifndef __VISATYPE_HEADER__
#if defined(LONG_MAX) && (LONG_MAX > 0x7FFFFFFFL)
typedef unsigned int ViUInt32;
typedef signed int ViInt32;
#else
typedef unsigned long ViUInt32;
typedef signed long ViInt32;
#endif
typedef unsigned short ViUInt16;
typedef signed short ViInt16;
typedef char ViChar;
typedef double ViReal64;
typedef ViChar* ViString;
typedef ViString ViRsrc;
typedef ViInt32 ViStatus;
typedef ViUInt32 ViObject;
typedef ViObject ViSession;
#endif
#ifndef __VISA_HEADER__
typedef ViUInt32 ViAccessMode;
#endif

/* The interface passes these as 32-bit values, whichever header declared them. */
#if defined(__cplusplus)
static_assert(sizeof(ViUInt32) == 4 && sizeof(ViInt32) == 4, "ViUInt32 and ViInt32 have 32 bits");
static_assert(sizeof(ViStatus) == 4, "ViStatus has 32 bits");
static_assert(sizeof(ViSession) == sizeof(ViUInt32), "ViSession is as wide as ViUInt32");
#else
typedef char vexlo_vi_int32_has_4_bytes[(sizeof(ViUInt32) == 4 && sizeof(ViInt32) == 4) ? 1 : -1];
typedef char vexlo_vi_status_has_4_bytes[sizeof(ViStatus) == 4 ? 1 : -1];
typedef char vexlo_vi_session_is_as_wide_as_vi_uint32[sizeof(ViSession) == sizeof(ViUInt32) ? 1 : -1];
#endif

/* Status codes (VISA standard names and values). */
#ifndef VI_SUCCESS
#define VI_SUCCESS          (0L)
#endif
#ifndef _VI_ERROR
#define _VI_ERROR           (-2147483647L-1)
#endif
#ifndef VI_WARN_CONFIG_NLOADED
#define VI_WARN_CONFIG_NLOADED      (0x3FFF0077L)
#endif
#ifndef VI_ERROR_INV_OBJECT
#define VI_ERROR_INV_OBJECT         (_VI_ERROR+0x3FFF000EL)
#endif
#ifndef VI_ERROR_RSRC_NFOUND
#define VI_ERROR_RSRC_NFOUND        (_VI_ERROR+0x3FFF0011L)
#endif
#ifndef VI_ERROR_TMO
#define VI_ERROR_TMO                (_VI_ERROR+0x3FFF0015L)
#endif
#ifndef VI_ERROR_ABORT
#define VI_ERROR_ABORT              (_VI_ERROR+0x3FFF0030L)
#endif
#ifndef VI_ERROR_INV_SETUP
#define VI_ERROR_INV_SETUP          (_VI_ERROR+0x3FFF003AL)
#endif
#ifndef VI_ERROR_ALLOC
#define VI_ERROR_ALLOC              (_VI_ERROR+0x3FFF003CL)
#endif
#ifndef VI_ERROR_IO
#define VI_ERROR_IO                 (_VI_ERROR+0x3FFF003EL)
#endif
#ifndef VI_ERROR_NSUP_OPER
#define VI_ERROR_NSUP_OPER          (_VI_ERROR+0x3FFF0067L)
#endif
#ifndef VI_ERROR_RSRC_BUSY
#define VI_ERROR_RSRC_BUSY          (_VI_ERROR+0x3FFF0072L)
#endif
#ifndef VI_ERROR_INV_PARAMETER
#define VI_ERROR_INV_PARAMETER      (_VI_ERROR+0x3FFF0078L)
#endif
#ifndef VI_ERROR_FILE_IO
#define VI_ERROR_FILE_IO            (_VI_ERROR+0x3FFF00A2L)
#endif
#ifndef VI_ERROR_CONN_LOST
#define VI_ERROR_CONN_LOST          (_VI_ERROR+0x3FFF00A6L)
#endif
/* clang-format on */

/* ---- Linkage ---- */
#if defined(_WIN32)
#if defined(VEXLO_BUILDING_LIBRARY)
#define VEXLO_API __declspec(dllexport)
#else
#define VEXLO_API __declspec(dllimport)
#endif
#define VEXLO_CALL __stdcall
#else
#if defined(VEXLO_BUILDING_LIBRARY)
#define VEXLO_API __attribute__((visibility("default")))
#else
#define VEXLO_API
#endif
#define VEXLO_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The supported module (PCI vendor id and device id; PCI_ID reads MODULE_PCI_ID) ---- */
#define MODULE_VENDOR_ID 0x5658u
#define MODULE_MODEL_CODE 0x1610u
#define MODULE_PCI_ID ((ViUInt32)((MODULE_MODEL_CODE << 16) | MODULE_VENDOR_ID))

/* ---- Value tables ---- */
#define VEXLO_CHANNEL_COUNT 16 /* channels 1 to 16; per-channel arrays have 16 elements, [c - 1] for channel c */

/* Sizes of the caller's text buffers, terminating NUL included. */
#define VEXLO_SERIAL_NUMBER_SIZE 21
#define VEXLO_REVISION_SIZE 9 /* board revision, calibration date, FPGA revision, driver revision */

/* Output function and output mode (Vexlo_ConfigOutputFunction). */
#define VEXLO_FUNCTION_DC 0
#define VEXLO_FUNCTION_WAVEFORM 1
#define VEXLO_MODE_VOLTAGE 0
#define VEXLO_MODE_CURRENT 1

/* Output relay state (Vexlo_SingleChOutputConnect, Vexlo_MultiChOutputConnect). */
#define VEXLO_DISCONNECTED 0
#define VEXLO_CONNECTED 1

/* Accepted levels: 0 to these bounds, both included. */
#define VEXLO_VOLTAGE_MAX 30.00000001
#define VEXLO_CURRENT_MAX 0.020000001

/* Waveforms. */
#define VEXLO_WAVEFORM_MAX_SAMPLES 0x100000u
#define VEXLO_PLAYBACK_CONTINUOUS 0
#define VEXLO_PLAYBACK_COUNTED 1
#define VEXLO_REPEAT_COUNT_MAX 10000u
#define VEXLO_SAMPLE_PERIOD_MIN_US 2.0
#define VEXLO_SAMPLE_PERIOD_MAX_US 512.0
#define VEXLO_SHAPE_SINE 0
#define VEXLO_SHAPE_SQUARE 1
#define VEXLO_SHAPE_TRIANGLE 2

/* Trigger source mask (Vexlo_ConfigTrigSource): any non-empty combination of these bits. */
#define VEXLO_TRIG_SOFTWARE 0x001u
#define VEXLO_TRIG_PXI_LINE8 0x002u
#define VEXLO_TRIG_PXI_LINE(n) (0x004u << (n)) /* PXI lines 0 to 7 */
#define VEXLO_TRIG_SOURCE_11 0x400u            /* eleventh source, no PXI line */
#define VEXLO_TRIG_ALL 0x7FFu

/* Software trigger strobe (Vexlo_ForceTrigger): 1 to 3. */
#define VEXLO_FORCE_SOFTWARE 1

/* PXI trigger lines 0 to 8 and their direction (Vexlo_ConfigPxiTriggers). */
#define VEXLO_PXI_LINE_COUNT 9
#define VEXLO_PXI_INPUT 0
#define VEXLO_PXI_DRIVEN_MODE1 1
#define VEXLO_PXI_DRIVEN_MODE2 2

/* Sample clocks 1 to 4 and their source codes (Vexlo_ConfigSampleClockSource). */
#define VEXLO_SAMPLE_CLOCK_COUNT 4
#define VEXLO_SAMPLE_CLK_DEFAULT 0
#define VEXLO_SAMPLE_CLK_PXI_LINE8 10
#define VEXLO_SAMPLE_CLK_PXI_LINE(n) (20 + (n)) /* PXI lines 0 to 7 */
#define VEXLO_SAMPLE_CLK_SOURCE_11 29

/* System clock sources 0 to 2 and front clock I/O state 0 or 1. */
#define VEXLO_SYSTEM_CLOCK_SOURCE_COUNT 3
#define VEXLO_FRONT_CLK_STATE0 0
#define VEXLO_FRONT_CLK_STATE1 1

/* Digital I/O: ports 1 and 2 of four lines; direction 0 input, 1 output. */
#define VEXLO_DIO_PORT_COUNT 2
#define VEXLO_DIO_LINES_PER_PORT 4
#define VEXLO_DIO_INPUT 0
#define VEXLO_DIO_OUTPUT 1

/* Self-test result. */
#define VEXLO_SELFTEST_PASSED 0
#define VEXLO_SELFTEST_FAILED 1

/* ---- The session handle: opaque, owned by the library from Vexlo_Open to Vexlo_Close ---- */
typedef struct ModuleSession ModuleSession;

/* ---- Sessions ---- */
VEXLO_API ViStatus VEXLO_CALL Vexlo_OpenDefaultRM(ViSession* resourceManager);
VEXLO_API ViStatus VEXLO_CALL Vexlo_CloseDefaultRM(ViSession resourceManager);
VEXLO_API ViStatus VEXLO_CALL Vexlo_Open(ViSession resourceManager, ViRsrc resourceName, ViAccessMode accessMode,
                                         ViUInt32 openTimeout, ModuleSession** session);
VEXLO_API ViStatus VEXLO_CALL Vexlo_Close(ModuleSession* session);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryVisaInstrHandler(ModuleSession* session, ViSession* instrument);

/* ---- Identity and status ---- */
VEXLO_API ViStatus VEXLO_CALL Vexlo_QuerySlotNumber(ModuleSession* session, ViInt16* slotNumber);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QuerySerialNumber(ModuleSession* session, ViChar* serialNumber /* [21] */);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryBoardRevision(ModuleSession* session, ViChar* boardRevision /* [9] */);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryCalibrationDate(ModuleSession* session, ViChar* calibrationDate /* [9] */);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryFPGARevision(ModuleSession* session, ViChar* fpgaRevision /* [9] */);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryDriverRevision(ModuleSession* session, ViChar* driverRevision /* [9] */);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryModuleStatus(ModuleSession* session, ViUInt32* status);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryChannelStatus(ModuleSession* session, ViInt16 channel, ViInt32* status);
VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigBoardInformation(ModuleSession* session, const ViChar* serialNumber,
                                                           const ViChar* boardRevision);
VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigCalibrationDate(ModuleSession* session, const ViChar* calibrationDate);
VEXLO_API ViStatus VEXLO_CALL Vexlo_WriteFpgaBits(ModuleSession* session, const ViChar* path);

/* ---- Analog output ---- */
/* The four arrays hold 16 values each and are read and written (see the documentation). */
VEXLO_API ViStatus VEXLO_CALL Vexlo_WriteCalCoefficients(ModuleSession* session, ViReal64* vGain, ViReal64* vOffset,
                                                         ViReal64* iGain, ViReal64* iOffset);
VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigOutputFunction(ModuleSession* session, ViUInt16 channel, ViUInt16 function,
                                                         ViUInt16 outputMode);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryOutputFunction(ModuleSession* session, ViUInt16 channel, ViUInt16* function,
                                                        ViUInt16* outputMode);
VEXLO_API ViStatus VEXLO_CALL Vexlo_SingleChOutputConnect(ModuleSession* session, ViUInt16 channel, ViUInt16 state);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QuerySingleChOutputConnect(ModuleSession* session, ViUInt16 channel,
                                                               ViUInt16* state);
VEXLO_API ViStatus VEXLO_CALL Vexlo_MultiChOutputConnect(ModuleSession* session, const ViUInt16* states /* [16] */);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryMultiChOutputConnect(ModuleSession* session, ViUInt16* states /* [16] */);
VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigureDcAmplitude(ModuleSession* session, ViUInt16 channel, ViReal64 level);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryDcAmplitude(ModuleSession* session, ViUInt16 channel, ViReal64* level);

/* ---- Waveforms ---- */
VEXLO_API ViStatus VEXLO_CALL Vexlo_WaveformSetData(ModuleSession* session, ViUInt16 channel, ViUInt32 count,
                                                    const ViReal64* data);
VEXLO_API ViStatus VEXLO_CALL Vexlo_WaveformDelete(ModuleSession* session, ViUInt16 channel);
VEXLO_API ViStatus VEXLO_CALL Vexlo_WaveformCreateFromFile(ModuleSession* session, ViUInt16 channel,
                                                           const ViChar* fileName, ViUInt32 count);
VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigWaveformPlayback(ModuleSession* session, ViUInt16 channel,
                                                           ViUInt16 playbackMode, ViUInt32 repeatCount,
                                                           ViReal64 samplePeriod);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryWaveformPlayback(ModuleSession* session, ViUInt16 channel,
                                                          ViUInt16* playbackMode, ViUInt32* repeatCount,
                                                          ViReal64* samplePeriod);
VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigWaveform(ModuleSession* session, ViUInt16 channel, ViUInt16 shape,
                                                   ViReal64 frequency, ViReal64 amplitude, ViReal64 offset,
                                                   ViReal64 phase, ViReal64 dutyCycle);

/* ---- Triggers, clocks and digital I/O ---- */
VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigTrigSource(ModuleSession* session, ViUInt16 channel, ViUInt16 triggerSource,
                                                     ViUInt16 triggerFlag);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryTrigSource(ModuleSession* session, ViUInt16 channel, ViUInt16* triggerSource,
                                                    ViUInt16* triggerFlag);
VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigPxiTriggers(ModuleSession* session, ViUInt16 line, ViUInt16 direction);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryPxiTriggers(ModuleSession* session, ViUInt16 line, ViUInt16* direction);
VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigSampleClockSource(ModuleSession* session, ViUInt16 sampleClock,
                                                            ViUInt16 source);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QuerySampleClockSource(ModuleSession* session, ViUInt16 sampleClock,
                                                           ViUInt16* source);
VEXLO_API ViStatus VEXLO_CALL Vexlo_InitiateTrigger(ModuleSession* session, ViUInt16 channel);
VEXLO_API ViStatus VEXLO_CALL Vexlo_AbortTrigger(ModuleSession* session, ViUInt16 channel);
VEXLO_API ViStatus VEXLO_CALL Vexlo_ForceTrigger(ModuleSession* session, ViUInt16 triggerMask);
VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigClkSource(ModuleSession* session, ViUInt16 clockSource);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QuerySystemClockSource(ModuleSession* session, ViUInt16* clockSource);
VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigFrontClkIO(ModuleSession* session, ViUInt16 frontClkState);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryFrontClkIO(ModuleSession* session, ViUInt16* frontClkState);
VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigDigitalIODirection(ModuleSession* session, ViUInt16 port, ViUInt16 direction);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryDigitalIODirection(ModuleSession* session, ViUInt16 port, ViUInt16* direction);
VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigDigitalIOLines(ModuleSession* session, ViUInt16 port,
                                                         const ViUInt16* lines /* [4] */);
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryDigitalIOLines(ModuleSession* session, ViUInt16 port,
                                                        ViUInt16* lines /* [4] */);

/* ---- Maintenance ---- */
VEXLO_API ViStatus VEXLO_CALL Vexlo_Reset(ModuleSession* session);
VEXLO_API ViStatus VEXLO_CALL Vexlo_PerformSelfTest(ModuleSession* session, ViInt16* result);
VEXLO_API ViStatus VEXLO_CALL Vexlo_PerformExtendedSelfTest(ModuleSession* session, ViInt16* result);

#ifdef __cplusplus
}
#endif

#endif /* VEXLO_VEXLO_H */
