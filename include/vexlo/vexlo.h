/**
 * @file vexlo.h
 * Vexlo_Fundamental: register-level driver of the Vexlo 16-channel PXI DAC module.
 *
 * Plain C interface (C99 and C++). Every function returns a VISA status: 0 is success, positive values are
 * warnings, negative values are errors. A program opens a VISA default resource manager, opens one session per
 * module with Vexlo_Open, passes the returned handle to every other function and closes it with Vexlo_Close.
 *
 * Threads: a session is used by one thread at a time; calls on one module, through one session or several, must
 * not overlap (flash operations, the memory port and the read-modify-writes of shared registers all span several
 * register accesses). The library takes no lock: a program that calls from several threads makes its calls on
 * one module one at a time; calls on different modules may run in parallel.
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
#if defined(VEXLO_DOXYGEN)
#elif defined(__cplusplus)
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

/* ---- Unused results ----
 * Every function returns a status that must be looked at: C++17 and later (and C23) warn when a call's result is
 * dropped; a (void) cast says it is dropped on purpose. No effect on the ABI. */
#if defined(__cplusplus) && (__cplusplus >= 201703L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201703L))
#define VEXLO_NODISCARD [[nodiscard]]
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ > 201710L && defined(__has_c_attribute)
#if __has_c_attribute(nodiscard)
#define VEXLO_NODISCARD [[nodiscard]]
#else
#define VEXLO_NODISCARD
#endif
#else
#define VEXLO_NODISCARD
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The supported module (PCI vendor id and device id; PCI_ID reads MODULE_PCI_ID) ---- */
#define MODULE_VENDOR_ID 0x5658u  /**< PCI vendor id of the module, VISA's manufacturer id */
#define MODULE_MODEL_CODE 0x1610u /**< PCI device id of the module, VISA's model code */
/** The module's identity word in PCI configuration space: device id in bits 16-31, vendor id in bits 0-15. */
#define MODULE_PCI_ID ((ViUInt32)((MODULE_MODEL_CODE << 16) | MODULE_VENDOR_ID))

/** @name Value tables
 *  The values the functions take and give, by the function they belong to.
 *  @{ */
#define VEXLO_CHANNEL_COUNT 16 /**< channels 1 to 16; per-channel arrays have 16 elements, [c - 1] for channel c */

/* Sizes of the caller's text buffers, terminating NUL included. */
#define VEXLO_SERIAL_NUMBER_SIZE 21 /**< serial number buffer, NUL included */
#define VEXLO_REVISION_SIZE 9 /**< board revision, calibration date, FPGA and driver revision buffers, NUL included */

/* Output function and output mode (Vexlo_ConfigOutputFunction). */
#define VEXLO_FUNCTION_DC 0       /**< output function: the DC level */
#define VEXLO_FUNCTION_WAVEFORM 1 /**< output function: waveform playback */
#define VEXLO_MODE_VOLTAGE 0      /**< output mode: voltage, 0 to 30 V */
#define VEXLO_MODE_CURRENT 1      /**< output mode: current, 0 to 20 mA */

/* Output relay state (Vexlo_SingleChOutputConnect, Vexlo_MultiChOutputConnect). */
#define VEXLO_DISCONNECTED 0 /**< output relay open */
#define VEXLO_CONNECTED 1    /**< output relay closed */

/* Accepted levels: 0 to these bounds, both included. */
#define VEXLO_VOLTAGE_MAX 30.00000001  /**< highest level in voltage mode, volts */
#define VEXLO_CURRENT_MAX 0.020000001  /**< highest level in current mode, amperes */

/* Waveforms. */
#define VEXLO_WAVEFORM_MAX_SAMPLES 0x100000u /**< samples a channel's waveform memory holds (1,048,576) */
#define VEXLO_PLAYBACK_CONTINUOUS 0          /**< playback mode: repeat until stopped */
#define VEXLO_PLAYBACK_COUNTED 1             /**< playback mode: play the repeat count's number of times */
#define VEXLO_REPEAT_COUNT_MAX 10000u        /**< highest repeat count of counted playback */
#define VEXLO_SAMPLE_PERIOD_MIN_US 2.0       /**< shortest sample period, microseconds */
#define VEXLO_SAMPLE_PERIOD_MAX_US 512.0     /**< longest sample period, microseconds */
#define VEXLO_SHAPE_SINE 0                   /**< standard waveform: sine */
#define VEXLO_SHAPE_SQUARE 1                 /**< standard waveform: square with duty cycle */
#define VEXLO_SHAPE_TRIANGLE 2               /**< standard waveform: triangle */

