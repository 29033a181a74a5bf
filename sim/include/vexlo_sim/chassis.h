// The simulated PXI chassis behind the simulated VISA: the modules in their slots, the resource manager and
// instrument sessions, the access trace, fault injection and the clock.
//
// Resource names (case-insensitive; the board number after PXI is optional and 0 is the only board):
//   PXI0::CHASSIS1::SLOT<slot>[::FUNC0][::INSTR]
//   PXI0::<bus>-<device>[.0][::INSTR]      (a module in slot s sits at bus s, device 0)
#pragma once

#include "vexlo_sim/clock.h"
#include "vexlo_sim/fault_injector.h"
#include "vexlo_sim/module.h"
#include "vexlo_sim/population.h"
#include "vexlo_sim/trace.h"
#include "vexlo_sim/trace_file.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vexlo::sim {

class StateStore;

class Chassis {
public:
    // The chassis the simulated VISA functions serve, with its default population.
    static Chassis& Default();

    Chassis();
    Chassis(const Chassis&) = delete;
    Chassis& operator=(const Chassis&) = delete;
    ~Chassis();

    // Back to the default population: modules powered up with factory contents, every session closed, no
    // faults, an empty trace, the real clock. The modules are built anew: a reference to one does not survive
    // a Reset (it does survive everything else, a reload of the state included).
    void Reset();

    [[nodiscard]] Module& ModuleInSlot(ViInt16 slot);
    [[nodiscard]] Module& DefaultModule() { return ModuleInSlot(DEFAULT_SLOT); }
    [[nodiscard]] Module* FindResource(const char* resourceName);
    Module& AddModule(ModuleConfig config);

    [[nodiscard]] Trace& GetTrace() { return trace_; }
    // Also write every call to a file in the I/O trace's format (the default chassis does when
    // VEXLO_SIM_TRACE_FILE is set), independently of the in-memory trace.
    void WriteTraceFile(const std::string& path);

    // Fault injection. FailCall(k, status): the k-th VISA call from now (1 = the next one) returns status. An
    // error status leaves the call without effect; a warning status lets the call take effect and returns the
    // warning.
    void FailCall(std::uint64_t k, ViStatus status);
    void AddFault(const Fault& fault);
    void ClearFaults();
    [[nodiscard]] std::vector<Fault> Faults() const;
    // The call the last injected fault failed, once: then empty until another fault fires.
    [[nodiscard]] std::optional<FiredFault> TakeFiredFault();

    // Persistence between processes (see state_store.h). The default chassis keeps its state where
    // VEXLO_SIM_STATE says. While the state is held, this process has the state directory's lock: it is taken,
    // and every module file loaded, by the first resource manager opened (or by AcquireState); the modules this
    // process opened or touched, and the faults, are saved and the lock released when the last session closes
    // (or by ReleaseState, or at exit).
    //
    // Either can fail, and says so: AcquireState when the directory cannot be locked or a module file is refused
    // (the first resource manager's open then fails), ReleaseState when a file cannot be written (the closing
    // resource manager's viClose then fails; the files keep the state from before, which the next hold loads:
    // the changes are lost, and said to be). Both print the reason on standard error and keep it for
    // StateError. A process forked from the one that holds the state never saves: its changes are reported lost.
    void KeepStateIn(std::filesystem::path directory);
    [[nodiscard]] std::optional<std::filesystem::path> StateDirectory() const;
    [[nodiscard]] bool AcquireState();
    [[nodiscard]] bool ReleaseState();
    // Saves the held state now and keeps the lock, for a long-running process that owns the modules (the module
    // server checkpoints after changes). The modules it saves stay marked, so later changes are saved too. False
    // when no state is held, or when the save failed (the files keep what they had; the reason is in StateError).
    bool SaveHeldState();
    // The same for one module (when touched) and the faults: for a process whose modules run on threads of their
    // own, which saves each module on its own thread, between its uses.
    bool SaveHeldState(Module& module);
    // No state kept any more (after KeepStateIn): the held state is released first, as ReleaseState does.
    void KeepNoState();
    // Why the last AcquireState, ReleaseState or SaveHeldState failed; empty after a success.
    [[nodiscard]] std::string StateError() const;
    // Marks a module to be saved with the state.
    void Touch(Module& module);

    [[nodiscard]] std::size_t OpenSessionCount() const;  // resource managers and instruments
    [[nodiscard]] std::size_t OpenInstrumentSessionCount() const;
    // VISA calls made so far, the register accesses of every module included.
    [[nodiscard]] std::uint64_t CallCount() const;

    void SetClock(Clock* clock) { clock_ = clock != nullptr ? clock : &RealClock(); }
    [[nodiscard]] double Now() { return clock_->Now(); }

