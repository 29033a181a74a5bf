// The delay's overshoot beside std::this_thread::sleep_for, and one entry check beside the raw read it makes.
#include <vexlo/vexlo.h>

#include "support/opened_module.h"

#include "access/bus.h"
#include "core/delay.h"
#include "vexlo_sim/chassis.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Waits of 1 ms, each measured; counters report the overshoot distribution in microseconds.
template <class Wait>
void Overshoot(benchmark::State& state, Wait wait) {
    std::vector<double> over;
    // Room for the 1500 iterations registered below, so no push_back has to reallocate between two
    // waits.
    over.reserve(2000);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        wait();
        // The clock is read before push_back runs, so storing a sample is not part of it; a wait
        // that took 1,070 us is kept as 70.
        over.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() - 1000.0);
    }
    std::sort(over.begin(), over.end());
    // The indexes need sorted, non-empty data: of 1500 samples the median is element 750 and the
    // 99th percentile element 1485, with 14 samples after it.
    state.counters["median_us"] = over[over.size() / 2];
    state.counters["p99_us"] = over[over.size() * 99 / 100];
    state.counters["max_us"] = over.back();
}

void BM_vx_Delay_1ms(benchmark::State& state) { Overshoot(state, [] { vexlo::vx_Delay(0.001); }); }
void BM_sleep_for_1ms(benchmark::State& state) {
    Overshoot(state, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}
BENCHMARK(BM_vx_Delay_1ms)->Iterations(1500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sleep_for_1ms)->Iterations(1500)->Unit(benchmark::kMicrosecond);

using Opened = vexlo::bench::OpenedModule;

void BM_EntryCheck_QueryVisaInstrHandler(benchmark::State& state) {
    // Opened before the loop, so the timing covers the calls alone and not the open.
    Opened o;
    ViSession out = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Vexlo_QueryVisaInstrHandler(o.session, &out));
}
void BM_Raw_viIn32_PciId(benchmark::State& state) {
    Opened o;
    ViUInt32 v = 0;
    // Offset 0 of PCI configuration space holds the vendor and device IDs, so this read changes
    // nothing on the module.
    for (auto _ : state) benchmark::DoNotOptimize(viIn32(o.vi, VI_PXI_CFG_SPACE, 0, &v));
}
BENCHMARK(BM_EntryCheck_QueryVisaInstrHandler);
BENCHMARK(BM_Raw_viIn32_PciId);

}  // namespace
