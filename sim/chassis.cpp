#include "vexlo_sim/chassis.h"

#include "vexlo_sim/module_state.h"
#include "vexlo_sim/resource_name.h"
#include "vexlo_sim/state_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexlo::sim {

namespace {

constexpr ViUInt16 OTHER_VENDOR_ID = 0x10EE;
constexpr ViUInt16 OTHER_MODEL_CODE = 0x1611;
constexpr ViStatus WARN_NULL_OBJECT = 0x3FFF0082;
constexpr const char* SIMULATED_VISA_NAME = "Vexlo simulated VISA (no hardware)";

std::vector<ModuleConfig> DefaultPopulation() {
    ModuleConfig main;
    ModuleConfig second;
    second.slot = SECOND_MODULE_SLOT;
    ModuleConfig wrongVendor;
    wrongVendor.description = "another maker's device";
    wrongVendor.slot = WRONG_VENDOR_SLOT;
    wrongVendor.vendorId = OTHER_VENDOR_ID;
    ModuleConfig wrongModel;
    wrongModel.description = "another model of ours";
    wrongModel.slot = WRONG_MODEL_SLOT;
    wrongModel.modelCode = OTHER_MODEL_CODE;
    ModuleConfig noWaveform;
    noWaveform.slot = NO_WAVEFORM_SLOT;
    noWaveform.waveformAbsent = true;
    std::vector<ModuleConfig> all{main, second, wrongVendor, wrongModel, noWaveform};
    for (ModuleConfig& c : all) c.bus = static_cast<ViUInt16>(c.slot);
    return all;
}

}  // namespace

Chassis& Chassis::Default() {
    static Chassis chassis;
    static const bool configured = [] {
        if (std::optional<std::filesystem::path> dir = StateDirectoryFromEnvironment()) chassis.KeepStateIn(*dir);
        if (const char* file = std::getenv(TRACE_FILE_ENVIRONMENT_VARIABLE); file != nullptr && *file != '\0') {
            chassis.WriteTraceFile(file);
        }
        return true;
    }();
    static_cast<void>(configured);
    return chassis;
}

Chassis::Chassis() : clock_(&RealClock()) { Reset(); }

Chassis::~Chassis() { ReleaseState(); }

void Chassis::KeepStateIn(std::filesystem::path directory) {
    std::lock_guard lock(mutex_);
    ReleaseState();
    store_ = std::make_unique<StateStore>(std::move(directory));
}

std::optional<std::filesystem::path> Chassis::StateDirectory() const {
    std::lock_guard lock(mutex_);
    if (!store_) return std::nullopt;
    return store_->Directory();
}

void Chassis::AcquireState() {
    std::lock_guard lock(mutex_);
    if (!store_ || store_->Locked()) return;
    std::string error;
    if (!store_->Lock(&error)) {
        // The modules then live in this process only.
        std::fprintf(stderr, "vexlo-sim: cannot keep the simulated modules' state: %s\n", error.c_str());
        store_.reset();
        return;
    }
    LoadState();
}

void Chassis::ReleaseState() {
    std::lock_guard lock(mutex_);
    if (!store_ || !store_->Locked()) return;
    SaveState();
    store_->Unlock();
}

void Chassis::Touch(Module& module) {
    std::lock_guard lock(mutex_);
    touched_.insert(&module);
}

// Every module as the files have it; a module without a file is as it left the factory, powered up.
void Chassis::LoadState() {
    // Another process may have changed the files since this one last held the lock: start from the factory.
    modules_.clear();
    for (ModuleConfig& c : DefaultPopulation()) modules_.push_back(std::make_unique<Module>(*this, std::move(c)));
    touched_.clear();
    faults_.clear();
    std::string error;
    for (auto& m : modules_) {
        m->Memory().Storage().MarkUnchanged();  // as built: empty, as a missing memory file says
        const std::filesystem::path file = store_->ModuleFile(m->Config().slot);
        const std::optional<std::string> bytes = StateStore::Read(file);
        if (bytes && !DecodeModuleState(*m, *bytes, &error)) {
            std::fprintf(stderr, "vexlo-sim: %s: %s; the module starts as from the factory\n", file.string().c_str(),
                         error.c_str());
            const ModuleConfig config = m->Config();
            m = std::make_unique<Module>(*this, config);
            m->Memory().Storage().MarkUnchanged();
        } else if (bytes) {
            // The waveform memory file is read when the memory is first used, if ever.
            Module* module = m.get();
            const std::filesystem::path memoryFile = store_->MemoryFile(m->Config().slot);
            m->Memory().Storage().SetLoader([module, memoryFile](WaveformMemory& memory) {
                std::string why;
                if (const std::optional<std::string> words = StateStore::Read(memoryFile)) {
                    if (!DecodeWaveformMemory(*module, *words, &why)) {
                        std::fprintf(stderr, "vexlo-sim: %s: %s; the waveform memory starts empty\n",
                                     memoryFile.string().c_str(), why.c_str());
                        memory.Clear();
                        memory.ClearFaults();
                    }
                }
                memory.MarkUnchanged();
            });
        }
    }
    if (const std::optional<std::string> bytes = StateStore::Read(store_->ChassisFile())) {
        if (!DecodeFaults(*bytes, &faults_, &error)) faults_.clear();
    }
}

