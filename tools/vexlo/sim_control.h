// The controls of a simulated module (vexlo sim: power cycles, factory flash, faults) and what they report, in
// one form for the tool working on the simulated chassis of its own process and for the module server doing the
// same for its clients, so that both describe the module in the same words.
#pragma once

#include <vexlo/vexlo.h>

#include "access/visa.h"

#include <optional>
#include <string>
#include <vector>

namespace vexlo::sim {
class Chassis;
class Module;
}  // namespace vexlo::sim

namespace vexlo::cli {

enum class SimControl { Show, PowerCycle, FactoryFlash, SetFault, ClearFaults };

// A fault to set (vexlo sim fault set KIND ...), its values already checked.
struct FaultSpec {
    std::string kind;             // removed, replaced, flash-no-ack, ... call (FAULT_KINDS)
    std::string flash = "data";   // data or fpga
    unsigned channel = 1;         // channel-error
    double value = 0.5;           // channel-error: volts or amperes added to the output
    ViUInt32 address = 0x20000;   // flash-corrupt, memory-flip
    unsigned bit = 0;             // memory-flip, memory-stuck
    unsigned level = 1;           // memory-stuck
    std::optional<ViBusAddress> offset;  // call: only accesses at this BAR0 offset
    std::string op = "any";       // call: read, write or any
    ViStatus status = VI_ERROR_BERR;     // call: the status the access fails with
    bool once = false;            // call: the next matching access only
};

inline constexpr const char* FAULT_KINDS[] = {"removed",      "replaced",     "flash-no-ack",   "flash-stuck-busy",
                                              "flash-never-complete",       "flash-corrupt",  "memory-flip",
                                              "memory-stuck", "adc-never-busy", "channel-error", "call"};

struct FaultLine {
    std::string kind;    // as FAULT_KINDS names it ("memory-flip")
    std::string detail;  // "waveform memory word 0x00020000 reads back with mask ..."
};

// The simulated module after a control.
struct SimReport {
    std::optional<std::string> stateDirectory;  // none: the modules live in that process only
    int slot = 0;
    std::string description;
    bool initialised = false;
    std::vector<FaultLine> faults;
    std::vector<std::string> violations;  // register misuse the module saw since it last reported (then forgotten)
};

#if !defined(VEXLO_USE_INSTALLED_VISA)
// Applies the control to a module of the chassis (whose state the caller holds) and reports the module after it.
SimReport ControlSimulated(sim::Chassis& chassis, sim::Module& module, SimControl control, const FaultSpec* fault);
#endif

}  // namespace vexlo::cli
