#include "sim_access.h"

#include "access/visa.h"

#if !defined(VEXLO_USE_INSTALLED_VISA)
#include "vexlo_sim/chassis.h"
#include "vexlo_sim/state_store.h"

#if defined(_WIN32)
#include <stdlib.h>
#else
#include <dlfcn.h>
#endif
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexlo::cli {

#if defined(VEXLO_USE_INSTALLED_VISA)

void PrepareVisa(const GlobalOptions&) {}
sim::Chassis* SimulatedChassis() { return nullptr; }
void ReportViolations() {}

sim::Chassis& RequireSimulatedChassis(const char* command) {
    throw ToolError(std::string(command) + " needs the simulated module; this vexlo is built for an installed VISA");
}

sim::Module& RequireSimulatedModule(const char* command, const std::string&) {
    static_cast<void>(RequireSimulatedChassis(command));
    std::abort();
}

#else

namespace {

bool prepared = false;

// The VISA calls of the process go to the library that defines viOpen first; it is ours when that is the
// library that holds the chassis.
#if defined(_WIN32)
// The tool imports the chassis's C++ interface from visa64.dll, the DLL the VISA functions come from too: when it
// loaded at all, that DLL is the simulated VISA.
bool VisaIsSimulated() { return true; }

void SetEnvironment(const char* name, const char* value, bool overwrite) {
    if (overwrite || std::getenv(name) == nullptr) _putenv_s(name, value);
}
#else
void SetEnvironment(const char* name, const char* value, bool overwrite) { setenv(name, value, overwrite ? 1 : 0); }

// Under the trace interposer (vexlo trace run), viOpen is the interposer's, which forwards to the library it
// names.
bool VisaIsSimulated() {
    Dl_info visa{};
    Dl_info simulated{};
    if (dladdr(reinterpret_cast<void*>(&viOpen), &visa) == 0) return false;
    if (dladdr(reinterpret_cast<void*>(&sim::Chassis::Default), &simulated) == 0) return false;
    const char* served = visa.dli_fname;
    using NextLibraryFn = const char* (*)();
    if (void* next = dlsym(RTLD_DEFAULT, "vexlo_visatrace_next_library")) {
        served = reinterpret_cast<NextLibraryFn>(next)();
    }
    return served != nullptr && simulated.dli_fname != nullptr && std::strcmp(served, simulated.dli_fname) == 0;
}
#endif

}  // namespace

void PrepareVisa(const GlobalOptions& options) {
    if (prepared) return;
    prepared = true;
    if (!VisaIsSimulated()) return;
    if (options.ephemeral) {
        SetEnvironment(sim::STATE_ENVIRONMENT_VARIABLE, "0", true);
    } else {
        SetEnvironment(sim::STATE_ENVIRONMENT_VARIABLE, "1", false);
    }
    sim::Chassis::Default().GetTrace().Enable(false);
}

sim::Chassis* SimulatedChassis() { return VisaIsSimulated() ? &sim::Chassis::Default() : nullptr; }

sim::Chassis& RequireSimulatedChassis(const char* command) {
    sim::Chassis* chassis = SimulatedChassis();
    if (chassis == nullptr) {
        throw ToolError(std::string(command) +
                        " needs the simulated module, but the VISA calls go to another VISA library");
    }
    return *chassis;
}

sim::Module& RequireSimulatedModule(const char* command, const std::string& resource) {
    sim::Module* m = RequireSimulatedChassis(command).FindResource(resource.c_str());
    if (m == nullptr) throw ToolError(std::string(command) + ": no simulated module at " + resource);
    return *m;
}

void ReportViolations() {
    if (!prepared || !VisaIsSimulated()) return;
    sim::Chassis& chassis = sim::Chassis::Default();
    for (ViInt16 slot : {sim::DEFAULT_SLOT, sim::SECOND_MODULE_SLOT, sim::NO_WAVEFORM_SLOT}) {
        sim::Module& m = chassis.ModuleInSlot(slot);
        for (const std::string& v : m.Violations()) {
            std::fprintf(stderr, "vexlo-sim: slot %d: register violation: %s\n", slot, v.c_str());
        }
        m.ClearViolations();
    }
}

#endif

}  // namespace vexlo::cli
