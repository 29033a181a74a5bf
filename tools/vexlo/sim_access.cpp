#include "sim_access.h"

#include "access/visa.h"

#if !defined(VEXLO_USE_INSTALLED_VISA)
#include "support/simulated_facts.h"
#include "vexlo_sim/chassis.h"
#include "vexlo_sim/state_store.h"

#if defined(_WIN32)
#include <process.h>
#include <stdlib.h>
#else
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <sstream>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexlo::cli {

namespace {

// Under --server the subcommands call the module server; one that reaches for the driver of this process instead
// is refused before anything is opened, so that none quietly works on a local module when a server was asked for.
void RefuseServer(const GlobalOptions& options) {
    if (options.server.empty()) return;
    throw UsageError("this subcommand works on the module in this process and does not run through a module "
                     "server (--server " + options.server + ", or VEXLO_SERVER): unset VEXLO_SERVER to run it here");
}

}  // namespace

#if defined(VEXLO_USE_INSTALLED_VISA)

void PrepareVisa(const GlobalOptions& options) { RefuseServer(options); }
void AnnounceServer(const std::string&) {}
void WithdrawServer() {}
std::optional<std::string> ServerHoldingState() { return std::nullopt; }
sim::Chassis* SimulatedChassis() { return nullptr; }
std::string SimulatedStateError() { return {}; }
void ReportViolations() {}
VexloTimeoutFacts SimulatedTimeoutFacts(const std::string&) { return {}; }
VexloTimeoutFacts SimulatedTimeoutFacts(ModuleSession*) { return {}; }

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
    RefuseServer(options);
    if (prepared) return;
    prepared = true;
    if (!VisaIsSimulated()) return;
    if (options.ephemeral) {
        SetEnvironment(sim::STATE_ENVIRONMENT_VARIABLE, "0", true);
    } else {
        SetEnvironment(sim::STATE_ENVIRONMENT_VARIABLE, "1", false);
    }
    sim::Chassis::Default().GetTrace().Enable(false);
    if (const std::optional<std::string> server = ServerHoldingState()) {
        throw ToolError("the simulated modules are held by " + *server +
                        ": reach them through that server (Python: vexlo.remote), stop it, or give --ephemeral "
                        "for modules of this run only");
    }
}

namespace {

std::optional<std::filesystem::path> ServerNote() {
    const std::optional<std::filesystem::path> dir = sim::StateDirectoryFromEnvironment();
    if (!dir) return std::nullopt;
    return *dir / "server";
}

long ThisProcess() {
#if defined(_WIN32)
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
}

bool ProcessRuns(long pid) {
#if defined(_WIN32)
    static_cast<void>(pid);
    return true;  // the note is removed at exit; a stale one after a crash is reported, which the user sees
#else
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
#endif
}

}  // namespace

void AnnounceServer(const std::string& address) {
    const std::optional<std::filesystem::path> note = ServerNote();
    if (!note) return;
    std::string error;
    static_cast<void>(sim::StateStore::Write(*note, std::to_string(ThisProcess()) + " " + address + "\n", &error));
}

void WithdrawServer() {
    const std::optional<std::filesystem::path> note = ServerNote();
    if (!note) return;
    std::error_code ignored;
    std::filesystem::remove(*note, ignored);
}

std::optional<std::string> ServerHoldingState() {
    const std::optional<std::filesystem::path> note = ServerNote();
    if (!note) return std::nullopt;
    const std::optional<std::string> text = sim::StateStore::Read(*note);
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    long pid = 0;
    std::string address;
    if (!(in >> pid >> address) || pid == ThisProcess() || !ProcessRuns(pid)) return std::nullopt;
    return "vexlo serve (pid " + std::to_string(pid) + ") on " + address;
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

std::string SimulatedStateError() {
    if (!prepared || !VisaIsSimulated()) return {};
    return sim::Chassis::Default().StateError();
}

VexloTimeoutFacts SimulatedTimeoutFacts(const std::string& resource) {
    if (!VisaIsSimulated()) return {};
    return support::SimulatedTimeoutFacts(sim::Chassis::Default(), resource.c_str());
}

VexloTimeoutFacts SimulatedTimeoutFacts(ModuleSession* session) {
    if (!VisaIsSimulated()) return {};
    sim::Chassis& chassis = sim::Chassis::Default();
    VexloTimeoutFacts facts{};
    support::AddFiredTimeout(chassis, facts);  // before the slot query makes accesses of its own
    ViInt16 slot = 0;
    if (session == nullptr || Vexlo_QuerySlotNumber(session, &slot) != VI_SUCCESS) return facts;
    const std::string resource = "PXI0::CHASSIS1::SLOT" + std::to_string(slot) + "::INSTR";
    if (sim::Module* module = chassis.FindResource(resource.c_str())) support::AddFlashFaults(*module, facts);
    return facts;
}

void ReportViolations() {
    if (!prepared || !VisaIsSimulated()) return;
    sim::Chassis& chassis = sim::Chassis::Default();
    for (ViInt16 slot : {sim::DEFAULT_SLOT, sim::SECOND_MODULE_SLOT, sim::NO_WAVEFORM_SLOT}) {
        sim::Module& m = chassis.ModuleInSlot(slot);
        for (const std::string& v : m.Violations()) {
            std::fflush(stdout);  // the output printed so far comes first when both go to one file
            std::fprintf(stderr, "vexlo-sim: slot %d: register violation: %s\n", slot, v.c_str());
        }
        m.ClearViolations();
    }
}

#endif

}  // namespace vexlo::cli