void Chassis::SaveState() {
    std::string error;
    for (Module* m : touched_) {
        if (!StateStore::Write(store_->ModuleFile(m->Config().slot), EncodeModuleState(*m), &error)) {
            std::fprintf(stderr, "vexlo-sim: %s\n", error.c_str());
        }
        if (m->Memory().Storage().Changed()) {
            if (!StateStore::Write(store_->MemoryFile(m->Config().slot), EncodeWaveformMemory(*m), &error)) {
                std::fprintf(stderr, "vexlo-sim: %s\n", error.c_str());
            }
            m->Memory().Storage().MarkUnchanged();
        }
    }
    touched_.clear();
    if (!StateStore::Write(store_->ChassisFile(), EncodeFaults(faults_), &error)) {
        std::fprintf(stderr, "vexlo-sim: %s\n", error.c_str());
    }
}

void Chassis::Reset() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
    faults_.clear();
    trace_.Clear();
    trace_.Enable(true);
    trace_.SetCapacity(Trace::DEFAULT_CAPACITY);
    clock_ = &RealClock();
    calls_ = 0;
    touched_.clear();
    modules_.clear();
    for (ModuleConfig& c : DefaultPopulation()) modules_.push_back(std::make_unique<Module>(*this, std::move(c)));
}

Module& Chassis::AddModule(ModuleConfig config) {
    std::lock_guard lock(mutex_);
    modules_.push_back(std::make_unique<Module>(*this, std::move(config)));
    return *modules_.back();
}

Module& Chassis::ModuleInSlot(ViInt16 slot) {
    for (auto& m : modules_) {
        if (m->Config().slot == slot) return *m;
    }
    throw std::out_of_range("no simulated module in that slot");
}

Module* Chassis::FindResource(const char* resourceName) {
    if (resourceName == nullptr) return nullptr;
    const std::optional<PxiAddress> a = ParsePxiResource(resourceName);
    if (!a || a->board != 0 || a->function != 0) return nullptr;
    for (auto& m : modules_) {
        const ModuleConfig& c = m->Config();
        const bool match = a->form == PxiAddress::Form::ChassisSlot
                               ? (a->chassis == 1 && a->slot == static_cast<unsigned>(c.slot))
                               : (a->bus == c.bus && a->device == c.device);
        if (match) return m.get();
    }
    return nullptr;
}

void Chassis::FailCall(std::uint64_t k, ViStatus status) {
    Fault f;
    f.skip = k > 0 ? k - 1 : 0;
    f.status = status;
    AddFault(f);
}

void Chassis::AddFault(const Fault& fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

void Chassis::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::vector<Fault> Chassis::Faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

std::size_t Chassis::OpenSessionCount() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

std::size_t Chassis::OpenInstrumentSessionCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [id, s] : sessions_) n += s.resourceManager ? 0 : 1;
    return n;
}

ViStatus Chassis::TakeFault(Op op, std::optional<ViBusAddress> offset) {
    ++calls_;
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        const bool isAccess = op == Op::In32 || op == Op::Out32;
        bool applies = it->scope == FaultScope::AnyCall || (it->scope == FaultScope::RegisterAccess && isAccess) ||
                       (it->scope == FaultScope::Op && it->op == op);
        if (applies && it->offset) applies = offset && *offset == *it->offset;
        if (!applies) continue;
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        const ViStatus status = it->status;
        if (!it->persistent) faults_.erase(it);
        return status;
    }
    return VI_SUCCESS;
}

Chassis::Session* Chassis::FindSession(ViSession vi) {
    auto it = sessions_.find(vi);
    return it != sessions_.end() ? &it->second : nullptr;
}

void Chassis::Record(Op op, ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 value, ViStatus status,
                     const char* name) {
    const Access a{op, vi, space, offset, value, status, clock_->Now(), name};
    if (trace_.Enabled()) trace_.Record(a);
    if (traceFile_) traceFile_->Write(a);
}

ViStatus Chassis::OpenDefaultRM(ViSession* vi) {
    std::lock_guard lock(mutex_);
    AcquireState();
    ViStatus st = TakeFault(Op::OpenDefaultRM, std::nullopt);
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
            if (s->resourceManager) {
                // Closing a resource manager closes every session opened through it.
                for (auto it = sessions_.begin(); it != sessions_.end();) {
                    it = it->second.parent == vi ? sessions_.erase(it) : std::next(it);
                }
            }
            sessions_.erase(vi);
            if (sessions_.empty()) ReleaseState();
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

ViStatus Chassis::In32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32* value) {
    std::lock_guard lock(mutex_);
    ViStatus st = TakeFault(Op::In32, offset);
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
            result = s->module->Read(space, offset, &read, &name);
            if (result == VI_SUCCESS) *value = read;
        }
        if (result != VI_SUCCESS) st = result;
    }
    Record(Op::In32, vi, space, offset, read, st, name);
    return st;
}

ViStatus Chassis::Out32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 value) {
    std::lock_guard lock(mutex_);
    ViStatus st = TakeFault(Op::Out32, offset);
    const char* name = nullptr;
    if (st >= VI_SUCCESS) {
        Session* s = FindSession(vi);
        ViStatus result = VI_SUCCESS;
        if (s == nullptr || s->resourceManager) {
            result = VI_ERROR_INV_OBJECT;
        } else {
            result = s->module->Write(space, offset, value, &name);
        }
        if (result != VI_SUCCESS) st = result;
    }
    Record(Op::Out32, vi, space, offset, value, st, name);
    return st;
}

}  // namespace vexlo::sim
