// The chassis's persistence between processes: the state directory and its lock, the modules loaded from their
// files (the waveform memory only when first used) and saved with the faults when the last session closes.
#include "vexlo_sim/chassis.h"

#include "vexlo_sim/module_state.h"
#include "vexlo_sim/state_store.h"

#include <cstdio>

namespace vexlo::sim {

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

bool Chassis::SaveHeldState() {
    std::lock_guard lock(mutex_);
    if (!store_ || !store_->Locked()) return false;
    SaveState(true);
    return true;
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
    faults_.Clear();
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
        if (!DecodeFaults(*bytes, &faults_.List(), &error)) faults_.Clear();
    }
}

void Chassis::SaveState(bool keepTouched) {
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
    if (!keepTouched) touched_.clear();
    if (!StateStore::Write(store_->ChassisFile(), EncodeFaults(faults_.List()), &error)) {
        std::fprintf(stderr, "vexlo-sim: %s\n", error.c_str());
    }
}

}  // namespace vexlo::sim
