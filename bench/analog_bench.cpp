// The DAC code rule beside a plain multiply-add, a DC level set beside the raw accesses it has to make, and an
// open of an initialised module (32 calibration record reads) on the real clock beside the pauses it requests.
#include <vexlo/vexlo.h>

#include "support/opened_module.h"

#include "access/register_map.h"
#include "analog/dac_code.h"
#include "vexlo_sim/chassis.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using vexlo::sim::Access;
using vexlo::sim::Op;

std::vector<double> Levels() {
    std::vector<double> v(4096);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 30.0 * static_cast<double>(i) / static_cast<double>(v.size());
    return v;
}

void BM_ValueToDacCode(benchmark::State& state) {
    const std::vector<double> levels = Levels();
    std::vector<ViUInt32> codes(levels.size());
    double gain = 1.003;
    double offset = -0.021;
    benchmark::DoNotOptimize(gain);
    benchmark::DoNotOptimize(offset);
    for (auto _ : state) {
        for (std::size_t i = 0; i < levels.size(); ++i) {
            codes[i] = vexlo::ValueToDacCode(levels[i], gain, offset, vexlo::CODES_PER_VOLT);
        }
        benchmark::DoNotOptimize(codes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(levels.size()));
}

// The baseline: one multiply-add and a truncation per value, the same values.
void BM_MultiplyAddBaseline(benchmark::State& state) {
    const std::vector<double> levels = Levels();
    std::vector<ViUInt32> codes(levels.size());
    double scale = vexlo::CODES_PER_VOLT;
    double zero = vexlo::CODE_ZERO_OFFSET + 0.5;
    benchmark::DoNotOptimize(scale);
    benchmark::DoNotOptimize(zero);
    for (auto _ : state) {
        for (std::size_t i = 0; i < levels.size(); ++i) codes[i] = static_cast<ViUInt32>(levels[i] * scale + zero);
        benchmark::DoNotOptimize(codes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(levels.size()));
}
BENCHMARK(BM_ValueToDacCode);
BENCHMARK(BM_MultiplyAddBaseline);

using Opened = vexlo::bench::OpenedModule;

constexpr ViUInt16 CHANNEL = 3;
constexpr ViBusAddress BLOCK = 0x180;  // channel 3

void BM_ConfigureDcAmplitude(benchmark::State& state) {
    Opened o;
    double level = 5.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Vexlo_ConfigureDcAmplitude(o.session, CHANNEL, level));
        level = level < 25.0 ? level + 0.25 : 5.0;
    }
}

// The accesses the call must make: the entry check's PCI_ID read, CH_DC_LEVEL and CH_CONTROL read, CH_DC_LEVEL
// written.
void BM_RawDcAmplitudeAccesses(benchmark::State& state) {
    Opened o;
    ViUInt32 id = 0;
    ViUInt32 dc = 0;
    ViUInt32 control = 0;
    ViUInt32 code = 12910;
    for (auto _ : state) {
        benchmark::DoNotOptimize(viIn32(o.vi, VI_PXI_CFG_SPACE, 0, &id));
        benchmark::DoNotOptimize(viIn32(o.vi, VI_PXI_BAR0_SPACE, BLOCK + vexlo::reg::CH_DC_LEVEL.offset, &dc));
        benchmark::DoNotOptimize(viIn32(o.vi, VI_PXI_BAR0_SPACE, BLOCK + vexlo::reg::CH_CONTROL.offset, &control));
        benchmark::DoNotOptimize(
            viOut32(o.vi, VI_PXI_BAR0_SPACE, BLOCK + vexlo::reg::CH_DC_LEVEL.offset, (dc & 0xFFFF'0000u) | code));
        code = code < 52000 ? code + 497 : 12910;
    }
}
BENCHMARK(BM_ConfigureDcAmplitude);
BENCHMARK(BM_RawDcAmplitudeAccesses);

// The pauses a traced run of flash reads requested: 1 ms after each acknowledge poll of the data flash that
// found FLASH_BUSY clear and after each completion poll that found it set (an open of an initialised module
// reads only, so no program or erase pauses occur).
double RequestedFlashReadPauses(const std::vector<Access>& trace) {
    using namespace vexlo::reg::flash_ctrl;
    enum class Phase { Other, Acknowledge, Completion } phase = Phase::Other;
    double seconds = 0.0;
    for (const Access& a : trace) {
        if (a.space != VI_PXI_BAR0_SPACE || a.offset != vexlo::reg::DATA_FLASH_CTRL.offset) continue;
        const bool busy = FLASH_BUSY.IsSet(a.value);
        if (a.op == Op::Out32) {
            phase = FLASH_START.IsSet(a.value)    ? Phase::Acknowledge
                    : phase == Phase::Acknowledge ? Phase::Completion
                                                  : Phase::Other;
        } else if ((phase == Phase::Acknowledge && !busy) || (phase == Phase::Completion && busy)) {
            seconds += 0.001;
        }
    }
    return seconds;
}

void BM_OpenInitialisedModule_RealClock(benchmark::State& state) {
    vexlo::sim::Chassis& chassis = vexlo::sim::Chassis::Default();
    ViSession rm = 0;
    static_cast<void>(Vexlo_OpenDefaultRM(&rm));
    auto openClose = [rm] {
        ModuleSession* s = nullptr;
        const ViStatus st = Vexlo_Open(rm, const_cast<ViRsrc>(vexlo::sim::DEFAULT_RESOURCE), 0, 0, &s);
        if (st == VI_SUCCESS || st == VI_WARN_CONFIG_NLOADED) static_cast<void>(Vexlo_Close(s));
        return st;
    };
    // One traced open, outside the timing, for the pauses it requests.
    chassis.GetTrace().Clear();
    chassis.GetTrace().Enable(true);
    const ViStatus st = openClose();
    const double pauses = RequestedFlashReadPauses(chassis.GetTrace().Entries());
    chassis.GetTrace().Enable(false);
    chassis.GetTrace().Clear();
    if (st != VI_SUCCESS) state.SkipWithError("the open failed");

    for (auto _ : state) benchmark::DoNotOptimize(openClose());
    state.counters["requested_pauses_ms"] = pauses * 1000.0;
    static_cast<void>(Vexlo_CloseDefaultRM(rm));
}
BENCHMARK(BM_OpenInitialisedModule_RealClock)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

}  // namespace
