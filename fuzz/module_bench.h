// What the fuzz targets that run the library need: the simulated chassis on a virtual clock (so that flash pauses
// and busy times cost nothing), a VISA session on the default module, and a session record on it as an open
// would make it. Set up once per process; every input then works on the same module, each target putting back
// what an input can change before the next one.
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
    // Every reading of the virtual clock advances it by stepSeconds: the driver's pauses wait by reading it.
    explicit ModuleBench(double stepSeconds = DEFAULT_CLOCK_STEP_SECONDS) : clock_(stepSeconds) {
        platform::InstallForTesting(&clock_);
        Open();
    }

    // The chassis as a new process finds it, with its modules built anew and a session opened on the default
    // one (a reference to the old module does not survive this): the reference against which a target checks
    // that an input run on a module used before gives what it gives on a fresh one.
    void Renew() {
        sim::Chassis::Default().Reset();
        Open();
    }

    [[nodiscard]] sim::Module& Module() { return sim::Chassis::Default().DefaultModule(); }
    [[nodiscard]] ModuleSession& Session() { return session_; }
    // The session record as the open made it, the records an input's calls filled in cleared.
    ModuleSession& ResetSession() {
        const ViSession vi = session_.vi;
        session_ = ModuleSession{};
        session_.vi = vi;
        session_.pciId = MODULE_PCI_ID;
        return session_;
    }

    // Aborts, naming them, when the module saw protocol violations.
    void ExpectNoViolations() {
        if (Module().Violations().empty()) return;
        for (const std::string& v : Module().Violations()) std::fprintf(stderr, "violation: %s\n", v.c_str());
        std::abort();
    }

    static constexpr double DEFAULT_CLOCK_STEP_SECONDS = 250e-6;

private:
    void Open() {
        sim::Chassis::Default().SetClock(&clock_);
        sim::Chassis::Default().GetTrace().Enable(false);
        if (viOpenDefaultRM(&rm_) != VI_SUCCESS) std::abort();
        if (viOpen(rm_, sim::DEFAULT_RESOURCE, 0, 0, &session_.vi) != VI_SUCCESS) std::abort();
        ResetSession();
    }

    test::VirtualClock clock_;
    ViSession rm_ = 0;
    ModuleSession session_{};
};

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

}  // namespace vexlo::fuzz
