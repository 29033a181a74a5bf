// The chassis's persistence between processes: the state directory and its lock, the modules loaded from their
// files (the waveform memory only when first used) and saved with the faults when the last session closes.
//
// A module's save is one step: its new memory file (when the memory changed) is written beside the old one
// under the next generation, then the module file that names it replaces the old module file, then the old
// memory file goes. Whatever stops a save (a crash, a full disk, a file that cannot be written) leaves the
// module file naming a memory file that is there: the module is wholly the old state or wholly the new.
#include "vexlo_sim/chassis.h"

#include "vexlo_sim/module_state.h"
#include "vexlo_sim/state_store.h"

#include <cstdio>
#include <stdexcept>

namespace vexlo::sim {

void Chassis::KeepStateIn(std::filesystem::path directory) {
    std::lock_guard lock(mutex_);
    static_cast<void>(ReleaseState());
    store_ = std::make_unique<StateStore>(std::move(directory));
}

std::optional<std::filesystem::path> Chassis::StateDirectory() const {
    std::lock_guard lock(mutex_);
    if (!store_) return std::nullopt;
    return store_->Directory();
}

std::string Chassis::StateError() const {
    std::lock_guard lock(mutex_);
    return stateError_;
}

void Chassis::StateFailed(std::string why) {
    std::fflush(stdout);  // a program's output printed so far comes first when both go to one file
    std::fprintf(stderr, "vexlo-sim: %s\n", why.c_str());
    stateError_ = std::move(why);
}

bool Chassis::AcquireState() {
    std::lock_guard lock(mutex_);
    if (!store_ || store_->Locked()) return true;
    stateError_.clear();
    std::string error;
    if (!store_->Lock(&error)) {
        StateFailed("cannot use the simulated modules' state directory: " + error);
        return false;
    }
    if (!LoadState()) {
        // Nothing is saved over files this process could not read.
        store_->Unlock();
        return false;
    }
    return true;
}

bool Chassis::ReleaseState() {
    std::lock_guard lock(mutex_);
    if (!store_ || !store_->Locked()) return true;
    if (!store_->OwnedByThisProcess()) {
        // A child forked while the parent held the state: the files and the lock are the parent's.
        const bool changed = !touched_.empty();
        touched_.clear();
        store_->Unlock();
        if (!changed) return true;
        StateFailed("this process was forked from the one that loaded the simulated modules' state: its changes "
                    "are not saved (open the resource manager again in the new process)");
        return false;
    }
    // A failed save leaves the files as they were before: the next hold loads that state again, so the changes of
    // this one are lost, and reported so.
    const bool saved = SaveState();
    touched_.clear();
    store_->Unlock();
    return saved;
}

bool Chassis::SaveHeldState() {
    std::lock_guard lock(mutex_);
    if (!store_ || !store_->Locked()) return false;
    if (!store_->OwnedByThisProcess()) {
        StateFailed("this process was forked from the one that loaded the simulated modules' state: it does not save");
        return false;
    }
    return SaveState();  // the modules stay touched: later changes are saved too
}

bool Chassis::SaveHeldState(Module& module) {
    std::lock_guard lock(mutex_);
    if (!store_ || !store_->Locked()) return false;
    if (!store_->OwnedByThisProcess()) {
        StateFailed("this process was forked from the one that loaded the simulated modules' state: it does not save");
        return false;
    }
    stateError_.clear();
    StateStore::ResetSteps();
    const bool saved = touched_.count(&module) == 0 || SaveModule(module);
    return SaveFaults() && saved;
}

void Chassis::KeepNoState() {
    std::lock_guard lock(mutex_);
    static_cast<void>(ReleaseState());
    store_.reset();
}

void Chassis::Touch(Module& module) {
    std::lock_guard lock(mutex_);
    touched_.insert(&module);
}

namespace {

// Back to how it left the factory, powered up, in place: sessions, a server's module strands and a panel hold
// the module across a reload of the state, so the object stays and only what it holds changes. A module built
// afresh gives every section a module file has; what no module file holds (the waveform memory, the faults
// set on the hardware, the violations seen) is cleared here.
void AsFromFactory(Chassis& chassis, Module& m) {
    Module fresh(chassis, m.Config());
    MemoryGeneration none;
    std::string error;
    if (!DecodeModuleState(m, EncodeModuleState(fresh, std::nullopt), &none, &error)) {
        throw std::logic_error("a factory module's own state does not load: " + error);
    }
    m.OverridePciId(std::nullopt);
    m.DataFlash().faults = {};
    m.FpgaFlash().faults = {};
    m.Adc().faults = {};
    for (unsigned c = 1; c <= ChannelBlocks::CHANNELS; ++c) m.Channels().Hardware(c).extraError = 0.0;
    WaveformMemory& memory = m.Memory().Storage();
    memory.SetLoader(nullptr);  // a memory file the last load named is not this state's
    memory.Clear();
    memory.ClearFaults();
    memory.MarkUnchanged();  // as built: empty, as a module without a memory file has it
    m.ClearViolations();
}

}  // namespace

// Every module as the files have it; a module without a file is as it left the factory, powered up. A file
// that cannot be read as a module state fails the load: it is not replaced by a factory module without a word.
// The modules are the same objects before and after: each is restored under its bus lock, so an access of
// another thread (a session the quick way) sees it wholly before or wholly after.
bool Chassis::LoadState() {
    // Another process may have changed the files since this one last held the lock: start from the factory.
    touched_.clear();
    memoryGeneration_.clear();
    faults_.Clear();
    std::string error;
    for (auto& m : modules_) {
        const BusLock::Access bus(m->Bus());
        AsFromFactory(*this, *m);
        const ViInt16 slot = m->Config().slot;
        const std::filesystem::path file = store_->ModuleFile(slot);
        const std::optional<std::string> bytes = StateStore::Read(file);
        if (!bytes) continue;
        MemoryGeneration generation;
        if (!DecodeModuleState(*m, *bytes, &generation, &error)) {
            StateFailed(file.string() + ": " + error +
                        "; the simulated modules were not loaded (remove the file to start that module from the "
                        "factory)");
            UpdateFullWay();
            return false;
        }
        memoryGeneration_[slot] = generation;
        if (!generation) continue;
        // The waveform memory file is read when the memory is first used, if ever.
        Module* module = m.get();
        const std::filesystem::path memoryFile = store_->MemoryFile(slot, *generation);
        const std::uint64_t wanted = *generation;
        m->Memory().Storage().SetLoader([module, memoryFile, wanted](WaveformMemory& memory) {
            std::string why;
            const std::optional<std::string> words = StateStore::Read(memoryFile);
            if (words && DecodeWaveformMemory(*module, *words, wanted, &why)) {
                memory.MarkUnchanged();
                return;
            }
            // The module file names it, so it belongs there; without it the waveform is lost, and that is said.
            std::fprintf(stderr, "vexlo-sim: %s: %s; the waveform memory starts empty\n", memoryFile.string().c_str(),
                         words ? why.c_str() : "missing");
            memory.Clear();
            memory.ClearFaults();
            memory.MarkUnchanged();
        });
    }
    if (const std::optional<std::string> bytes = StateStore::Read(store_->ChassisFile())) {
        if (!DecodeFaults(*bytes, &faults_.List(), &error)) {
            StateFailed(store_->ChassisFile().string() + ": " + error + "; the simulated modules were not loaded");
            UpdateFullWay();
            return false;
        }
    }
    UpdateFullWay();
    return true;
}

bool Chassis::SaveModule(Module& m) {
    // Under its bus lock: a server saves every module from one module's strand while the others' sessions go on.
    const BusLock::Access bus(m.Bus());
    const ViInt16 slot = m.Config().slot;
    const MemoryGeneration old = memoryGeneration_.count(slot) != 0 ? memoryGeneration_[slot] : std::nullopt;
    MemoryGeneration next = old;
    std::string error;
    WaveformMemory& memory = m.Memory().Storage();
    const bool memoryChanged = memory.Changed();
    if (memoryChanged) {
        next = old.value_or(0) + 1;
        if (!StateStore::Write(store_->MemoryFile(slot, *next), EncodeWaveformMemory(m, *next), &error)) {
            StateFailed("cannot save the simulated module in slot " + std::to_string(slot) + ": " + error);
            return false;
        }
    }
    if (!StateStore::Write(store_->ModuleFile(slot), EncodeModuleState(m, next), &error)) {
        if (memoryChanged) StateStore::Remove(store_->MemoryFile(slot, *next));
        StateFailed("cannot save the simulated module in slot " + std::to_string(slot) + ": " + error);
        return false;
    }
    memoryGeneration_[slot] = next;
    if (memoryChanged) {
        memory.MarkUnchanged();
        if (old) {
            StateStore::Step();
            StateStore::Remove(store_->MemoryFile(slot, *old));
        }
    }
    return true;
}

bool Chassis::SaveState() {
    stateError_.clear();
    StateStore::ResetSteps();
    bool ok = true;
    for (Module* m : touched_) ok = SaveModule(*m) && ok;
    return SaveFaults() && ok;
}

bool Chassis::SaveFaults() {
    std::string error;
    if (!StateStore::Write(store_->ChassisFile(), EncodeFaults(faults_.List()), &error)) {
        StateFailed("cannot save the simulated chassis's faults: " + error);
        return false;
    }
    return true;
}

}  // namespace vexlo::sim