/* Trigger source mask (Vexlo_ConfigTrigSource): any non-empty combination of these bits. */
#define VEXLO_TRIG_SOFTWARE 0x001u            /**< trigger source: the software trigger (Vexlo_ForceTrigger) */
#define VEXLO_TRIG_PXI_LINE8 0x002u           /**< trigger source: PXI trigger line 8 */
#define VEXLO_TRIG_PXI_LINE(n) (0x004u << (n)) /**< trigger source: PXI trigger line n, 0 to 7 */
#define VEXLO_TRIG_SOURCE_11 0x400u           /**< trigger source: the eleventh source, no PXI line */
#define VEXLO_TRIG_ALL 0x7FFu                 /**< every trigger source */

/* Software trigger strobe (Vexlo_ForceTrigger): 1 to 3. */
#define VEXLO_FORCE_SOFTWARE 1 /**< the software trigger bit of Vexlo_ForceTrigger's mask */

/* PXI trigger lines 0 to 8 and their direction (Vexlo_ConfigPxiTriggers). */
#define VEXLO_PXI_LINE_COUNT 9   /**< PXI trigger lines 0 to 8 */
#define VEXLO_PXI_INPUT 0        /**< line direction: input, not driven by the module */
#define VEXLO_PXI_DRIVEN_MODE1 1 /**< line direction: driven by the module, first mode */
#define VEXLO_PXI_DRIVEN_MODE2 2 /**< line direction: driven by the module, second mode */

/* Sample clocks 1 to 4 and their source codes (Vexlo_ConfigSampleClockSource). */
#define VEXLO_SAMPLE_CLOCK_COUNT 4             /**< sample clocks 1 to 4 */
#define VEXLO_SAMPLE_CLK_DEFAULT 0             /**< sample clock source: the module's own */
#define VEXLO_SAMPLE_CLK_PXI_LINE8 10          /**< sample clock source: PXI trigger line 8 */
#define VEXLO_SAMPLE_CLK_PXI_LINE(n) (20 + (n)) /**< sample clock source: PXI trigger line n, 0 to 7 */
#define VEXLO_SAMPLE_CLK_SOURCE_11 29          /**< sample clock source: the eleventh source */

/* System clock sources 0 to 2 and front clock I/O state 0 or 1. */
#define VEXLO_SYSTEM_CLOCK_SOURCE_COUNT 3 /**< system clock sources 0 to 2 */
#define VEXLO_FRONT_CLK_STATE0 0          /**< front clock I/O state 0 */
#define VEXLO_FRONT_CLK_STATE1 1          /**< front clock I/O state 1 (selects system clock source 0) */

/* Digital I/O: ports 1 and 2 of four lines; direction 0 input, 1 output. */
#define VEXLO_DIO_PORT_COUNT 2     /**< digital I/O ports 1 and 2 */
#define VEXLO_DIO_LINES_PER_PORT 4 /**< lines of a digital I/O port */
#define VEXLO_DIO_INPUT 0          /**< port direction: input */
#define VEXLO_DIO_OUTPUT 1         /**< port direction: output */

/* Self-test result. */
#define VEXLO_SELFTEST_PASSED 0 /**< self-test result: passed */
#define VEXLO_SELFTEST_FAILED 1 /**< self-test result: failed */
/** @} */

/** The session handle: opaque, owned by the library from Vexlo_Open to a successful Vexlo_Close. A session is
 *  used by one thread at a time; calls on one module, through one session or several, must not overlap (see
 *  Threads at the top of this header). */
typedef struct ModuleSession ModuleSession;

/**
 * @defgroup sessions Sessions
 * Opening and closing the resource manager and a module. Every function that takes a ModuleSession first makes
 * the entry checks: a null handle gives VI_ERROR_INV_PARAMETER, a handle whose tag is not the module's identity
 * word VI_ERROR_INV_OBJECT, a failing read of the module's PCI_ID word its VISA status, and a PCI_ID that no
 * longer reads MODULE_PCI_ID (module gone from the bus, or replaced) VI_ERROR_CONN_LOST.
 * @{
 */