    // The VISA operations (the exported C functions forward here).
    ViStatus OpenDefaultRM(ViSession* vi);
    ViStatus Open(ViSession rm, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViSession* vi);
    ViStatus Close(ViObject vi);
    ViStatus GetAttribute(ViObject vi, ViAttr attribute, void* value);
    // The register accesses' quick way (below) is written here, so that the VISA functions compile it in.
    ViStatus In32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32* value);
    ViStatus Out32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 value);

private:
    struct Session {
        bool resourceManager;
        ViSession parent;  // the resource manager of an instrument session
        Module* module;
    };

    // The register accesses' quick way: the module of an instrument session is found in this table without the
    // chassis lock, and accessed under its own bus lock. A session the table does not hold, an injected fault to
    // match or the trace file sends an access the full way, under the chassis lock.
    struct SessionSlot {
        std::atomic<ViSession> id{0};
        std::atomic<Module*> module{nullptr};
    };
    static constexpr std::size_t SESSION_SLOTS = 256;
    [[nodiscard]] Module* QuickModule(ViSession vi) const {
        const SessionSlot& slot = slots_[vi % SESSION_SLOTS];
        return slot.id.load(std::memory_order_acquire) == vi ? slot.module.load(std::memory_order_relaxed) : nullptr;
    }
    void ClaimSlot(ViSession vi, Module* module);
    void ReleaseSlot(ViSession vi);
    void ReleaseAllSlots();
    void UpdateFullWay();  // after every change of the faults or the trace file, under the chassis lock
    // The trace entry of an access made the quick way (out of line: the trace is off in most runs).
    void RecordQuick(Op op, ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 value, ViStatus status,
                     const char* name);
    ViStatus In32FullWay(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32* value);
    ViStatus Out32FullWay(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 value);

    // The injected status for this call, or VI_SUCCESS.
    ViStatus TakeFault(Op op, std::optional<ViBusAddress> offset, ViUInt16 space = 0);
    Session* FindSession(ViSession vi);
    void Record(Op op, ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 value, ViStatus status,
                const char* name);

    [[nodiscard]] bool LoadState();
    [[nodiscard]] bool SaveState();
    [[nodiscard]] bool SaveFaults();
    [[nodiscard]] bool SaveModule(Module& module);
    void StateFailed(std::string why);

    mutable std::recursive_mutex mutex_;
    std::unique_ptr<StateStore> store_;
    std::set<Module*> touched_;
    // Per slot: the generation of the memory file the module file names (nullopt: none; 0: the first format's).
    std::map<ViInt16, std::optional<std::uint64_t>> memoryGeneration_;
    std::string stateError_;
    std::vector<std::unique_ptr<Module>> modules_;
    std::map<ViSession, Session> sessions_;
    ViSession nextSession_ = 0x1000;
    FaultInjector faults_;
    Trace trace_;
    std::unique_ptr<TraceFile> traceFile_;
    Clock* clock_;
    std::atomic<std::uint64_t> calls_{0};  // calls taken the full way, and the accesses of retired modules
    std::array<SessionSlot, SESSION_SLOTS> slots_;
    std::atomic<bool> fullWay_{false};
};

// A register access the quick way: no chassis lock, the module's bus lock only, and a flag read for the trace
// while it is off. The same checks, results and trace entries as the full way.
[[gnu::always_inline]] inline ViStatus Chassis::In32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32* value) {
    Module* const m = fullWay_.load(std::memory_order_acquire) ? nullptr : QuickModule(vi);
    if (m == nullptr || value == nullptr) [[unlikely]] return In32FullWay(vi, space, offset, value);
    ViUInt32 read = 0;
    const char* name = nullptr;
    const BusLock::Access bus(m->Bus());
    m->CountAccess();
    const ViStatus st = m->Read(space, offset, &read, &name);
    if (st == VI_SUCCESS) *value = read;
    if (trace_.Enabled()) [[unlikely]] RecordQuick(Op::In32, vi, space, offset, read, st, name);
    return st;
}

[[gnu::always_inline]] inline ViStatus Chassis::Out32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 value) {
    Module* const m = fullWay_.load(std::memory_order_acquire) ? nullptr : QuickModule(vi);
    if (m == nullptr) [[unlikely]] return Out32FullWay(vi, space, offset, value);
    const char* name = nullptr;
    const BusLock::Access bus(m->Bus());
    m->CountAccess();
    const ViStatus st = m->Write(space, offset, value, &name);
    if (trace_.Enabled()) [[unlikely]] RecordQuick(Op::Out32, vi, space, offset, value, st, name);
    return st;
}

}  // namespace vexlo::sim
