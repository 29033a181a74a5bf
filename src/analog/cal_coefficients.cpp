// Writing new calibration coefficients: corrections measured with the present coefficients in use, composed
// with them, checked, and stored for all 16 channels at once.
#include "analog/calibration_block.h"
#include "analog/calibration_ranges.h"
#include "core/entry_checks.h"

using namespace vexlo;

namespace {

// Composes channel k's corrections with its present record in the caller's arrays (measured level =
// correction gain x requested level + correction offset, so new gain = a x gain and new offset = a x offset +
// b), then checks the four results in order and stops at the first one out of range, which the check has
// replaced by its default.
[[nodiscard]] bool ComposeAndCheck(const CalibrationRecord& present, unsigned k, ViReal64* vGain, ViReal64* vOffset,
                                   ViReal64* iGain, ViReal64* iOffset) {
    vOffset[k] = present.voltageOffset * vGain[k] + vOffset[k];  // with the gain correction as passed
    vGain[k] = vGain[k] * present.voltageGain;
    iOffset[k] = present.currentOffset * iGain[k] + iOffset[k];
    iGain[k] = present.currentGain * iGain[k];
    return CheckGainRange(vGain[k]) && CheckGainRange(iGain[k]) && CheckOffsetRange(vOffset[k], OutputRange::Voltage) &&
           CheckOffsetRange(iOffset[k], OutputRange::Current);
}

}  // namespace

extern "C" {

// The four arrays are in-out: on return every element processed holds its composed coefficient, or the
// default that replaced it when it failed its check. A refusal leaves calRecords and the flash untouched.
VEXLO_API ViStatus VEXLO_CALL Vexlo_WriteCalCoefficients(ModuleSession* session, ViReal64* vGain, ViReal64* vOffset,
                                                         ViReal64* iGain, ViReal64* iOffset) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (vGain == nullptr || vOffset == nullptr || iGain == nullptr || iOffset == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    for (unsigned k = 0; k < VEXLO_CHANNEL_COUNT; ++k) {
        if (!ComposeAndCheck(session->calRecords[k], k, vGain, vOffset, iGain, iOffset)) {
            return VI_ERROR_INV_PARAMETER;
        }
    }
    for (unsigned k = 0; k < VEXLO_CHANNEL_COUNT; ++k) {
        CalibrationRecord& r = session->calRecords[k];
        r.voltageGain = vGain[k];
        r.voltageOffset = vOffset[k];
        r.currentGain = iGain[k];
        r.currentOffset = iOffset[k];
    }
    // The new coefficients are in use from here on, whatever the store returns.
    return StoreCalibration(*session);
}

}  // extern "C"