/** Opens the VISA default resource manager.
 *  @param resourceManager out: the resource-manager session.
 *  @return VI_ERROR_INV_PARAMETER for a null pointer; otherwise the status of viOpenDefaultRM, unchanged. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_OpenDefaultRM(ViSession* resourceManager);

/** Closes a resource manager opened with Vexlo_OpenDefaultRM. Makes no checks.
 *  @param resourceManager the resource-manager session.
 *  @return the status of viClose, unchanged: VI_SUCCESS; for example VI_ERROR_INV_OBJECT for a session that is
 *  not open, or the warning VI_WARN_NULL_OBJECT (0x3FFF0082) for session 0. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_CloseDefaultRM(ViSession resourceManager);

/** Opens a session on a module: opens the VISA resource, checks its manufacturer id and model code, reads the
 *  module's PCI_ID, loads its identity texts and calibration records from flash and, on the first open after the
 *  module was powered up, runs its start-up sequence and Vexlo_Reset and marks it initialised (about 1.3 s; a
 *  repaired calibration block adds up to some seconds of flash writes). Waits by busy-waiting.
 *  @param resourceManager a session from Vexlo_OpenDefaultRM.
 *  @param resourceName the VISA resource, for example "PXI0::CHASSIS1::SLOT2::INSTR".
 *  @param accessMode passed to viOpen unchanged (0 for the default).
 *  @param openTimeout passed to viOpen unchanged, in milliseconds.
 *  @param session out: the new handle, written only on VI_SUCCESS or VI_WARN_CONFIG_NLOADED.
 *  @return VI_SUCCESS; VI_WARN_CONFIG_NLOADED when a channel's calibration records were unusable and default
 *  coefficients are in use (the handle is valid); VI_ERROR_INV_PARAMETER for a null out-pointer (nothing
 *  opened); VI_ERROR_INV_OBJECT from viOpen for a resource manager that is not open; VI_ERROR_RSRC_NFOUND
 *  when the resource is not found or is another maker's or another model; VI_ERROR_INV_RSRC_NAME from viOpen
 *  for a malformed resource name; VI_ERROR_ALLOC when the
 *  record cannot be allocated; VI_ERROR_CONN_LOST when PCI_ID does not read MODULE_PCI_ID; VI_ERROR_NSUP_OPER
 *  on the first open after power-up of a module without waveform memory (its reset cannot finish); VI_ERROR_TMO
 *  for a flash device that does not answer; any VISA status of viOpen, viGetAttribute or a register access. On
 *  every failure the record is released and the VISA session closed; *session is left untouched. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_Open(ViSession resourceManager, ViRsrc resourceName,
                                                         ViAccessMode accessMode, ViUInt32 openTimeout,
                                                         ModuleSession** session);

/** Closes the VISA session and releases the record. Touches no module register: the module keeps its settings.
 *  The handle must not be used again after VI_SUCCESS.
 *  @param session the handle.
 *  @return VI_SUCCESS; the entry checks' statuses (VI_ERROR_INV_PARAMETER, VI_ERROR_INV_OBJECT,
 *  VI_ERROR_CONN_LOST, a VISA status of the PCI_ID read); VI_ERROR_INV_OBJECT when viClose fails, and the
 *  record is then kept. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_Close(ModuleSession* session);

/** Gives the VISA instrument session the handle uses, for the caller's own VISA calls.
 *  @param session the handle.
 *  @param instrument out: the VISA instrument session.
 *  @return VI_SUCCESS; the entry checks' statuses (a VISA status of the
 *  identity read among them); VI_ERROR_INV_PARAMETER for a null out-pointer. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryVisaInstrHandler(ModuleSession* session,
                                                                         ViSession* instrument);
/** @} */

/**
 * @defgroup identity Identity and status
 * The identity texts are read from flash at open into the session; their queries read no register beyond the
 * entry checks and copy exactly the buffer's size (the text, then NUL bytes to the end).
 * @{
 */

/** Gives the chassis slot the module sits in, as VISA reported it at open.
 *  @param session the handle.
 *  @param slotNumber out: the slot.
 *  @return VI_SUCCESS; the entry checks' statuses (a VISA status of the
 *  identity read among them); VI_ERROR_INV_PARAMETER for a null out-pointer. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QuerySlotNumber(ModuleSession* session, ViInt16* slotNumber);

/** Gives the module's serial number (at most 20 characters; dashes when flash held no printable text).
 *  @param session the handle.
 *  @param serialNumber out: a buffer of VEXLO_SERIAL_NUMBER_SIZE (21) bytes, filled and terminated.
 *  @return VI_SUCCESS; the entry checks' statuses (a VISA status of the
 *  identity read among them); VI_ERROR_INV_PARAMETER for a null buffer. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QuerySerialNumber(ModuleSession* session,
                                                                     ViChar* serialNumber /* [21] */);

/** Gives the module's board revision (8 characters, a date such as "20240115").
 *  @param session the handle.
 *  @param boardRevision out: a buffer of VEXLO_REVISION_SIZE (9) bytes, filled and terminated.
 *  @return VI_SUCCESS; the entry checks' statuses (a VISA status of the
 *  identity read among them); VI_ERROR_INV_PARAMETER for a null buffer. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryBoardRevision(ModuleSession* session,
                                                                      ViChar* boardRevision /* [9] */);

/** Gives the date of the module's last calibration (8 characters, YYYYMMDD).
 *  @param session the handle.
 *  @param calibrationDate out: a buffer of VEXLO_REVISION_SIZE (9) bytes, filled and terminated.
 *  @return VI_SUCCESS; the entry checks' statuses (a VISA status of the
 *  identity read among them); VI_ERROR_INV_PARAMETER for a null buffer. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryCalibrationDate(ModuleSession* session,
                                                                        ViChar* calibrationDate /* [9] */);

/** Gives the revision of the module's FPGA, read at open: 8 characters, one per 4-bit group of the revision
 *  word, most significant first ('0' plus the group's value, so ':' to '?' for 10 to 15).
 *  @param session the handle.
 *  @param fpgaRevision out: a buffer of VEXLO_REVISION_SIZE (9) bytes, filled and terminated.
 *  @return VI_SUCCESS; the entry checks' statuses (a VISA status of the
 *  identity read among them); VI_ERROR_INV_PARAMETER for a null buffer. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryFPGARevision(ModuleSession* session,
                                                                     ViChar* fpgaRevision /* [9] */);

