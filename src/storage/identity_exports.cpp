// The identity and status queries: the texts, slot and revisions loaded at open, and the live module and
// channel status words.
#include "access/bus.h"
#include "core/channel_block.h"
#include "core/entry_checks.h"

#include <cstddef>

using namespace vexlo;

namespace {

// A bounded copy of exactly size bytes: the field's characters up to its NUL, then NUL bytes to the end, so
// the caller's buffer is always filled and terminated.
void CopyText(ViChar* out, const char* field, std::size_t size) {
    std::size_t i = 0;
    for (; i < size && field[i] != '\0'; ++i) out[i] = field[i];
    for (; i < size; ++i) out[i] = '\0';
}

template <std::size_t N>
ViStatus QueryText(ModuleSession* session, const char (ModuleSession::*field)[N], ViChar* out) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (out == nullptr) return VI_ERROR_INV_PARAMETER;
    CopyText(out, session->*field, N);
    return VI_SUCCESS;
}

}  // namespace

extern "C" {

VEXLO_API ViStatus VEXLO_CALL Vexlo_QuerySlotNumber(ModuleSession* session, ViInt16* slotNumber) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (slotNumber == nullptr) return VI_ERROR_INV_PARAMETER;
    *slotNumber = session->slotNumber;
    return VI_SUCCESS;
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_QuerySerialNumber(ModuleSession* session, ViChar* serialNumber) {
    return QueryText(session, &ModuleSession::serialNumber, serialNumber);
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryBoardRevision(ModuleSession* session, ViChar* boardRevision) {
    return QueryText(session, &ModuleSession::boardRevision, boardRevision);
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryCalibrationDate(ModuleSession* session, ViChar* calibrationDate) {
    return QueryText(session, &ModuleSession::calibrationDate, calibrationDate);
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryFPGARevision(ModuleSession* session, ViChar* fpgaRevision) {
    return QueryText(session, &ModuleSession::fpgaRevision, fpgaRevision);
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryDriverRevision(ModuleSession* session, ViChar* driverRevision) {
    return QueryText(session, &ModuleSession::driverRevision, driverRevision);
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryModuleStatus(ModuleSession* session, ViUInt32* status) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (status == nullptr) return VI_ERROR_INV_PARAMETER;
    ViUInt32 word = 0;
    if (ViStatus st = In32(session->vi, reg::MODULE_STATUS, &word); st != VI_SUCCESS) return st;
    *status = word;
    return VI_SUCCESS;
}

// 0, 1 or 2: how many of RUN and the module's channel status bit are set.
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryChannelStatus(ModuleSession* session, ViInt16 channel, ViInt32* status) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (status == nullptr) return VI_ERROR_INV_PARAMETER;
    // The signed number's 16 bits: negative numbers read as 0x8000 and above and are refused with the rest.
    ViBusAddress block = 0;
    if (ViStatus st = GetChannelBlockOffset(static_cast<ViUInt16>(channel), &block); st != VI_SUCCESS) return st;
    ViUInt32 control = 0;
    if (ViStatus st = In32(session->vi, reg::CH_CONTROL.In(block), &control); st != VI_SUCCESS) return st;
    *status = static_cast<ViInt32>(reg::ch_control::RUN.Get(control) + reg::ch_control::CHANNEL_STATUS.Get(control));
    return VI_SUCCESS;
}

}  // extern "C"
