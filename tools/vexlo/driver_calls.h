// The exports the subcommands call on a module session, as a table of function pointers with the exports' own
// signatures: the local table points at the exports of the driver in this process; the module server's client
// (vexlo --server) has a table of its own whose entries send each call to the server and return the driver's
// status from the reply unchanged. The subcommands call through the table of their Context and never know which.
#pragma once

#include <vexlo/vexlo.h>

#include "access/visa.h"

namespace vexlo::cli {

struct DriverCalls {
    decltype(&Vexlo_Close) Close;
    decltype(&Vexlo_QueryVisaInstrHandler) QueryVisaInstrHandler;
    decltype(&Vexlo_QuerySlotNumber) QuerySlotNumber;
    decltype(&Vexlo_QuerySerialNumber) QuerySerialNumber;
    decltype(&Vexlo_QueryBoardRevision) QueryBoardRevision;
    decltype(&Vexlo_QueryCalibrationDate) QueryCalibrationDate;
    decltype(&Vexlo_QueryFPGARevision) QueryFPGARevision;
    decltype(&Vexlo_QueryDriverRevision) QueryDriverRevision;
    decltype(&Vexlo_QueryModuleStatus) QueryModuleStatus;
    decltype(&Vexlo_QueryChannelStatus) QueryChannelStatus;
    decltype(&Vexlo_ConfigBoardInformation) ConfigBoardInformation;
    decltype(&Vexlo_ConfigCalibrationDate) ConfigCalibrationDate;
    decltype(&Vexlo_WriteFpgaBits) WriteFpgaBits;
    decltype(&Vexlo_WriteCalCoefficients) WriteCalCoefficients;
    decltype(&Vexlo_ConfigOutputFunction) ConfigOutputFunction;
    decltype(&Vexlo_QueryOutputFunction) QueryOutputFunction;
    decltype(&Vexlo_SingleChOutputConnect) SingleChOutputConnect;
    decltype(&Vexlo_QuerySingleChOutputConnect) QuerySingleChOutputConnect;
    decltype(&Vexlo_MultiChOutputConnect) MultiChOutputConnect;
    decltype(&Vexlo_QueryMultiChOutputConnect) QueryMultiChOutputConnect;
    decltype(&Vexlo_ConfigureDcAmplitude) ConfigureDcAmplitude;
    decltype(&Vexlo_QueryDcAmplitude) QueryDcAmplitude;
    decltype(&Vexlo_WaveformSetData) WaveformSetData;
    decltype(&Vexlo_WaveformDelete) WaveformDelete;
    decltype(&Vexlo_WaveformCreateFromFile) WaveformCreateFromFile;
    decltype(&Vexlo_ConfigWaveformPlayback) ConfigWaveformPlayback;
    decltype(&Vexlo_QueryWaveformPlayback) QueryWaveformPlayback;
    decltype(&Vexlo_ConfigWaveform) ConfigWaveform;
    decltype(&Vexlo_ConfigTrigSource) ConfigTrigSource;
    decltype(&Vexlo_QueryTrigSource) QueryTrigSource;
    decltype(&Vexlo_ConfigPxiTriggers) ConfigPxiTriggers;
    decltype(&Vexlo_QueryPxiTriggers) QueryPxiTriggers;
    decltype(&Vexlo_ConfigSampleClockSource) ConfigSampleClockSource;
    decltype(&Vexlo_QuerySampleClockSource) QuerySampleClockSource;
    decltype(&Vexlo_InitiateTrigger) InitiateTrigger;
    decltype(&Vexlo_AbortTrigger) AbortTrigger;
    decltype(&Vexlo_ForceTrigger) ForceTrigger;
    decltype(&Vexlo_ConfigClkSource) ConfigClkSource;
    decltype(&Vexlo_QuerySystemClockSource) QuerySystemClockSource;
    decltype(&Vexlo_ConfigFrontClkIO) ConfigFrontClkIO;
    decltype(&Vexlo_QueryFrontClkIO) QueryFrontClkIO;
    decltype(&Vexlo_ConfigDigitalIODirection) ConfigDigitalIODirection;
    decltype(&Vexlo_QueryDigitalIODirection) QueryDigitalIODirection;
    decltype(&Vexlo_ConfigDigitalIOLines) ConfigDigitalIOLines;
    decltype(&Vexlo_QueryDigitalIOLines) QueryDigitalIOLines;
    decltype(&Vexlo_Reset) Reset;
    decltype(&Vexlo_PerformSelfTest) PerformSelfTest;
    decltype(&Vexlo_PerformExtendedSelfTest) PerformExtendedSelfTest;
    // The reg debugging aid: one register of the module, straight through its VISA session (viIn32, viOut32).
    ViStatus (*In32)(ModuleSession* session, ViUInt16 space, ViBusAddress offset, ViUInt32* value);
    ViStatus (*Out32)(ModuleSession* session, ViUInt16 space, ViBusAddress offset, ViUInt32 value);
};

// The exports of the driver in this process.
[[nodiscard]] const DriverCalls& LocalCalls();

}  // namespace vexlo::cli