/** Gives this driver's revision text (a fixed text, not the library's package version).
 *  @param session the handle.
 *  @param driverRevision out: a buffer of VEXLO_REVISION_SIZE (9) bytes, filled and terminated.
 *  @return VI_SUCCESS; the entry checks' statuses (a VISA status of the
 *  identity read among them); VI_ERROR_INV_PARAMETER for a null buffer. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryDriverRevision(ModuleSession* session,
                                                                       ViChar* driverRevision /* [9] */);

/** Reads the module status word MODULE_STATUS now and passes it on whole.
 *  @param session the handle.
 *  @param status out: the word, written only on success.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null out-pointer; the VISA
 *  status of a failing read. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryModuleStatus(ModuleSession* session, ViUInt32* status);

/** Gives a channel's state from its control word: 0, 1 or 2, counting the module's channel status bit and the
 *  channel's run bit.
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @param status out: 0, 1 or 2, written only on success.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null out-pointer or a channel
 *  outside 1 to 16; the VISA status of a failing read. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryChannelStatus(ModuleSession* session, ViInt16 channel,
                                                                      ViInt32* status);

/** Writes the serial number and board revision to the module's data flash (erases its sector, programs both
 *  fields, locks the flash again) and updates this session's copies; other sessions see them when reopened. A
 *  service function for building a module. Takes up to some seconds (the sector erase).
 *  @param session the handle.
 *  @param serialNumber up to 20 characters are stored; the next open reads a field holding anything but
 *  printable ASCII as dashes.
 *  @param boardRevision a date YYYYMMDD (read as "%4d%2d%2d": year 2000 to 2100, month 1 to 12, day 1 to 31);
 *  its first 8 bytes are stored as given.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null text or a board revision
 *  that is not such a date (nothing written); VI_ERROR_TMO for a flash device that does not answer; a VISA
 *  status. After a flash failure the write lock is set again and the field reads as its default at the next
 *  open. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigBoardInformation(ModuleSession* session,
                                                                          const ViChar* serialNumber,
                                                                          const ViChar* boardRevision);

/** Writes the calibration date to the module's data flash and updates this session's copy. Takes up to some
 *  seconds (the sector erase).
 *  @param session the handle.
 *  @param calibrationDate a date YYYYMMDD, as for the board revision; its first 8 bytes are stored.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null text or one that is not
 *  such a date (nothing written); VI_ERROR_TMO for a flash device that does not answer; a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigCalibrationDate(ModuleSession* session,
                                                                         const ViChar* calibrationDate);

/** Stores a new FPGA configuration image from a file in the module's FPGA flash and verifies it by reading it
 *  back; the module loads it when it next configures its FPGA. Long: about three minutes of busy-waiting for a
 *  700 KiB image, on the caller's thread, with no progress report and no cancel.
 *  @param session the handle.
 *  @param path the image file, raw binary of at least 716,800 bytes, opened with the C library as given.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null path or a file that
 *  cannot be opened; VI_ERROR_FILE_IO for a file shorter than 716,800 bytes (nothing written); VI_ERROR_ALLOC
 *  when the buffers cannot be had or the file reads short; VI_ERROR_TMO for a flash device that does not
 *  answer; VI_ERROR_IO when the image reads back wrong; a VISA status. A failure once erasing has begun leaves
 *  no valid image in the region until a later call succeeds. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_WriteFpgaBits(ModuleSession* session, const ViChar* path);
/** @} */

/**
 * @defgroup analog Analog output
 * Levels are in volts or amperes as the channel's output mode says at the time of the call.
 * @{
 */

/** Applies gain and offset corrections, measured under the present calibration, to all 16 channels at once:
 *  composes them with the session's coefficients (new gain = a x gain, new offset = a x offset + b), checks the
 *  results (gains 0.98 to 1.02, offsets within 0.6 V or 0.0004 A) and, only when every channel passes, keeps
 *  them and rewrites the calibration block in flash (an erase and 32 programs: seconds).
 *  @param session the handle.
 *  @param vGain in: voltage gain corrections of channels 1 to 16; out: the composed gains.
 *  @param vOffset in: voltage offset corrections, in volts; out: the composed offsets.
 *  @param iGain in: current gain corrections; out: the composed gains.
 *  @param iOffset in: current offset corrections, in amperes; out: the composed offsets.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null array or a composed value
 *  out of range (the coefficients and the flash are untouched; the arrays hold the values composed so far, the
 *  failing element replaced by its default); VI_ERROR_TMO or a VISA status of the flash store, after which the
 *  session holds the new coefficients and the flash may be partly erased (the next open may warn). */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_WriteCalCoefficients(ModuleSession* session, ViReal64* vGain,
                                                                        ViReal64* vOffset, ViReal64* iGain,
                                                                        ViReal64* iOffset);

