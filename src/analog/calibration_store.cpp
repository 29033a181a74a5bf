#include "analog/calibration_block.h"

#include "analog/calibration_crc.h"

namespace vexlo {

namespace {

// Both copies of every record from the working record, after a fresh CRC and a restore count of 0. The first
// failure ends the programming; channels not yet written are left erased.
[[nodiscard]] ViStatus ProgramRecords(ModuleSession& session) {
    for (unsigned i = 0; i < VEXLO_CHANNEL_COUNT; ++i) {
        CalibrationRecord& r = session.calRecords[i];
        r.crc = CalibrationCrc(r);
        r.restoreCount = 0;
        if (ViStatus st = WriteFlashBlock(session.vi, FlashDevice::DataFlash, PrimaryRecordAddress(i), &r,
                                          CALIBRATION_RECORD_BYTES);
            st != VI_SUCCESS) {
            return st;
        }
        if (ViStatus st = WriteFlashBlock(session.vi, FlashDevice::DataFlash, BackupRecordAddress(i), &r,
                                          CALIBRATION_RECORD_BYTES);
            st != VI_SUCCESS) {
            return st;
        }
    }
    return VI_SUCCESS;
}

}  // namespace

ViStatus StoreCalibration(ModuleSession& session) {
    return WriteDataFlashWithLockLifted(session.vi, [&session] {
        if (ViStatus st = EraseFlashSector(session.vi, FlashDevice::DataFlash, CALIBRATION_SECTOR); st != VI_SUCCESS) {
            return st;
        }
        return ProgramRecords(session);
    });
}

}  // namespace vexlo
