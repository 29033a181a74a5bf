// Writing the identity texts: the serial number and board revision (data flash sector 0) and the calibration
// date (sector 1). Each writer erases its whole sector and programs every field the sector holds; the session's
// copy of a field changes only once its program step has succeeded.
#include "core/entry_checks.h"
#include "storage/date_form.h"
#include "storage/flash.h"
#include "storage/identity.h"

#include <cstring>

using namespace vexlo;

namespace {

// The field as stored: the text's characters up to its NUL, at most length of them, the rest zero.
template <std::size_t N>
void FillField(char (&field)[N], const char* text, std::size_t length) {
    static_assert(N >= 1);
    std::memset(field, 0, N);
    for (std::size_t i = 0; i < length && text[i] != '\0'; ++i) field[i] = text[i];
}

// Programs one text field of the data flash and, once that succeeded, copies it into the session's field (whose
// byte after the field stays NUL).
[[nodiscard]] ViStatus ProgramField(ViSession vi, ViUInt32 address, const char* field, ViUInt32 length,
                                    char* sessionField) {
    if (ViStatus st = WriteFlashBlock(vi, FlashDevice::DataFlash, address, field, length); st != VI_SUCCESS) {
        return st;
    }
    std::memcpy(sessionField, field, length);
    return VI_SUCCESS;
}

}  // namespace

extern "C" {

VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigBoardInformation(ModuleSession* session, const ViChar* serialNumber,
                                                           const ViChar* boardRevision) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (serialNumber == nullptr || boardRevision == nullptr) return VI_ERROR_INV_PARAMETER;
    if (!IsValidDateText(boardRevision)) return VI_ERROR_INV_PARAMETER;

    char serialField[SERIAL_NUMBER_LENGTH];
    char revisionField[DATE_TEXT_LENGTH];
    FillField(serialField, serialNumber, SERIAL_NUMBER_LENGTH);
    // A text of the date form has at least 7 characters, so these 8 bytes are the text's own (its NUL at most).
    FillField(revisionField, boardRevision, DATE_TEXT_LENGTH);

    const ViSession vi = session->vi;
    return WriteDataFlashWithLockLifted(vi, [&]() -> ViStatus {
        if (ViStatus st = EraseFlashSector(vi, FlashDevice::DataFlash, IDENTITY_SECTOR); st != VI_SUCCESS) return st;
        if (ViStatus st = ProgramField(vi, SERIAL_NUMBER_ADDRESS, serialField, SERIAL_NUMBER_LENGTH,
                                       session->serialNumber);
            st != VI_SUCCESS) {
            return st;
        }
        return ProgramField(vi, BOARD_REVISION_ADDRESS, revisionField, DATE_TEXT_LENGTH, session->boardRevision);
    });
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigCalibrationDate(ModuleSession* session, const ViChar* calibrationDate) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (calibrationDate == nullptr) return VI_ERROR_INV_PARAMETER;
    if (!IsValidDateText(calibrationDate)) return VI_ERROR_INV_PARAMETER;

    char dateField[DATE_TEXT_LENGTH];
    FillField(dateField, calibrationDate, DATE_TEXT_LENGTH);

    const ViSession vi = session->vi;
    return WriteDataFlashWithLockLifted(vi, [&]() -> ViStatus {
        if (ViStatus st = EraseFlashSector(vi, FlashDevice::DataFlash, CALIBRATION_DATE_SECTOR); st != VI_SUCCESS) {
            return st;
        }
        return ProgramField(vi, CALIBRATION_DATE_ADDRESS, dateField, DATE_TEXT_LENGTH, session->calibrationDate);
    });
}

}  // extern "C"