/** Selects a channel's output function (DC level or waveform playback) and output mode (voltage or current).
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @param function VEXLO_FUNCTION_DC or VEXLO_FUNCTION_WAVEFORM.
 *  @param outputMode VEXLO_MODE_VOLTAGE or VEXLO_MODE_CURRENT.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a function or mode above 1 or a
 *  channel outside 1 to 16; VI_ERROR_NSUP_OPER for the waveform function on a module without waveform memory;
 *  VI_ERROR_RSRC_BUSY while the channel runs (stop it with Vexlo_AbortTrigger); a VISA status. A refusal
 *  writes nothing. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigOutputFunction(ModuleSession* session, ViUInt16 channel,
                                                                        ViUInt16 function, ViUInt16 outputMode);

/** Reads a channel's output function and output mode.
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @param function out: VEXLO_FUNCTION_DC or VEXLO_FUNCTION_WAVEFORM.
 *  @param outputMode out: VEXLO_MODE_VOLTAGE or VEXLO_MODE_CURRENT.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null out-pointer or a channel
 *  outside 1 to 16; a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryOutputFunction(ModuleSession* session, ViUInt16 channel,
                                                                       ViUInt16* function, ViUInt16* outputMode);

/** Closes or opens a channel's output relay. Opening stops the channel first and waits 1 ms before the relay
 *  opens; closing leaves the run state alone. Waits 1 ms either way.
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @param state VEXLO_CONNECTED or VEXLO_DISCONNECTED.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a state above 1 or a channel
 *  outside 1 to 16; a VISA status (a failure between the two writes can leave the channel stopped with its
 *  relay still closed). */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_SingleChOutputConnect(ModuleSession* session, ViUInt16 channel,
                                                                         ViUInt16 state);

/** Reads whether a channel's output relay is closed.
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @param state out: VEXLO_CONNECTED or VEXLO_DISCONNECTED.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null out-pointer or a channel
 *  outside 1 to 16; a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QuerySingleChOutputConnect(ModuleSession* session,
                                                                              ViUInt16 channel, ViUInt16* state);

/** Sets the relays of all 16 channels, channel 1 first, each as Vexlo_SingleChOutputConnect does (about 16 ms).
 *  @param session the handle.
 *  @param states 16 values, VEXLO_CONNECTED or VEXLO_DISCONNECTED, element c - 1 for channel c.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null array or any element
 *  above 1 (no channel touched); a VISA status, the channels before keeping their new setting. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_MultiChOutputConnect(ModuleSession* session,
                                                                        const ViUInt16* states /* [16] */);

/** Reads the relays of all 16 channels.
 *  @param session the handle.
 *  @param states out: 16 values, element c - 1 for channel c.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null array; a VISA status,
 *  the later elements then unwritten. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryMultiChOutputConnect(ModuleSession* session,
                                                                             ViUInt16* states /* [16] */);

/** Sets a channel's calibrated DC level in its present output mode; the module latches it on the channel's next
 *  trigger. Allowed while the channel runs. The level is held as the nearest 16-bit DAC code.
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @param level 0 to VEXLO_VOLTAGE_MAX volts in voltage mode, 0 to VEXLO_CURRENT_MAX amperes in current mode.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a channel outside 1 to 16 or a
 *  level outside the mode's range, NaN included (nothing written); a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigureDcAmplitude(ModuleSession* session, ViUInt16 channel,
                                                                        ViReal64 level);

/** Reads a channel's DC level back from its DAC code through the calibration, in its present output mode.
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @param level out: volts or amperes.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null out-pointer or a channel
 *  outside 1 to 16; a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryDcAmplitude(ModuleSession* session, ViUInt16 channel,
                                                                    ViReal64* level);
/** @} */

/**
 * @defgroup waveforms Waveforms
 * Each channel owns 1,048,576 samples of the module's waveform memory; samples are in volts or amperes as the
 * channel's output mode says. A module without waveform memory refuses these with VI_ERROR_NSUP_OPER.
 * @{
 */

