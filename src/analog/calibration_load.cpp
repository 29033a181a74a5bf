#include "analog/calibration_block.h"

#include "analog/calibration_crc.h"
#include "analog/calibration_ranges.h"

namespace vexlo {

namespace {

// A copy's CRC is good when the whole 32-bit crc word equals the CRC computed now; a word with a non-zero upper
// half (erased flash among others) never matches.
[[nodiscard]] bool CrcGood(const CalibrationRecord& r, std::uint16_t computed) { return r.crc == computed; }

enum class Outcome { Unchanged, Repaired, Defaulted };

// One channel's decision between its primary copy a and its backup copy b, both as read from flash.
[[nodiscard]] ViStatus Decide(CalibrationRecord& a, CalibrationRecord& b, Outcome* outcome) {
    const std::uint16_t cA = CalibrationCrc(a);
    const std::uint16_t cB = CalibrationCrc(b);
    // The range check runs only on a copy whose CRC is good, and may replace its coefficients in memory.
    const bool validA = CrcGood(a, cA) && CheckCalibrationRanges(a);
    const bool validB = CrcGood(b, cB) && CheckCalibrationRanges(b);

    if (validA && validB && cA == cB) {
        *outcome = Outcome::Unchanged;
        return VI_SUCCESS;
    }
    if (validA) {  // the primary wins whenever both are valid but differ
        *outcome = Outcome::Repaired;
        return CopyCalibrationRecord(a, b);
    }
    if (validB) {
        *outcome = Outcome::Repaired;
        return CopyCalibrationRecord(b, a);
    }
    // Neither copy is usable: neutral scaling in the session; the flash keeps its copies, so every later load
    // warns again until new coefficients are stored.
    SetDefaultCoefficients(a);
    *outcome = Outcome::Defaulted;
    return VI_SUCCESS;
}

}  // namespace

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
        Outcome outcome = Outcome::Unchanged;
        if (ViStatus st = Decide(a, b, &outcome); st != VI_SUCCESS) return st;
        repaired = repaired || outcome == Outcome::Repaired;
        defaulted = defaulted || outcome == Outcome::Defaulted;
    }
    // A defaulted channel keeps the flash as it is, repairs of other channels included: a rewrite would store
    // the defaults as if they were a calibration.
    if (defaulted) return VI_WARN_CONFIG_NLOADED;
    if (repaired) return StoreCalibration(session);
    return VI_SUCCESS;
}

}  // namespace vexlo
