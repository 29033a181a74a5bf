// The full memory self-test beside a raw loop of the same word transfers through the VISA layer with the same
// generator, and the reset on the real clock beside the pauses it requests.
#include <vexlo/vexlo.h>

#include "support/opened_module.h"

#include "access/bus.h"
#include "core/module_session.h"
#include "maintenance/memory_test.h"
#include "maintenance/pattern_generator.h"
#include "support/virtual_clock.h"
#include "vexlo_sim/chassis.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace vexlo;

// A freshly reset chassis first: the figures start from a module as it left the factory.
struct FreshChassis {
    FreshChassis() { sim::Chassis::Default().Reset(); }
};
struct Opened : FreshChassis, bench::OpenedModule {};

void BM_FullMemoryTest(benchmark::State& state) {
    Opened o;
    for (auto _ : state) benchmark::DoNotOptimize(FullMemoryTest(o.session->vi));
}

// The same accesses without the library: the data-line pass and both pattern passes as raw register writes.
void BM_RawFullMemoryLoop(benchmark::State& state) {
    Opened o;
    const ViSession vi = o.session->vi;
    for (auto _ : state) {
        ViUInt32 lo = 0;
        ViUInt32 hi = 0;
        for (unsigned k = 0; k < 8; ++k) {
            static_cast<void>(viOut32(vi, VI_PXI_BAR0_SPACE, 0x508, 1u << k));
            static_cast<void>(viOut32(vi, VI_PXI_BAR0_SPACE, 0x50C, 2u << k));
            static_cast<void>(viOut32(vi, VI_PXI_BAR0_SPACE, 0x500, 0));
            static_cast<void>(viOut32(vi, VI_PXI_BAR0_SPACE, 0x508, ~0u));
            static_cast<void>(viOut32(vi, VI_PXI_BAR0_SPACE, 0x50C, ~0u));
            static_cast<void>(viOut32(vi, VI_PXI_BAR0_SPACE, 0x500, 0x3FFFFF8));
            static_cast<void>(viOut32(vi, VI_PXI_BAR0_SPACE, 0x504, 0));
            static_cast<void>(viIn32(vi, VI_PXI_BAR0_SPACE, 0x508, &lo));
            static_cast<void>(viIn32(vi, VI_PXI_BAR0_SPACE, 0x50C, &hi));
        }
        PatternGenerator w(1);
        for (ViUInt32 a = 0; a <= 0x3FFFFF8; a += 8) {
            static_cast<void>(viOut32(vi, VI_PXI_BAR0_SPACE, 0x508, w.Next()));
            static_cast<void>(viOut32(vi, VI_PXI_BAR0_SPACE, 0x50C, w.Next()));
            static_cast<void>(viOut32(vi, VI_PXI_BAR0_SPACE, 0x500, a));
        }
        PatternGenerator r(1);
        bool same = true;
        for (ViUInt32 a = 0; a <= 0x3FFFFF8; a += 8) {
            static_cast<void>(viOut32(vi, VI_PXI_BAR0_SPACE, 0x504, a));
            static_cast<void>(viIn32(vi, VI_PXI_BAR0_SPACE, 0x508, &lo));
            static_cast<void>(viIn32(vi, VI_PXI_BAR0_SPACE, 0x50C, &hi));
            same = same && lo == r.Next() && hi == r.Next();
        }
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_FullMemoryTest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawFullMemoryLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

// The pauses a reset requests, measured on a virtual clock whose readings cost almost nothing, then the reset
// on the real clock.
void BM_ResetRealClock(benchmark::State& state) {
    Opened o;
    double pauses = 0.0;
    {
        test::ScopedVirtualClock clock(1e-9);
        const double t0 = clock->Now();
        static_cast<void>(Vexlo_Reset(o.session));
        pauses = clock->Now() - t0;
    }
    double wall = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Vexlo_Reset(o.session));
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["pauses_s"] = pauses;
    state.counters["wall_s"] = wall;
    state.counters["ratio"] = wall / pauses;
}
BENCHMARK(BM_ResetRealClock)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