/** Stores a waveform in a channel's memory, converted through the channel's calibration to 16-bit codes.
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @param count 1 to VEXLO_WAVEFORM_MAX_SAMPLES samples.
 *  @param data count samples, each 0 to the mode's maximum (VEXLO_VOLTAGE_MAX V or VEXLO_CURRENT_MAX A).
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a count of 0 or above 1,048,576,
 *  null data, a channel outside 1 to 16 or a sample out of range; VI_ERROR_NSUP_OPER on a module without
 *  waveform memory; VI_ERROR_RSRC_BUSY while the channel runs; a VISA status. Nothing is rolled back: after an
 *  out-of-range sample or a failed transfer the region holds the new samples up to the failing group of four and
 *  the old ones after it, and the new length is already set. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_WaveformSetData(ModuleSession* session, ViUInt16 channel,
                                                                   ViUInt32 count, const ViReal64* data);

/** Clears a channel's whole waveform region (1 MiB of memory words: a long call).
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_NSUP_OPER on a module without waveform memory;
 *  VI_ERROR_RSRC_BUSY while any channel runs; VI_ERROR_INV_PARAMETER for a channel outside 1 to 16; a VISA
 *  status, the rest of the region then uncleared. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_WaveformDelete(ModuleSession* session, ViUInt16 channel);

/** Reads count values from a text file (numbers as the C library's "%lf" reads them, separated by commas or
 *  white space) and stores them as with Vexlo_WaveformSetData.
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @param fileName the file's path, opened with the C library as given.
 *  @param count 1 to VEXLO_WAVEFORM_MAX_SAMPLES values to read.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null name, a count of 0 or
 *  above 1,048,576, a channel outside 1 to 16, a file that cannot be opened or a value out of range;
 *  VI_ERROR_NSUP_OPER on a module without waveform memory; VI_ERROR_RSRC_BUSY while the channel runs;
 *  VI_ERROR_ALLOC when memory for the values cannot be had; VI_ERROR_FILE_IO for a file with fewer readable
 *  values than count (nothing written); a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_WaveformCreateFromFile(ModuleSession* session, ViUInt16 channel,
                                                                          const ViChar* fileName, ViUInt32 count);

/** Sets how a channel plays its waveform: continuously or a counted number of times, and its sample period,
 *  which the module holds in steps of 2 us (the period set is 2 x (n + 1) us for the code n the period gives).
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @param playbackMode VEXLO_PLAYBACK_CONTINUOUS or VEXLO_PLAYBACK_COUNTED.
 *  @param repeatCount 1 to VEXLO_REPEAT_COUNT_MAX plays (counted mode; checked in both modes).
 *  @param samplePeriod VEXLO_SAMPLE_PERIOD_MIN_US to VEXLO_SAMPLE_PERIOD_MAX_US microseconds.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a mode above 1, a repeat count
 *  outside 1 to 10000, a period outside 2 to 512 us or a channel outside 1 to 16; VI_ERROR_NSUP_OPER on a module
 *  without waveform memory; VI_ERROR_RSRC_BUSY for a new repeat count in counted mode while the channel runs; a
 *  VISA status (when the repeat count write fails, the mode and period are already set). */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigWaveformPlayback(ModuleSession* session, ViUInt16 channel,
                                                                          ViUInt16 playbackMode,
                                                                          ViUInt32 repeatCount,
                                                                          ViReal64 samplePeriod);

/** Reads a channel's playback mode, repeat count and sample period.
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @param playbackMode out: VEXLO_PLAYBACK_CONTINUOUS or VEXLO_PLAYBACK_COUNTED.
 *  @param repeatCount out: the number of plays.
 *  @param samplePeriod out: microseconds.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null out-pointer or a channel
 *  outside 1 to 16; a VISA status (when the repeat count read fails, the mode and period are already stored). */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryWaveformPlayback(ModuleSession* session, ViUInt16 channel,
                                                                         ViUInt16* playbackMode,
                                                                         ViUInt32* repeatCount,
                                                                         ViReal64* samplePeriod);

/** Synthesises one period of a sine, square or triangle, stores it as with Vexlo_WaveformSetData and sets the
 *  channel's sample period so that the period repeats at the frequency asked (the playback mode and count stay
 *  as they were).
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @param shape VEXLO_SHAPE_SINE, VEXLO_SHAPE_SQUARE or VEXLO_SHAPE_TRIANGLE.
 *  @param frequency 0.99999999 to 50000.00001 Hz.
 *  @param amplitude peak to peak, in volts or amperes; the wave offset +/- amplitude / 2 must lie within 0 and
 *  the mode's maximum.
 *  @param offset the centre value, in volts or amperes, at least 0.
 *  @param phase -360.00000001 to 360.00000001 degrees.
 *  @param dutyCycle percent of the period at the high level, 19.99999999 to 80.00000001; the square only.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_NSUP_OPER on a module without waveform memory;
 *  VI_ERROR_INV_PARAMETER for a channel outside 1 to 16, a value out of range (checked after the channel's
 *  mode is read), an unknown shape or no memory for the samples; VI_ERROR_RSRC_BUSY while the channel runs; a
 *  VISA status (after a failed period write the new samples are stored with the old period). */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigWaveform(ModuleSession* session, ViUInt16 channel,
                                                                  ViUInt16 shape, ViReal64 frequency,
                                                                  ViReal64 amplitude, ViReal64 offset,
                                                                  ViReal64 phase, ViReal64 dutyCycle);
/** @} */

/**
 * @defgroup timing Triggers, clocks and digital I/O
 * A PXI trigger line has at most one role at a time: driven by the module, listened to by channel triggers, or
 * listened to by sample clocks; a configuration that would give it a second refuses with VI_ERROR_INV_SETUP and
 * writes nothing.
 * @{
 */

