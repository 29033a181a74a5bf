/*
 * Copies one calibration record over another, counting the restore.
 */
#include "core/calibration_record.h"

namespace vexlo {

ViStatus CopyCalibrationRecord(const CalibrationRecord& source, CalibrationRecord& destination) {
    if (&source == &destination) return VI_ERROR_ABORT;
    destination = source;
    // The source's count has just been copied in: 4 becomes 5, 255 stays.
    if (destination.restoreCount < RESTORE_COUNT_LIMIT) ++destination.restoreCount;
    return VI_SUCCESS;
}

}  // namespace vexlo
