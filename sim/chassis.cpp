// The simulated chassis: its modules, and the rooms that serve them (population.cpp, chassis_persistence.cpp,
// fault_injector.cpp, trace.cpp, visa_sessions.cpp).
#include "vexlo_sim/chassis.h"

#include "vexlo_sim/resource_name.h"
#include "vexlo_sim/state_store.h"

#include <stdexcept>

namespace vexlo::sim {

Chassis::Chassis() : clock_(&RealClock()) { Reset(); }

// Runs while the modules still exist, because releasing a held state saves the touched ones.
Chassis::~Chassis() { static_cast<void>(ReleaseState()); }  // a failure is on standard error

// Also builds the initial state for the constructor. Changes not yet saved are forgotten here,
// since touched_ is emptied without a save.
void Chassis::Reset() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
    ReleaseAllSlots();
    faults_.Clear();
    // Follows each change to the fault list made in this file, so that what it derives from the
    // faults stays current.
    UpdateFullWay();
    trace_.Clear();
    trace_.Enable(false);  // asked for by whoever reads it
    trace_.SetCapacity(Trace::DEFAULT_CAPACITY);
    clock_ = &RealClock();
    calls_ = 0;
    // Holds raw module pointers, so it is emptied before the modules they point to are destroyed.
    touched_.clear();
    modules_.clear();
    for (ModuleConfig& c : DefaultPopulation()) modules_.push_back(std::make_unique<Module>(*this, std::move(c)));
}

// The reference stays valid when more modules are added, because the vector holds pointers to
// them; Reset destroys the module.
Module& Chassis::AddModule(ModuleConfig config) {
    std::lock_guard lock(mutex_);
    modules_.push_back(std::make_unique<Module>(*this, std::move(config)));
    return *modules_.back();
}

// Takes no lock itself. An empty slot throws rather than returning null, unlike FindResource.
Module& Chassis::ModuleInSlot(ViInt16 slot) {
    for (auto& m : modules_) {
        if (m->Config().slot == slot) return *m;
    }
    throw std::out_of_range("no simulated module in that slot");
}

Module* Chassis::FindResource(const char* resourceName) {
    if (resourceName == nullptr) return nullptr;
    const std::optional<PxiAddress> a = ParsePxiResource(resourceName);
    // Only board 0, function 0 can match; a name that does not parse ends here too.
    if (!a || a->board != 0 || a->function != 0) return nullptr;
    for (auto& m : modules_) {
        if (AnswersTo(m->Config(), *a)) return m.get();
    }
    return nullptr;
}

void Chassis::FailCall(std::uint64_t k, ViStatus status) {
    Fault f;
    // The number of calls to let through first: k = 3 skips 2 and fails the third. k = 0 acts like
    // k = 1 instead of wrapping to a huge count.
    f.skip = k > 0 ? k - 1 : 0;
    f.status = status;
    AddFault(f);
}

void Chassis::AddFault(const Fault& fault) {
    std::lock_guard lock(mutex_);
    faults_.Add(fault);
    UpdateFullWay();
}

void Chassis::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.Clear();
    UpdateFullWay();
}

std::uint64_t Chassis::CallCount() const {
    std::lock_guard lock(mutex_);
    // Accesses are counted in each module and other calls here, so the total is the sum of both.
    std::uint64_t n = calls_.load(std::memory_order_relaxed);
    for (const auto& m : modules_) n += m->AccessCount();
    return n;
}

std::vector<Fault> Chassis::Faults() const {
    std::lock_guard lock(mutex_);
    return faults_.List();
}

std::optional<FiredFault> Chassis::TakeFiredFault() {
    std::lock_guard lock(mutex_);
    return faults_.TakeFired();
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

}  // namespace vexlo::sim