/** Chooses the trigger sources a channel listens to. Allowed while the channel runs.
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @param triggerSource a non-empty mask of VEXLO_TRIG_* bits (0x001 to 0x7FF).
 *  @param triggerFlag 0 or 1, kept with the sources.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a channel outside 1 to 16, a mask
 *  of 0 or above 0x7FF or a flag above 1; VI_ERROR_INV_SETUP when a chosen PXI line is driven by the module or
 *  is a sample clock's source; a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigTrigSource(ModuleSession* session, ViUInt16 channel,
                                                                    ViUInt16 triggerSource, ViUInt16 triggerFlag);

/** Reads a channel's trigger source mask and flag.
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @param triggerSource out: the mask.
 *  @param triggerFlag out: 0 or 1.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null out-pointer or a channel
 *  outside 1 to 16; a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryTrigSource(ModuleSession* session, ViUInt16 channel,
                                                                   ViUInt16* triggerSource, ViUInt16* triggerFlag);

/** Sets a PXI trigger line's direction: an input, or driven by the module in one of two modes.
 *  @param session the handle.
 *  @param line 0 to 8.
 *  @param direction VEXLO_PXI_INPUT, VEXLO_PXI_DRIVEN_MODE1 or VEXLO_PXI_DRIVEN_MODE2.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a line above 8, a direction above
 *  2, or (for a driven line) a sample clock register holding no known source; VI_ERROR_INV_SETUP when a driven
 *  line is listened to by a channel trigger or a sample clock; a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigPxiTriggers(ModuleSession* session, ViUInt16 line,
                                                                     ViUInt16 direction);

/** Reads a PXI trigger line's direction.
 *  @param session the handle.
 *  @param line 0 to 8.
 *  @param direction out: 0, 1 or 2.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null out-pointer or a line
 *  above 8; a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryPxiTriggers(ModuleSession* session, ViUInt16 line,
                                                                    ViUInt16* direction);

/** Chooses the source of one of the four sample clocks.
 *  @param session the handle.
 *  @param sampleClock 1 to 4.
 *  @param source VEXLO_SAMPLE_CLK_DEFAULT, VEXLO_SAMPLE_CLK_PXI_LINE8, VEXLO_SAMPLE_CLK_PXI_LINE(0 to 7) or
 *  VEXLO_SAMPLE_CLK_SOURCE_11.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a clock outside 1 to 4 or an
 *  unknown source code; VI_ERROR_INV_SETUP when the line is driven by the module or listened to by a channel
 *  trigger; a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigSampleClockSource(ModuleSession* session,
                                                                           ViUInt16 sampleClock, ViUInt16 source);

/** Reads a sample clock's source.
 *  @param session the handle.
 *  @param sampleClock 1 to 4.
 *  @param source out: the source code.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null out-pointer, a clock
 *  outside 1 to 4, or a register holding no known source; a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QuerySampleClockSource(ModuleSession* session,
                                                                          ViUInt16 sampleClock, ViUInt16* source);

/** Starts a channel: closes its relay if it is open (and lets it settle 1 ms), then sets it running, so that it
 *  reacts to its trigger sources.
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a channel outside 1 to 16; a VISA
 *  status (if the second write fails, the relay is closed and the channel not running). */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_InitiateTrigger(ModuleSession* session, ViUInt16 channel);

/** Stops a channel; its relay stays as it is.
 *  @param session the handle.
 *  @param channel 1 to 16.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a channel outside 1 to 16; a VISA
 *  status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_AbortTrigger(ModuleSession* session, ViUInt16 channel);

/** Fires the module's software trigger strobe (module-wide).
 *  @param session the handle.
 *  @param triggerMask 1 to 3; bit 0 (VEXLO_FORCE_SOFTWARE) is the software trigger channels select with
 *  VEXLO_TRIG_SOFTWARE, bit 1 is passed to the module.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a mask of 0 or above 3; a VISA
 *  status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_ForceTrigger(ModuleSession* session, ViUInt16 triggerMask);

/** Changes the module's system clock source, holding the module's clock-change bit for 10 ms around the new
 *  selection and waiting 10 ms after (about 20 ms). Sources 1 and 2 also set the front clock I/O state to 0.
 *  @param session the handle.
 *  @param clockSource 0 to 2.
 *  @return VI_SUCCESS; VI_ERROR_INV_PARAMETER for a source above 2, checked before the entry checks; the entry
 *  checks' statuses; VI_ERROR_RSRC_BUSY while any channel runs (nothing written); a VISA status (after a
 *  failure mid-change the clock-change bit may stay set). */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigClkSource(ModuleSession* session, ViUInt16 clockSource);

