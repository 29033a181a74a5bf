#include "analog/calibration_block.h"
#include "analog/calibration_crc.h"
#include "analog/calibration_ranges.h"

namespace vexlo {

namespace {

// A copy's CRC is good when the whole 32-bit crc word equals the CRC computed now; a word with a non-zero upper
// half (erased flash among others) never matches.
[[nodiscard]] bool CrcGood(const CalibrationRecord& r, std::uint16_t computed) { return r.crc == computed; }

}  // namespace

ViStatus DecideCalibrationCopies(CalibrationRecord& a, CalibrationRecord& b, CalibrationOutcome* outcome) {
    const std::uint16_t cA = CalibrationCrc(a);
    const std::uint16_t cB = CalibrationCrc(b);
    // The range check runs only on a copy whose CRC is good, and may replace its coefficients in memory.
    const bool validA = CrcGood(a, cA) && CheckCalibrationRanges(a);
    const bool validB = CrcGood(b, cB) && CheckCalibrationRanges(b);

    if (validA && validB && cA == cB) {
        *outcome = CalibrationOutcome::Unchanged;
        return VI_SUCCESS;
    }
    if (validA) {  // the primary wins whenever both are valid but differ
        *outcome = CalibrationOutcome::Repaired;
        return CopyCalibrationRecord(a, b);
    }
    if (validB) {
        *outcome = CalibrationOutcome::Repaired;
        return CopyCalibrationRecord(b, a);
    }
    // Neither copy is usable: neutral scaling in the session; the flash keeps its copies, so every later load
    // warns again until new coefficients are stored.
    SetDefaultCoefficients(a);
    *outcome = CalibrationOutcome::Defaulted;
    return VI_SUCCESS;
}

ViStatus LoadCalibration(ModuleSession& session) {
    bool repaired = false;
    bool defaulted = false;
    for (unsigned i = 0; i < VEXLO_CHANNEL_COUNT; ++i) {
        CalibrationRecord& a = session.calRecords[i];
        CalibrationRecord& b = session.calBackupRecords[i];
        if (ViStatus st = ReadFlashBlock(session.vi, FlashDevice::DataFlash, PrimaryRecordAddress(i),
                                         CALIBRATION_RECORD_BYTES, &a);
            st != VI_SUCCESS) {
            return st;
        }
        if (ViStatus st = ReadFlashBlock(session.vi, FlashDevice::DataFlash, BackupRecordAddress(i),
                                         CALIBRATION_RECORD_BYTES, &b);
            st != VI_SUCCESS) {
            return st;
        }
        CalibrationOutcome outcome = CalibrationOutcome::Unchanged;
        if (ViStatus st = DecideCalibrationCopies(a, b, &outcome); st != VI_SUCCESS) return st;
        repaired = repaired || outcome == CalibrationOutcome::Repaired;
        defaulted = defaulted || outcome == CalibrationOutcome::Defaulted;
    }
    // A defaulted channel keeps the flash as it is, repairs of other channels included: a rewrite would store
    // the defaults as if they were a calibration.
    if (defaulted) return VI_WARN_CONFIG_NLOADED;
    if (repaired) return StoreCalibration(session);
    return VI_SUCCESS;
}

}  // namespace vexlo
