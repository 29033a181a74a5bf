// Vexlo_ConfigTrigSource with all nine PXI lines in the mask, beside the same register accesses made raw through
// the simulated VISA: the entry check, four sample clock reads, nine nested line queries (each with its own entry
// check), and the read-modify-write of CH_CONTROL: 25 accesses.
#include <vexlo/vexlo.h>

#include "support/opened_module.h"

#include "access/register_map.h"
#include "vexlo_sim/chassis.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace {

using namespace vexlo;

constexpr ViUInt16 CHANNEL = 1;
constexpr ViUInt16 NINE_LINES = 0x3FE;
constexpr ViUInt32 ACCESSES = 1 + reg::SAMPLE_CLOCK_COUNT + 2 * reg::PXI_LINE_COUNT + 2;

using Opened = vexlo::bench::OpenedModule;

ViStatus Driver(const Opened& o) { return Vexlo_ConfigTrigSource(o.session, CHANNEL, NINE_LINES, 0); }

// The driver's accesses, in its order, without its logic.
ViStatus Raw(const Opened& o) {
    const ViBusAddress control = reg::CHANNEL_BLOCK_BASE + reg::CH_CONTROL.offset;
    ViUInt32 v = 0;
    ViStatus st = viIn32(o.vi, VI_PXI_CFG_SPACE, reg::PCI_ID.offset, &v);
    for (const Reg32& clock : reg::SAMPLE_CLK_SOURCE) st |= viIn32(o.vi, VI_PXI_BAR0_SPACE, clock.offset, &v);
    for (const Reg32& line : reg::PXI_LINE_CONFIG) {
        st |= viIn32(o.vi, VI_PXI_CFG_SPACE, reg::PCI_ID.offset, &v);
        st |= viIn32(o.vi, VI_PXI_BAR0_SPACE, line.offset, &v);
    }
    st |= viIn32(o.vi, VI_PXI_BAR0_SPACE, control, &v);
    st |= viOut32(o.vi, VI_PXI_BAR0_SPACE, control, v);
    return st;
}

// Both must succeed and make the same number of VISA calls, or the comparison means nothing.
template <class F>
bool Checked(benchmark::State& state, const Opened& o, F f) {
    const std::uint64_t before = sim::Chassis::Default().CallCount();
    if (f(o) != VI_SUCCESS || sim::Chassis::Default().CallCount() - before != ACCESSES) {
        state.SkipWithError("the call fails or does not make the expected accesses");
        return false;
    }
    return true;
}

void BM_ConfigTrigSource_NineLines(benchmark::State& state) {
    Opened o;
    if (!Checked(state, o, Driver)) return;
    for (auto _ : state) benchmark::DoNotOptimize(Driver(o));
    state.counters["accesses"] = ACCESSES;
}

void BM_Raw_SameAccesses(benchmark::State& state) {
    Opened o;
    if (!Checked(state, o, Raw)) return;
    for (auto _ : state) benchmark::DoNotOptimize(Raw(o));
    state.counters["accesses"] = ACCESSES;
}

// The two interleaved in batches, so that both see the same machine: the ratio of their total times.
void BM_Ratio_DriverOverRaw(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Opened o;
    if (!Checked(state, o, Driver) || !Checked(state, o, Raw)) return;
    constexpr int BATCH = 200;
    Clock::duration driver{};
    Clock::duration raw{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < BATCH; ++i) benchmark::DoNotOptimize(Driver(o));
        auto t1 = Clock::now();
        for (int i = 0; i < BATCH; ++i) benchmark::DoNotOptimize(Raw(o));
        auto t2 = Clock::now();
        driver += t1 - t0;
        raw += t2 - t1;
    }
    state.counters["ratio"] =
        std::chrono::duration<double>(driver).count() / std::chrono::duration<double>(raw).count();
}

BENCHMARK(BM_ConfigTrigSource_NineLines);
BENCHMARK(BM_Raw_SameAccesses);
BENCHMARK(BM_Ratio_DriverOverRaw)->Unit(benchmark::kMillisecond);

}  // namespace
