// The session record behind the public ModuleSession handle: the VISA session, the validity tag, the identity
// texts loaded at open, one option flag and the calibration records. Nothing else about a module is kept here;
// every setting lives in the module's registers.
#pragma once

#include <vexlo/vexlo.h>

#include "core/calibration_record.h"

#include <array>

struct ModuleSession {
    ViUInt32 pciId;       // PCI_ID read at open; the validity tag, MODULE_PCI_ID in a valid session
    ViSession vi;         // VISA instrument session of the module
    char serialNumber[VEXLO_SERIAL_NUMBER_SIZE];
    char boardRevision[VEXLO_REVISION_SIZE];
    char calibrationDate[VEXLO_REVISION_SIZE];
    char fpgaRevision[VEXLO_REVISION_SIZE];
    char driverRevision[VEXLO_REVISION_SIZE];
    ViInt16 slotNumber;             // chassis slot (VI_ATTR_SLOT)
    ViUInt16 waveformUnsupported;   // MODULE_CTRL WAVEFORM_ABSENT at open: waveform operations refuse
    std::array<vexlo::CalibrationRecord, VEXLO_CHANNEL_COUNT> calRecords;        // working copies
    std::array<vexlo::CalibrationRecord, VEXLO_CHANNEL_COUNT> calBackupRecords;  // backups as last loaded
};
