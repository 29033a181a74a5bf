/*
 * Decides whether a bus call fails: the first entry in faults_ that fits the call and has no skips
 * left gives its status, and VI_SUCCESS means that none did.
 */
#include "vexlo_sim/fault_injector.h"

namespace vexlo::sim {

ViStatus FaultInjector::Take(Op op, std::optional<ViBusAddress> offset, ViUInt16 space) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        const bool isAccess = op == Op::In32 || op == Op::Out32;
        bool applies = it->scope == FaultScope::AnyCall || (it->scope == FaultScope::RegisterAccess && isAccess) ||
                       (it->scope == FaultScope::Op && it->op == op);
        if (applies && it->offset) applies = offset && *offset == *it->offset;
        if (!applies) continue;
        // With skip at 2, two matching calls pass on to later entries and the third fires.
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        // Copied first because erase destroys the entry.
        const ViStatus status = it->status;
        fired_ = FiredFault{op, space, offset, status};
        if (!it->persistent) faults_.erase(it);
        return status;
    }
    return VI_SUCCESS;
}

}  // namespace vexlo::sim
