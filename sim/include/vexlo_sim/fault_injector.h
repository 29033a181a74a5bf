// Fault injection for the simulated VISA: which VISA call fails, with which status. A fault matches calls by
// scope (any call, register accesses, one operation) and optionally by offset, lets a number of them pass, then
// fires once or on every call after.
#pragma once

#include "vexlo_sim/trace.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vexlo::sim {

// Which VISA calls a fault applies to.
enum class FaultScope : unsigned char { AnyCall, RegisterAccess, Op };

struct Fault {
    FaultScope scope = FaultScope::AnyCall;
    Op op = Op::In32;                   // with FaultScope::Op
    std::optional<ViBusAddress> offset; // optionally only accesses at this BAR0/configuration offset
    std::uint64_t skip = 0;             // matching calls that pass before the fault fires
    ViStatus status = VI_ERROR_SYSTEM_ERROR;
    bool persistent = false;            // fire on every matching call after the skipped ones

    // Calls of one operation (optionally only at one offset) fail with status once skip of them have passed.
    [[nodiscard]] static Fault OnOp(Op op, ViStatus status, std::optional<ViBusAddress> offset = std::nullopt,
                                    std::uint64_t skip = 0) {
        Fault f;
        f.scope = FaultScope::Op;
        f.op = op;
        f.offset = offset;
        f.skip = skip;
        f.status = status;
        return f;
    }
    // Register accesses at one offset, reads and writes alike.
    [[nodiscard]] static Fault AtRegister(ViBusAddress offset, ViStatus status, std::uint64_t skip = 0) {
        Fault f;
        f.scope = FaultScope::RegisterAccess;
        f.offset = offset;
        f.skip = skip;
        f.status = status;
        return f;
    }
};

// The call a fault last failed: which operation, where, with which status. Kept until taken, so that whoever
// explains a failure can tell an injected bus time-out on one register from a wait of the driver that ran out.
struct FiredFault {
    Op op = Op::In32;
    ViUInt16 space = 0;                  // of a register access
    std::optional<ViBusAddress> offset;  // of a register access
    ViStatus status = VI_SUCCESS;
};

class FaultInjector {
public:
    void Add(const Fault& fault) { faults_.push_back(fault); }
    void Clear() {
        faults_.clear();
        fired_.reset();
    }
    [[nodiscard]] const std::vector<Fault>& List() const { return faults_; }
    [[nodiscard]] std::vector<Fault>& List() { return faults_; }
    // The status injected into this call (the first fault that matches and has no calls left to skip), or
    // VI_SUCCESS. A fault that is not persistent is used up by firing.
    [[nodiscard]] ViStatus Take(Op op, std::optional<ViBusAddress> offset, ViUInt16 space = 0);
    // The call the last fault that fired failed, once (then empty until another fires).
    [[nodiscard]] std::optional<FiredFault> TakeFired() { return std::exchange(fired_, std::nullopt); }

private:
    std::vector<Fault> faults_;
    std::optional<FiredFault> fired_;
};

}  // namespace vexlo::sim
