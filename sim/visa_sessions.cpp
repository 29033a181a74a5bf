// The six VISA operations of the simulated chassis: resource manager and instrument sessions, the attributes,
// and register accesses handed to the module. Each call takes its injected fault first and is traced last.
#include "vexlo_sim/chassis.h"

#include "vexlo_sim/resource_name.h"

#include <cstring>

namespace vexlo::sim {

namespace {

constexpr ViStatus WARN_NULL_OBJECT = 0x3FFF0082;
constexpr const char* SIMULATED_VISA_NAME = "Vexlo simulated VISA (no hardware)";

}  // namespace

ViStatus Chassis::TakeFault(Op op, std::optional<ViBusAddress> offset, ViUInt16 space) {
    ++calls_;
    const ViStatus st = faults_.Take(op, offset, space);
    if (st != VI_SUCCESS) UpdateFullWay();  // a fault used up may have been the last
    return st;
}

void Chassis::WriteTraceFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    traceFile_ = std::make_unique<TraceFile>(path);
    UpdateFullWay();
}

void Chassis::UpdateFullWay() {
    fullWay_.store(!faults_.List().empty() || traceFile_ != nullptr, std::memory_order_release);
}

void Chassis::ClaimSlot(ViSession vi, Module* module) {
    SessionSlot& slot = slots_[vi % SESSION_SLOTS];
    if (slot.id.load(std::memory_order_relaxed) != 0) return;  // taken: this session goes the full way
    slot.module.store(module, std::memory_order_relaxed);
    slot.id.store(vi, std::memory_order_release);
}

void Chassis::ReleaseSlot(ViSession vi) {
    SessionSlot& slot = slots_[vi % SESSION_SLOTS];
    if (slot.id.load(std::memory_order_relaxed) != vi) return;
    slot.id.store(0, std::memory_order_release);
    slot.module.store(nullptr, std::memory_order_relaxed);
}

void Chassis::ReleaseAllSlots() {
    for (SessionSlot& slot : slots_) {
        slot.id.store(0, std::memory_order_release);
        slot.module.store(nullptr, std::memory_order_relaxed);
    }
}

Chassis::Session* Chassis::FindSession(ViSession vi) {
    auto it = sessions_.find(vi);
    return it != sessions_.end() ? &it->second : nullptr;
}

void Chassis::Record(Op op, ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 value, ViStatus status,
                     const char* name) {
    if (!trace_.Enabled() && !traceFile_) return;  // the clock is read only for a record
    const Access a{op, vi, space, offset, value, status, clock_->Now(), name};
    trace_.Record(a);
    if (traceFile_) traceFile_->Write(a);
}

void Chassis::RecordQuick(Op op, ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 value, ViStatus status,
                          const char* name) {
    trace_.Record(Access{op, vi, space, offset, value, status, clock_->Now(), name});
}

ViStatus Chassis::OpenDefaultRM(ViSession* vi) {
    std::lock_guard lock(mutex_);
    // Modules whose saved state cannot be loaded (or locked) are not handed out as factory ones: the open fails,
    // and the reason is on standard error and in StateError.
    ViStatus st = AcquireState() ? TakeFault(Op::OpenDefaultRM, std::nullopt) : VI_ERROR_SYSTEM_ERROR;
    if (st >= VI_SUCCESS) {
        if (vi == nullptr) {
            st = VI_ERROR_INV_PARAMETER;
        } else {
            const ViSession id = nextSession_++;
            sessions_[id] = Session{true, 0, nullptr};
            *vi = id;
        }
    }
    Record(Op::OpenDefaultRM, vi != nullptr ? *vi : 0, 0, 0, 0, st, nullptr);
    return st;
}

ViStatus Chassis::Open(ViSession rm, ViConstRsrc name, ViAccessMode, ViUInt32, ViSession* vi) {
    std::lock_guard lock(mutex_);
    ViStatus st = TakeFault(Op::Open, std::nullopt);
    ViSession opened = 0;
    if (st >= VI_SUCCESS) {
        Session* parent = FindSession(rm);
        ViStatus result = VI_SUCCESS;
        Module* module = nullptr;
        if (parent == nullptr || !parent->resourceManager) {
            result = VI_ERROR_INV_OBJECT;
        } else if (name == nullptr || vi == nullptr) {
            result = VI_ERROR_INV_PARAMETER;
        } else if (!ParsePxiResource(name)) {
            result = VI_ERROR_INV_RSRC_NAME;
        } else if ((module = FindResource(name)) == nullptr) {
            result = VI_ERROR_RSRC_NFOUND;
        }
        if (result == VI_SUCCESS) {
            opened = nextSession_++;
            sessions_[opened] = Session{false, rm, module};
            ClaimSlot(opened, module);
            touched_.insert(module);
            *vi = opened;
        } else {
            st = result;
        }
    }
    Record(Op::Open, opened, 0, rm, 0, st, nullptr);
    return st;
}

