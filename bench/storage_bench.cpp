// Flash storage. On the real clock: a 40-byte data-flash program and a calibration-date write, wall time beside
// the sum of the pauses the library asks for in the same run (worked out from the trace of its accesses; target
// at most 1.05 x the pauses + 2 ms). On the virtual clock: the FPGA image update of a 716,800-byte file, the
// library's CPU time outside the waits beside the simulated bus it drives and a plain copy of the file into a
// buffer, and the real-clock duration its pauses imply.
#include <vexlo/vexlo.h>

#include "storage/flash.h"
#include "support/flash_pauses.h"
#include "support/virtual_clock.h"
#include "vexlo_sim/chassis.h"

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Wall = std::chrono::steady_clock;
using vexlo::sim::Chassis;

double Seconds(Wall::duration d) { return std::chrono::duration<double>(d).count(); }

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall time and requested pauses of each iteration, reported side by side with the target.
struct WallBesidePauses {
    double wall = 0.0;
    double pauses = 0.0;
    double worstExcess = 0.0;  // wall - (1.05 pauses + 2 ms), the worst iteration
    int runs = 0;
    void Add(double w, double p) {
        wall += w;
        pauses += p;
        const double excess = w - (1.05 * p + 0.002);
        worstExcess = runs == 0 ? excess : std::max(worstExcess, excess);
        ++runs;
    }
    void Report(benchmark::State& state) const {
        state.counters["wall_ms"] = wall / runs * 1e3;
        state.counters["pauses_ms"] = pauses / runs * 1e3;
        state.counters["wall_over_pauses"] = wall / pauses;
        state.counters["target_ms"] = (1.05 * pauses / runs + 0.002) * 1e3;
        state.counters["worst_margin_ms"] = -worstExcess * 1e3;  // >= 0: every iteration within the target
    }
};

void BM_DataFlashProgram40Bytes_RealClock(benchmark::State& state) {
    Chassis& chassis = Chassis::Default();
    chassis.Reset();  // the real clock; the module as powered up, its data flash unlocked
    chassis.GetTrace().Enable(true);  // the pauses requested are read from it
    ViSession rm = 0;
    ViSession vi = 0;
    static_cast<void>(viOpenDefaultRM(&rm));
    static_cast<void>(viOpen(rm, vexlo::sim::DEFAULT_RESOURCE, 0, 0, &vi));
    static_cast<void>(vexlo::EraseFlashSector(vi, vexlo::FlashDevice::DataFlash, 3));
    std::uint8_t record[40];
    for (unsigned i = 0; i < sizeof record; ++i) record[i] = static_cast<std::uint8_t>(i * 11);
    WallBesidePauses m;
    ViUInt32 address = 0x30000;
    for (auto _ : state) {
        chassis.GetTrace().Clear();
        const auto t0 = Wall::now();
        const ViStatus st = vexlo::WriteFlashBlock(vi, vexlo::FlashDevice::DataFlash, address, record, sizeof record);
        const double wall = Seconds(Wall::now() - t0);
        if (st != VI_SUCCESS) state.SkipWithError("program failed");
        m.Add(wall, vexlo::test::FlashPausesRequested(chassis.GetTrace().Entries()));
        address += 0x40;  // a fresh erased slot each time
    }
    m.Report(state);
    static_cast<void>(viClose(rm));
}
BENCHMARK(BM_DataFlashProgram40Bytes_RealClock)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_CalibrationDateWrite_RealClock(benchmark::State& state) {
    Chassis& chassis = Chassis::Default();
    chassis.Reset();
    chassis.GetTrace().Enable(true);  // the pauses requested are read from it
    ViSession rm = 0;
    ModuleSession* session = nullptr;
    static_cast<void>(Vexlo_OpenDefaultRM(&rm));
    static_cast<void>(Vexlo_Open(rm, const_cast<ViRsrc>(vexlo::sim::DEFAULT_RESOURCE), 0, 0, &session));
    WallBesidePauses m;
    for (auto _ : state) {
        chassis.GetTrace().Clear();
        const auto t0 = Wall::now();
        const ViStatus st = Vexlo_ConfigCalibrationDate(session, "20250314");
        const double wall = Seconds(Wall::now() - t0);
        if (st != VI_SUCCESS) state.SkipWithError("calibration date write failed");
        m.Add(wall, vexlo::test::FlashPausesRequested(chassis.GetTrace().Entries()));
    }
    m.Report(state);
    static_cast<void>(Vexlo_Close(session));
    static_cast<void>(Vexlo_CloseDefaultRM(rm));
}
BENCHMARK(BM_CalibrationDateWrite_RealClock)->Iterations(8)->Unit(benchmark::kMillisecond);

