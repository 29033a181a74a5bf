/*
 * Supplies the table through which commands reach the driver linked into this process. Almost
 * every entry is the address of an export, so a call through the table goes straight to the driver
 * and its status comes straight back. The two register entries have no export of their own: small
 * functions here first ask the driver for the VISA session behind the module session, then use
 * VISA directly. The table is constant and shared by all callers, and holds no state of any
 * module.
 */
#include "driver_calls.h"



namespace vexlo::cli {

namespace {

// Fetches the VISA handle anew on each call, so none is kept that could outlast the module
// session. If the driver gives an error, that status is returned and value is left untouched; a
// warning does not stop the read. The handle is only borrowed and is not closed here.
ViStatus LocalIn32(ModuleSession* session, ViUInt16 space, ViBusAddress offset, ViUInt32* value) {
    ViSession vi = 0;
    if (const ViStatus st = Vexlo_QueryVisaInstrHandler(session, &vi); st < VI_SUCCESS) return st;
    return viIn32(vi, space, offset, value);
}

// If the handle cannot be had, nothing is written. Otherwise the value goes to the register as
// given, without a range check or any notice to the driver, so the caller answers for its effect
// on the module.
ViStatus LocalOut32(ModuleSession* session, ViUInt16 space, ViBusAddress offset, ViUInt32 value) {
    ViSession vi = 0;
    if (const ViStatus st = Vexlo_QueryVisaInstrHandler(session, &vi); st < VI_SUCCESS) return st;
    return viOut32(vi, space, offset, value);
}

// Filled at start-up: on Windows the exports are imported from the DLL, whose addresses are known only then.
const DriverCalls LOCAL_CALLS = {
    .Close = &Vexlo_Close,
    .QueryVisaInstrHandler = &Vexlo_QueryVisaInstrHandler,
    .QuerySlotNumber = &Vexlo_QuerySlotNumber,
    .QuerySerialNumber = &Vexlo_QuerySerialNumber,
    .QueryBoardRevision = &Vexlo_QueryBoardRevision,
    .QueryCalibrationDate = &Vexlo_QueryCalibrationDate,
    .QueryFPGARevision = &Vexlo_QueryFPGARevision,
    .QueryDriverRevision = &Vexlo_QueryDriverRevision,
    .QueryModuleStatus = &Vexlo_QueryModuleStatus,
    .QueryChannelStatus = &Vexlo_QueryChannelStatus,
    .ConfigBoardInformation = &Vexlo_ConfigBoardInformation,
    .ConfigCalibrationDate = &Vexlo_ConfigCalibrationDate,
    .WriteFpgaBits = &Vexlo_WriteFpgaBits,
    .WriteCalCoefficients = &Vexlo_WriteCalCoefficients,
    .ConfigOutputFunction = &Vexlo_ConfigOutputFunction,
    .QueryOutputFunction = &Vexlo_QueryOutputFunction,
    .SingleChOutputConnect = &Vexlo_SingleChOutputConnect,
    .QuerySingleChOutputConnect = &Vexlo_QuerySingleChOutputConnect,
    .MultiChOutputConnect = &Vexlo_MultiChOutputConnect,
    .QueryMultiChOutputConnect = &Vexlo_QueryMultiChOutputConnect,
    .ConfigureDcAmplitude = &Vexlo_ConfigureDcAmplitude,
    .QueryDcAmplitude = &Vexlo_QueryDcAmplitude,
    .WaveformSetData = &Vexlo_WaveformSetData,
    .WaveformDelete = &Vexlo_WaveformDelete,
    .WaveformCreateFromFile = &Vexlo_WaveformCreateFromFile,
    .ConfigWaveformPlayback = &Vexlo_ConfigWaveformPlayback,
    .QueryWaveformPlayback = &Vexlo_QueryWaveformPlayback,
    .ConfigWaveform = &Vexlo_ConfigWaveform,
    .ConfigTrigSource = &Vexlo_ConfigTrigSource,
    .QueryTrigSource = &Vexlo_QueryTrigSource,
    .ConfigPxiTriggers = &Vexlo_ConfigPxiTriggers,
    .QueryPxiTriggers = &Vexlo_QueryPxiTriggers,
    .ConfigSampleClockSource = &Vexlo_ConfigSampleClockSource,
    .QuerySampleClockSource = &Vexlo_QuerySampleClockSource,
    .InitiateTrigger = &Vexlo_InitiateTrigger,
    .AbortTrigger = &Vexlo_AbortTrigger,
    .ForceTrigger = &Vexlo_ForceTrigger,
    .ConfigClkSource = &Vexlo_ConfigClkSource,
    .QuerySystemClockSource = &Vexlo_QuerySystemClockSource,
    .ConfigFrontClkIO = &Vexlo_ConfigFrontClkIO,
    .QueryFrontClkIO = &Vexlo_QueryFrontClkIO,
    .ConfigDigitalIODirection = &Vexlo_ConfigDigitalIODirection,
    .QueryDigitalIODirection = &Vexlo_QueryDigitalIODirection,
    .ConfigDigitalIOLines = &Vexlo_ConfigDigitalIOLines,
    .QueryDigitalIOLines = &Vexlo_QueryDigitalIOLines,
    .Reset = &Vexlo_Reset,
    .PerformSelfTest = &Vexlo_PerformSelfTest,
    .PerformExtendedSelfTest = &Vexlo_PerformExtendedSelfTest,
    .In32 = &LocalIn32,
    .Out32 = &LocalOut32,
};

}  // namespace

// The reference stays valid until the program ends. Do not call through it from another file's
// static initialiser: the table may be filled at start-up, and the order between files is not
// fixed.
const DriverCalls& LocalCalls() { return LOCAL_CALLS; }

}  // namespace vexlo::cli