ViStatus Chassis::Close(ViObject vi) {
    std::lock_guard lock(mutex_);
    ViStatus st = TakeFault(Op::Close, std::nullopt);
    if (st >= VI_SUCCESS) {
        if (vi == 0) {
            st = WARN_NULL_OBJECT;
        } else if (Session* s = FindSession(vi); s == nullptr) {
            st = VI_ERROR_INV_OBJECT;
        } else {
            const bool resourceManager = s->resourceManager;
            if (resourceManager) {
                // Closing a resource manager closes every session opened through it.
                for (auto it = sessions_.begin(); it != sessions_.end();) {
                    if (it->second.parent != vi) {
                        ++it;
                        continue;
                    }
                    ReleaseSlot(it->first);
                    it = sessions_.erase(it);
                }
            }
            ReleaseSlot(vi);
            sessions_.erase(vi);
            // The last session is always a resource manager (an instrument session closes with its own): a save
            // that fails is its close's failure, so a program learns that its changes were not kept.
            if (sessions_.empty() && !ReleaseState() && resourceManager) st = VI_ERROR_SYSTEM_ERROR;
        }
    }
    Record(Op::Close, vi, 0, 0, 0, st, nullptr);
    return st;
}

ViStatus Chassis::GetAttribute(ViObject vi, ViAttr attribute, void* value) {
    std::lock_guard lock(mutex_);
    ViStatus st = TakeFault(Op::GetAttribute, std::nullopt);
    ViUInt32 shown = 0;
    if (st >= VI_SUCCESS) {
        Session* s = FindSession(vi);
        ViStatus result = VI_SUCCESS;
        if (s == nullptr) {
            result = VI_ERROR_INV_OBJECT;
        } else if (value == nullptr) {
            result = VI_ERROR_INV_PARAMETER;
        } else if (s->resourceManager) {
            // A resource manager tells only who made the VISA: a program (vexlo doctor) can tell ours by it.
            if (attribute == VI_ATTR_RSRC_MANF_NAME) {
                std::strcpy(static_cast<ViChar*>(value), SIMULATED_VISA_NAME);
            } else {
                result = VI_ERROR_NSUP_ATTR;
            }
        } else if (attribute == VI_ATTR_MANF_ID) {
            *static_cast<ViUInt16*>(value) = s->module->Config().vendorId;
            shown = s->module->Config().vendorId;
        } else if (attribute == VI_ATTR_MODEL_CODE) {
            *static_cast<ViUInt16*>(value) = s->module->Config().modelCode;
            shown = s->module->Config().modelCode;
        } else if (attribute == VI_ATTR_SLOT) {
            *static_cast<ViInt16*>(value) = s->module->Config().slot;
            shown = static_cast<ViUInt32>(s->module->Config().slot);
        } else {
            result = VI_ERROR_NSUP_ATTR;
        }
        if (result != VI_SUCCESS) st = result;
    }
    Record(Op::GetAttribute, vi, 0, attribute, shown, st, nullptr);
    return st;
}

// The full way: under the chassis lock, the injected fault first and the trace file last.
ViStatus Chassis::In32FullWay(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32* value) {
    std::lock_guard lock(mutex_);
    ViStatus st = TakeFault(Op::In32, offset, space);
    ViUInt32 read = 0;
    const char* name = nullptr;
    if (st >= VI_SUCCESS) {
        Session* s = FindSession(vi);
        ViStatus result = VI_SUCCESS;
        if (s == nullptr || s->resourceManager) {
            result = VI_ERROR_INV_OBJECT;
        } else if (value == nullptr) {
            result = VI_ERROR_INV_PARAMETER;
        } else {
            const BusLock::Access bus(s->module->Bus());
            result = s->module->Read(space, offset, &read, &name);
            if (result == VI_SUCCESS) *value = read;
        }
        if (result != VI_SUCCESS) st = result;
    }
    Record(Op::In32, vi, space, offset, read, st, name);
    return st;
}

ViStatus Chassis::Out32FullWay(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 value) {
    std::lock_guard lock(mutex_);
    ViStatus st = TakeFault(Op::Out32, offset, space);
    const char* name = nullptr;
    if (st >= VI_SUCCESS) {
        Session* s = FindSession(vi);
        ViStatus result = VI_SUCCESS;
        if (s == nullptr || s->resourceManager) {
            result = VI_ERROR_INV_OBJECT;
        } else {
            const BusLock::Access bus(s->module->Bus());
            result = s->module->Write(space, offset, value, &name);
        }
        if (result != VI_SUCCESS) st = result;
    }
    Record(Op::Out32, vi, space, offset, value, st, name);
    return st;
}

}  // namespace vexlo::sim
