// Every test program runs on the simulated VISA, whichever VISA the shared library is built against. Before the
// first test it checks that its VISA calls reach the simulated one (the library that holds the simulated
// chassis); when they would reach another (a vendor's VISA put in front with LD_PRELOAD, say), every test is
// skipped and the program says why, so that the suite never writes to a real module on a rack controller.
#include "access/visa.h"
#include "vexlo_sim/chassis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>

// The slot of the program's import table that the loader filled with viOpen's address.
extern "C" void* __imp_viOpen;
#else
#include <dlfcn.h>
#endif

namespace vexlo::test {
namespace {

#if defined(_WIN32)
std::string ModuleFile(HMODULE module) {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    return length == 0 ? std::string("an unknown module") : std::string(path, length);
}

// Empty when the VISA calls reach the simulated VISA, else the file they reach.
std::string VisaElsewhere() {
    HMODULE reached = nullptr;
    const auto flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (GetModuleHandleExA(flags, static_cast<LPCSTR>(__imp_viOpen), &reached) == 0) return "an unknown module";
    const HMODULE simulated = GetModuleHandleA(VEXLO_SIM_VISA_FILE);
    return reached == simulated ? std::string() : ModuleFile(reached);
}
#else
std::string VisaElsewhere() {
    Dl_info reached{};
    Dl_info simulated{};
    if (dladdr(reinterpret_cast<void*>(&viOpen), &reached) == 0) return "an unknown library";
    if (dladdr(reinterpret_cast<void*>(&sim::Chassis::Default), &simulated) == 0) return "an unknown library";
    const std::string path = reached.dli_fname != nullptr ? reached.dli_fname : "an unknown library";
    return reached.dli_fbase == simulated.dli_fbase ? std::string() : path;
}
#endif

class SimulatedVisaCheck : public ::testing::Environment {
public:
    void SetUp() override {
        const std::string elsewhere = VisaElsewhere();
        if (!elsewhere.empty()) {
            // In gtest's own words too, so that ctest counts the tests as skipped rather than passed.
            std::printf("[  SKIPPED ] every test: not on the simulated VISA\n");
            GTEST_SKIP() << "the VISA calls of this program reach " << elsewhere
                         << ", not the simulated VISA: every test is skipped, so that no real module is written";
        }
    }
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new SimulatedVisaCheck);

}  // namespace
}  // namespace vexlo::test
