// What the fuzz targets that run the library need: the simulated chassis on a virtual clock (so that flash pauses
// and busy times cost nothing), a VISA session on the default module, and a session record on it as an open
// would make it. Set up once per process; every input then works on the same module.
#pragma once

#include "core/module_session.h"
#include "platform/platform.h"
#include "support/virtual_clock.h"
#include "vexlo_sim/chassis.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vexlo::fuzz {

class ModuleBench {
public:
    ModuleBench() : clock_(CLOCK_STEP_SECONDS) {
        platform::InstallForTesting(&clock_);
        sim::Chassis::Default().SetClock(&clock_);
        sim::Chassis::Default().GetTrace().Enable(false);
        if (viOpenDefaultRM(&rm_) != VI_SUCCESS) std::abort();
        if (viOpen(rm_, sim::DEFAULT_RESOURCE, 0, 0, &session_.vi) != VI_SUCCESS) std::abort();
        session_.pciId = MODULE_PCI_ID;
    }

    [[nodiscard]] sim::Module& Module() { return sim::Chassis::Default().DefaultModule(); }
    [[nodiscard]] ModuleSession& Session() { return session_; }

    // Aborts, naming them, when the module saw protocol violations.
    void ExpectNoViolations() {
        if (Module().Violations().empty()) return;
        for (const std::string& v : Module().Violations()) std::fprintf(stderr, "violation: %s\n", v.c_str());
        std::abort();
    }

private:
    static constexpr double CLOCK_STEP_SECONDS = 250e-6;

    test::VirtualClock clock_;
    ViSession rm_ = 0;
    ModuleSession session_{};
};

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

}  // namespace vexlo::fuzz