// The FPGA image update, twice on the virtual clock: once with the fine clock step of the tests and the trace on,
// for the pauses it asks for (the duration it implies on a real clock); once with a coarse step, which lets every
// pause pass in two clock readings, and the trace off, for the CPU time outside the waits. Beside it: as many raw
// accesses of the simulated bus (the part of that CPU time that is the simulator's), and a plain copy of the file.
void BM_FpgaUpdate716800Bytes_VirtualClock(benchmark::State& state) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vexlo_bench_fpga_" + std::to_string(::getpid()) + ".bin");
    {
        std::vector<std::uint8_t> b(716'800);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            state.SkipWithError("cannot write the image file");
            return;
        }
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    Chassis& chassis = Chassis::Default();
    for (auto _ : state) {
        // Pauses, on the clock step of the tests.
        double pauses = 0.0;
        double virtualSeconds = 0.0;
        {
            chassis.Reset();
            chassis.GetTrace().Enable(true);  // the pauses requested are read from it
            vexlo::test::ScopedVirtualClock clock(10e-6);
            ViSession rm = 0;
            ModuleSession* session = nullptr;
            static_cast<void>(Vexlo_OpenDefaultRM(&rm));
            static_cast<void>(Vexlo_Open(rm, const_cast<ViRsrc>(vexlo::sim::DEFAULT_RESOURCE), 0, 0, &session));
            chassis.GetTrace().Clear();
            const double v0 = clock->Now();
            if (Vexlo_WriteFpgaBits(session, path.c_str()) != VI_SUCCESS) state.SkipWithError("update failed");
            virtualSeconds = clock->Now() - v0;
            pauses = vexlo::test::FlashPausesRequested(chassis.GetTrace().Entries());
            static_cast<void>(Vexlo_Close(session));
            static_cast<void>(Vexlo_CloseDefaultRM(rm));
        }
        // CPU time outside the waits.
        double updateCpu = 0.0;
        double busCpu = 0.0;
        std::uint64_t calls = 0;
        long readings = 0;
        {
            chassis.Reset();
            chassis.GetTrace().Enable(false);
            vexlo::test::ScopedVirtualClock clock(0.02);
            ViSession rm = 0;
            ModuleSession* session = nullptr;
            static_cast<void>(Vexlo_OpenDefaultRM(&rm));
            static_cast<void>(Vexlo_Open(rm, const_cast<ViRsrc>(vexlo::sim::DEFAULT_RESOURCE), 0, 0, &session));
            const std::uint64_t c0 = chassis.CallCount();
            const long r0 = clock->counterReads;
            const double t0 = ThreadCpuSeconds();
            if (Vexlo_WriteFpgaBits(session, path.c_str()) != VI_SUCCESS) state.SkipWithError("update failed");
            updateCpu = ThreadCpuSeconds() - t0;
            calls = chassis.CallCount() - c0;
            readings = clock->counterReads - r0;

            ViSession vi = 0;
            static_cast<void>(Vexlo_QueryVisaInstrHandler(session, &vi));
            ViUInt32 word = 0;
            const double b0 = ThreadCpuSeconds();
            for (std::uint64_t i = 0; i < calls; ++i) {
                benchmark::DoNotOptimize(viIn32(vi, VI_PXI_BAR0_SPACE, 0x00, &word));
            }
            busCpu = ThreadCpuSeconds() - b0;
            static_cast<void>(Vexlo_Close(session));
            static_cast<void>(Vexlo_CloseDefaultRM(rm));
        }
        // A plain copy of the file into a buffer.
        const double f0 = ThreadCpuSeconds();
        const auto w0 = Wall::now();
        {
            std::vector<std::uint8_t> buffer(716'800);
            std::FILE* f = std::fopen(path.c_str(), "rb");
            if (f != nullptr) {
                benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
                std::fclose(f);
            }
            benchmark::DoNotOptimize(buffer.data());
        }
        const double copyCpu = ThreadCpuSeconds() - f0;
        const double copyWall = Seconds(Wall::now() - w0);

        state.counters["pauses_s"] = pauses;
        state.counters["virtual_elapsed_s"] = virtualSeconds;
        state.counters["update_cpu_ms"] = updateCpu * 1e3;
        state.counters["sim_bus_cpu_ms"] = busCpu * 1e3;
        state.counters["library_cpu_ms"] = (updateCpu - busCpu) * 1e3;
        state.counters["file_copy_cpu_ms"] = copyCpu * 1e3;
        state.counters["file_copy_wall_ms"] = copyWall * 1e3;
        state.counters["visa_calls"] = static_cast<double>(calls);
        state.counters["clock_readings"] = static_cast<double>(readings);
        state.counters["implied_real_s"] = pauses + updateCpu;
    }
    chassis.Reset();
    std::filesystem::remove(path);
}
BENCHMARK(BM_FpgaUpdate716800Bytes_VirtualClock)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
