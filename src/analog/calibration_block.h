// The calibration block in the data flash: sector 2 holds a 256-byte slot per channel, with the primary copy of
// the channel's record at the start of the slot and the backup copy half-way through. The rest of the sector
// is never written and reads as erased flash.
#pragma once

#include "core/calibration_record.h"
#include "core/module_session.h"
#include "storage/flash.h"

namespace vexlo {

inline constexpr ViUInt32 CALIBRATION_SECTOR = 2;
inline constexpr ViUInt32 CALIBRATION_BLOCK =
    CALIBRATION_SECTOR * GeometryOf(FlashDevice::DataFlash).sectorSize;
inline constexpr ViUInt32 CALIBRATION_SLOT_SIZE = 0x100;
inline constexpr ViUInt32 CALIBRATION_BACKUP_OFFSET = 0x80;
inline constexpr ViUInt32 CALIBRATION_RECORD_BYTES = sizeof(CalibrationRecord);
static_assert(CALIBRATION_BLOCK == 0x20000);

// Flash byte addresses of the two copies of the record at index i (channel i + 1).
[[nodiscard]] constexpr ViUInt32 PrimaryRecordAddress(unsigned i) {
    return CALIBRATION_BLOCK + CALIBRATION_SLOT_SIZE * i;
}
[[nodiscard]] constexpr ViUInt32 BackupRecordAddress(unsigned i) {
    return PrimaryRecordAddress(i) + CALIBRATION_BACKUP_OFFSET;
}

// One channel's choice between the primary copy a and the backup copy b of its record, both as read from flash: a
// copy is valid when its CRC word matches and its coefficients pass the range check (which may replace them in
// memory). Both valid and alike: Unchanged. Otherwise the valid one, the primary when both are, is copied over the
// other: Repaired. Neither valid: neutral coefficients in a, Defaulted. The status of the copy, else VI_SUCCESS.
enum class CalibrationOutcome { Unchanged, Repaired, Defaulted };
[[nodiscard]] ViStatus DecideCalibrationCopies(CalibrationRecord& a, CalibrationRecord& b, CalibrationOutcome* outcome);

// Reads both copies of every channel's record into calRecords and calBackupRecords, repairs a damaged copy
// from a valid twin, and puts neutral coefficients in place where neither copy is usable. VI_SUCCESS;
// VI_WARN_CONFIG_NLOADED when a channel took the defaults (nothing is written to flash then, not even the
// repairs); the status of a failed flash read (at once); or, after a repair, the status of StoreCalibration.
[[nodiscard]] ViStatus LoadCalibration(ModuleSession& session);

// Rewrites the whole calibration block from calRecords: unlock, erase sector 2, then per channel a fresh crc
// and a restoreCount of 0 in the working record and both copies programmed from it (the first failure ends the
// programming), and the lock set again in any case after the unlock.
[[nodiscard]] ViStatus StoreCalibration(ModuleSession& session);

}  // namespace vexlo
