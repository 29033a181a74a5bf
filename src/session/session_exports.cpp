// Resource manager, open, close and the instrument-session query.
#include "access/bus.h"
#include "core/entry_checks.h"
#include "session/bring_up.h"

#include <memory>
#include <new>

using namespace vexlo;

namespace {

// Fails an open after viOpen succeeded: the record (if any) is released and the VISA session closed; the
// status of that close is of no interest, the failing status is what the caller gets.
ViStatus FailOpen(ViSession vi, ViStatus status) {
    static_cast<void>(viClose(vi));
    return status;
}

}  // namespace

extern "C" {

VEXLO_API ViStatus VEXLO_CALL Vexlo_OpenDefaultRM(ViSession* resourceManager) {
    if (resourceManager == nullptr) return VI_ERROR_INV_PARAMETER;
    return viOpenDefaultRM(resourceManager);
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_CloseDefaultRM(ViSession resourceManager) { return viClose(resourceManager); }

VEXLO_API ViStatus VEXLO_CALL Vexlo_Open(ViSession resourceManager, ViRsrc resourceName, ViAccessMode accessMode,
                                         ViUInt32 openTimeout, ModuleSession** session) {
    if (session == nullptr) return VI_ERROR_INV_PARAMETER;

    ViSession vi = 0;
    if (ViStatus st = viOpen(resourceManager, resourceName, accessMode, openTimeout, &vi); st != VI_SUCCESS) {
        // A warning from viOpen comes with an open session; no handle is handed out for it, so it is closed
        // rather than leaked. The warning itself is returned unchanged.
        if (st > VI_SUCCESS) static_cast<void>(viClose(vi));
        return st;
    }

    ViUInt16 manufacturer = 0;
    ViUInt16 model = 0;
    if (ViStatus st = viGetAttribute(vi, VI_ATTR_MANF_ID, &manufacturer); st != VI_SUCCESS) return FailOpen(vi, st);
    if (ViStatus st = viGetAttribute(vi, VI_ATTR_MODEL_CODE, &model); st != VI_SUCCESS) return FailOpen(vi, st);
    if (manufacturer != MODULE_VENDOR_ID || model != MODULE_MODEL_CODE) return FailOpen(vi, VI_ERROR_RSRC_NFOUND);

    std::unique_ptr<ModuleSession> record(new (std::nothrow) ModuleSession{});
    if (!record) return FailOpen(vi, VI_ERROR_ALLOC);
    record->vi = vi;

    // The identity word is the record's tag. A resource whose configuration space no longer reads it (the
    // module has gone from the bus, or another board answers in its place) would give a handle that every call,
    // the close among them, refuses as an invalid object, so that its record could never be released: the open
    // fails here, with the status the entry checks give for the same condition, before the bring-up touches the
    // module.
    if (ViStatus st = In32(vi, reg::PCI_ID, &record->pciId); st != VI_SUCCESS) return FailOpen(vi, st);
    if (record->pciId != MODULE_PCI_ID) return FailOpen(vi, VI_ERROR_CONN_LOST);

    const ViStatus brought = BringUp(*record);
    if (brought != VI_SUCCESS && brought != VI_WARN_CONFIG_NLOADED) return FailOpen(vi, brought);

    *session = record.release();
    return brought;
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_Close(ModuleSession* session) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    // Any failure of the close is VI_ERROR_INV_OBJECT, and the record is kept.
    if (viClose(session->vi) != VI_SUCCESS) return VI_ERROR_INV_OBJECT;  // documented substitution
    session->pciId = 0;  // a stale handle that still points at this memory fails the tag check
    delete session;
    return VI_SUCCESS;
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryVisaInstrHandler(ModuleSession* session, ViSession* instrument) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (instrument == nullptr) return VI_ERROR_INV_PARAMETER;
    *instrument = session->vi;
    return VI_SUCCESS;
}

}  // extern "C"
