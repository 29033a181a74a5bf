// One simulated register access beside the floor of any in-process device model (an indirect call, a table
// look-up and a store), with the trace off and on; the trace on the virtual clock, whose reading costs next to
// nothing, so that the difference is the trace entry itself. And the extended self-test on the virtual clock: its
// mandated pauses cost nothing there, so its time is all the driver's and the simulated module's work.
#include <benchmark/benchmark.h>
#include <vexlo/vexlo.h>

#include <array>
#include <string>
#include <thread>

#include "access/register_map.h"
#include "platform/platform.h"
#include "support/opened_module.h"
#include "support/virtual_clock.h"
#include "vexlo_sim/chassis.h"

namespace {

using namespace vexlo;

// ---- The floor: a call through a pointer the compiler cannot see through, a table look-up, a store ----

struct Registers {
    std::array<ViUInt32, 1024> words{};
};
Registers g_registers;

__attribute__((noinline)) ViStatus TableStore(ViSession, ViUInt16, ViBusAddress offset, ViUInt32 value) {
    g_registers.words[(offset >> 2) & 1023] = value;
    return VI_SUCCESS;
}
ViStatus (*volatile g_store)(ViSession, ViUInt16, ViBusAddress, ViUInt32) = TableStore;

void BM_IndirectCallTableStore(benchmark::State& state) {
    ViUInt32 value = 0;
    for (auto _ : state) benchmark::DoNotOptimize(g_store(1, VI_PXI_BAR0_SPACE, reg::MEM_DATA_LO.offset, ++value));
}
BENCHMARK(BM_IndirectCallTableStore);

// ---- Simulated accesses, trace off ----

void BM_Sim_viOut32_MemDataLo(benchmark::State& state) {
    bench::OpenedModule o;
    ViUInt32 value = 0;
    for (auto _ : state) benchmark::DoNotOptimize(viOut32(o.vi, VI_PXI_BAR0_SPACE, reg::MEM_DATA_LO.offset, ++value));
    if (viOut32(o.vi, VI_PXI_BAR0_SPACE, reg::MEM_DATA_LO.offset, 0) != VI_SUCCESS) state.SkipWithError("failed");
}
void BM_Sim_viIn32_ChannelControl(benchmark::State& state) {
    bench::OpenedModule o;
    ViUInt32 value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            viIn32(o.vi, VI_PXI_BAR0_SPACE, reg::CH_CONTROL.In(reg::CHANNEL_BLOCK_BASE).offset, &value));
}
BENCHMARK(BM_Sim_viOut32_MemDataLo);
BENCHMARK(BM_Sim_viIn32_ChannelControl);

// The same write on a module whose bus a second thread has used: every access takes the module's lock from then
// on, as in a program that uses one module from several threads (the module server). The second module, so that
// the others keep the bus of the thread that runs the benchmarks.
void BM_Sim_viOut32_MemDataLo_SharedBus(benchmark::State& state) {
    ViSession rm = 0;
    ViSession vi = 0;
    const std::string name = "PXI0::CHASSIS1::SLOT" + std::to_string(sim::SECOND_MODULE_SLOT) + "::INSTR";
    if (viOpenDefaultRM(&rm) != VI_SUCCESS || viOpen(rm, name.c_str(), 0, 0, &vi) != VI_SUCCESS) {
        state.SkipWithError("the second module did not open");
        return;
    }
    ViUInt32 value = 0;
    std::thread([&] { static_cast<void>(viOut32(vi, VI_PXI_BAR0_SPACE, reg::MEM_DATA_LO.offset, 0)); }).join();
    for (auto _ : state) benchmark::DoNotOptimize(viOut32(vi, VI_PXI_BAR0_SPACE, reg::MEM_DATA_LO.offset, ++value));
    if (sim::Chassis::Default().ModuleInSlot(sim::SECOND_MODULE_SLOT).Bus().CurrentState() == sim::BusLock::State::Owned) {
        state.SkipWithError("the bus was not handed to the lock");
    }
    static_cast<void>(viClose(rm));
}
BENCHMARK(BM_Sim_viOut32_MemDataLo_SharedBus);

// ---- The trace entry: the same write traced and untraced, on the virtual clock ----

// The driver's delay and the simulated module both on one virtual clock, as the tests run them.
struct OnVirtualClock {
    test::VirtualClock clock;
    OnVirtualClock() {
        sim::Chassis::Default().Reset();
        platform::InstallForTesting(&clock);
        sim::Chassis::Default().SetClock(&clock);
    }
    ~OnVirtualClock() {
        sim::Chassis::Default().SetClock(nullptr);
        platform::InstallForTesting(nullptr);
    }
    OnVirtualClock(const OnVirtualClock&) = delete;
    OnVirtualClock& operator=(const OnVirtualClock&) = delete;
};

template <bool TRACED>
void SimOut32OnVirtualClock(benchmark::State& state) {
    const OnVirtualClock virtualClock;
    sim::Chassis& chassis = sim::Chassis::Default();
    bench::OpenedModule o;
    chassis.GetTrace().Clear();
    chassis.GetTrace().Enable(TRACED);
    ViUInt32 value = 0;
    for (auto _ : state) {
        if (viOut32(o.vi, VI_PXI_BAR0_SPACE, reg::MEM_DATA_LO.offset, ++value) != VI_SUCCESS) {
            state.SkipWithError("the access failed");
            break;
        }
        if constexpr (TRACED) {
            // Keep the trace from growing without bound: the clearing is outside the figure.
            if ((value & 0xFFFF) == 0) {
                state.PauseTiming();
                chassis.GetTrace().Clear();
                state.ResumeTiming();
            }
        }
    }
    chassis.GetTrace().Enable(false);
}
void BM_Sim_viOut32_Untraced_VirtualClock(benchmark::State& state) { SimOut32OnVirtualClock<false>(state); }
void BM_Sim_viOut32_Traced_VirtualClock(benchmark::State& state) { SimOut32OnVirtualClock<true>(state); }
BENCHMARK(BM_Sim_viOut32_Untraced_VirtualClock);
BENCHMARK(BM_Sim_viOut32_Traced_VirtualClock);

// ---- The extended self-test on the virtual clock ----

void BM_ExtendedSelfTest_VirtualClock(benchmark::State& state) {
    OnVirtualClock virtualClock;
    bench::OpenedModule o;
    for (auto _ : state) {
        ViInt16 result = -1;
        if (Vexlo_PerformExtendedSelfTest(o.session, &result) != VI_SUCCESS || result != 0) {
            state.SkipWithError("the extended self-test did not pass");
        }
    }
    state.counters["virtual_s"] = virtualClock.clock.Now();
}
BENCHMARK(BM_ExtendedSelfTest_VirtualClock)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
