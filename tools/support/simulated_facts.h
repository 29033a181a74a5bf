// What the simulated module's fault controls tell about a time-out, in the explanations' terms: the register
// access an injected fault failed with VI_ERROR_TMO, and the flash devices made not to answer. Header-only, for
// the programs that hold the simulated chassis in their own process (the tool, its server and panel, and the
// simulator's control library that the Python package reaches it through).
#pragma once

#include "support/explain.h"
#include "vexlo_sim/chassis.h"

#include <optional>

namespace vexlo::support {

// The register access an injected fault failed with VI_ERROR_TMO, taken once. Take it right after the failing
// call, before anything else is asked of the module: an injected fault that fires again on a later access would
// otherwise speak for that access.
inline void AddFiredTimeout(sim::Chassis& chassis, VexloTimeoutFacts& facts) {
    const std::optional<sim::FiredFault> fired = chassis.TakeFiredFault();
    if (!fired || fired->status != VI_ERROR_TMO || !fired->offset ||
        (fired->op != sim::Op::In32 && fired->op != sim::Op::Out32)) {
        return;
    }
    facts.accessTimedOut = 1;
    facts.write = fired->op == sim::Op::Out32 ? 1 : 0;
    facts.configSpace = fired->space == VI_PXI_CFG_SPACE ? 1 : 0;
    facts.offset = static_cast<unsigned long long>(*fired->offset);
    facts.simulated = 1;
}

// The module's flash devices made not to answer.
inline void AddFlashFaults(sim::Module& module, VexloTimeoutFacts& facts) {
    const sim::FlashController* flashes[2] = {&module.DataFlash(), &module.FpgaFlash()};
    for (int d = 0; d < 2; ++d) {
        const sim::FlashFaults& f = flashes[d]->faults;
        facts.flashStaysBusy[d] = f.stuckBusy ? 1 : 0;
        facts.flashNoAcknowledge[d] = f.neverAcknowledge ? 1 : 0;
        facts.flashNoCompletion[d] = f.neverComplete ? 1 : 0;
        if (f.stuckBusy || f.neverAcknowledge || f.neverComplete) facts.simulated = 1;
    }
}

// Both, for the module a resource names (null: the fired fault alone).
[[nodiscard]] inline VexloTimeoutFacts SimulatedTimeoutFacts(sim::Chassis& chassis, const char* resource) {
    VexloTimeoutFacts facts{};
    AddFiredTimeout(chassis, facts);
    if (sim::Module* module = resource != nullptr ? chassis.FindResource(resource) : nullptr) {
        AddFlashFaults(*module, facts);
    }
    return facts;
}

}  // namespace vexlo::support