/** Reads the system clock source.
 *  @param session the handle.
 *  @param clockSource out: 0 to 2.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null out-pointer or a register
 *  holding no source; a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QuerySystemClockSource(ModuleSession* session,
                                                                          ViUInt16* clockSource);

/** Sets the front clock connector's I/O state; state 1 also selects system clock source 0 (without the
 *  clock-change sequence).
 *  @param session the handle.
 *  @param frontClkState VEXLO_FRONT_CLK_STATE0 or VEXLO_FRONT_CLK_STATE1.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a state above 1; a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigFrontClkIO(ModuleSession* session, ViUInt16 frontClkState);

/** Reads the front clock connector's I/O state.
 *  @param session the handle.
 *  @param frontClkState out: 0 or 1.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null out-pointer; a VISA
 *  status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryFrontClkIO(ModuleSession* session, ViUInt16* frontClkState);

/** Sets the direction of a digital I/O port's four lines.
 *  @param session the handle.
 *  @param port 1 or 2.
 *  @param direction VEXLO_DIO_INPUT or VEXLO_DIO_OUTPUT.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a direction above 1 (before any
 *  read) or a port other than 1 and 2 (after one read, nothing written); a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigDigitalIODirection(ModuleSession* session, ViUInt16 port,
                                                                            ViUInt16 direction);

/** Reads the direction of a digital I/O port.
 *  @param session the handle.
 *  @param port 1 or 2.
 *  @param direction out: 0 or 1.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null out-pointer or a port other
 *  than 1 and 2; a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryDigitalIODirection(ModuleSession* session, ViUInt16 port,
                                                                           ViUInt16* direction);

/** Sets the four output lines of a digital I/O port.
 *  @param session the handle.
 *  @param port 1 or 2.
 *  @param lines four values 0 or 1, element 0 for line 1.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null array, a value above 1 or a
 *  port other than 1 and 2 (nothing written); a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigDigitalIOLines(ModuleSession* session, ViUInt16 port,
                                                                        const ViUInt16* lines /* [4] */);

/** Reads the four lines of a digital I/O port.
 *  @param session the handle.
 *  @param port 1 or 2.
 *  @param lines out: four values 0 or 1, element 0 for line 1.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null array or a port other than
 *  1 and 2; a VISA status. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryDigitalIOLines(ModuleSession* session, ViUInt16 port,
                                                                       ViUInt16* lines /* [4] */);
/** @} */

/**
 * @defgroup maintenance Maintenance
 * @{
 */

/** Brings the module to its default state: reloads the calibration records, digital ports as inputs at 0, PXI
 *  lines released, every channel stopped with its relay open, system clock source 0, sample clocks on their
 *  default, front clock state 0, and on every channel the DC function in voltage mode at 0 V, software trigger,
 *  continuous playback at 2 us; each channel is then triggered once on its own so the levels take effect. About
 *  0.25 s of busy-waiting.
 *  @param session the handle.
 *  @return VI_SUCCESS; the entry checks' statuses (made again by every step); VI_WARN_CONFIG_NLOADED when a
 *  channel's calibration records are unusable (no setting changed); VI_ERROR_NSUP_OPER on a module without
 *  waveform memory (stops at channel 1's playback step); VI_ERROR_RSRC_BUSY when a channel still runs where a
 *  step checks it; VI_ERROR_TMO or a VISA status of a flash read; any status of a step, which ends the reset
 *  with nothing undone. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_Reset(ModuleSession* session);

/** Resets the module and tests the waveform memory's data and address lines with a short pattern.
 *  @param session the handle.
 *  @param result out: VEXLO_SELFTEST_PASSED or VEXLO_SELFTEST_FAILED (1 whenever the status is not VI_SUCCESS).
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null result; VI_ERROR_IO when a
 *  memory word reads back wrong; any status of the reset (VI_WARN_CONFIG_NLOADED included); the VISA status of
 *  a failing register access. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_PerformSelfTest(ModuleSession* session, ViInt16* result);

/** The self-test, then every word of the waveform memory written and read back, then each channel driven in
 *  turn to test levels in voltage and current mode and measured with the module's self-test converter, then a
 *  reset. Long: 16 million memory accesses and about 0.5 s of pauses.
 *  @param session the handle.
 *  @param result out: VEXLO_SELFTEST_PASSED or VEXLO_SELFTEST_FAILED; a level out of tolerance gives
 *  VEXLO_SELFTEST_FAILED with VI_SUCCESS.
 *  @return VI_SUCCESS; the entry checks' statuses; VI_ERROR_INV_PARAMETER for a null result; VI_ERROR_IO when a
 *  memory word reads back wrong; VI_ERROR_RSRC_BUSY when a channel runs as its current mode is selected; any
 *  status of the reset (VI_WARN_CONFIG_NLOADED included) or a called export; the VISA status of a failing
 *  register access. */
VEXLO_NODISCARD VEXLO_API ViStatus VEXLO_CALL Vexlo_PerformExtendedSelfTest(ModuleSession* session, ViInt16* result);
/** @} */

#ifdef __cplusplus
}
#endif

#endif /* VEXLO_VEXLO_H */
