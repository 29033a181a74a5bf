// The waveform transfers beside the raw register loops they are made of, the file reading beside a loop of
// fscanf("%lf,"), and the synthesis beside the plain store of the same samples. The simulated module's trace is
// off, so every figure is the driver's work plus the simulated VISA's.
#include <benchmark/benchmark.h>
#include <vexlo/vexlo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "access/register_map.h"
#include "analog/dac_code.h"
#include "core/module_session.h"
#include "support/opened_module.h"
#include "support/scratch_dir.h"
#include "vexlo_sim/chassis.h"
#include "waveform/synthesis.h"
#include "waveform/text_value_reader.h"

namespace {

using namespace vexlo;

constexpr ViUInt16 CHANNEL = 1;
constexpr ViUInt32 SAMPLES = VEXLO_WAVEFORM_MAX_SAMPLES;
constexpr ViUInt32 DELETE_WORDS = 131'072;

// Nominal coefficients, so the figures do not depend on the module's calibration.
struct Opened : bench::OpenedModule {
    Opened() {
        for (CalibrationRecord& r : session->calRecords) r = CalibrationRecord{1.0, 0.0, 1.0, 0.0, 0, 0};
    }
};

std::vector<double> Levels(ViUInt32 n) {
    std::vector<double> v(n);
    for (ViUInt32 i = 0; i < n; ++i) v[i] = 15.0 + 14.0 * std::sin(i * 0.001);
    return v;
}

void Check(benchmark::State& state, ViStatus st) {
    if (st != VI_SUCCESS) state.SkipWithError(("status " + std::to_string(st)).c_str());
}

// ---- The store of the longest waveform beside its 786,432 register writes ----

void BM_WaveformSetData_1M(benchmark::State& state) {
    Opened o;
    const std::vector<double> data = Levels(SAMPLES);
    for (auto _ : state) Check(state, Vexlo_WaveformSetData(o.session, CHANNEL, SAMPLES, data.data()));
}

void BM_Raw_786432_viOut32(benchmark::State& state) {
    Opened o;
    for (auto _ : state) {
        for (ViUInt32 address = 0; address < SAMPLES * 2; address += reg::MEMORY_WORD_BYTES) {
            benchmark::DoNotOptimize(viOut32(o.vi, VI_PXI_BAR0_SPACE, reg::MEM_DATA_LO.offset, address));
            benchmark::DoNotOptimize(viOut32(o.vi, VI_PXI_BAR0_SPACE, reg::MEM_DATA_HI.offset, address));
            benchmark::DoNotOptimize(viOut32(o.vi, VI_PXI_BAR0_SPACE, reg::MEM_WRITE_ADDR.offset, address));
        }
    }
}
// The same 262,144 word writes of the store's own words, computed before the loop: the store minus this is the
// driver's own work (conversion, checks, loop), whatever VISA serves the writes.
void BM_Raw_262144_PrecomputedWords(benchmark::State& state) {
    Opened o;
    const std::vector<double> data = Levels(SAMPLES);
    std::vector<ViUInt32> words(SAMPLES / 2);
    for (ViUInt32 i = 0; i < SAMPLES; i += 2) {
        words[i / 2] = ValueToDacCode(data[i], 1.0, 0.0, CODES_PER_VOLT) +
                       ValueToDacCode(data[i + 1], 1.0, 0.0, CODES_PER_VOLT) * 65536u;
    }
    for (auto _ : state) {
        for (ViUInt32 k = 0; k < SAMPLES / 4; ++k) {
            benchmark::DoNotOptimize(viOut32(o.vi, VI_PXI_BAR0_SPACE, reg::MEM_DATA_LO.offset, words[2 * k]));
            benchmark::DoNotOptimize(viOut32(o.vi, VI_PXI_BAR0_SPACE, reg::MEM_DATA_HI.offset, words[2 * k + 1]));
            benchmark::DoNotOptimize(
                viOut32(o.vi, VI_PXI_BAR0_SPACE, reg::MEM_WRITE_ADDR.offset, k * reg::MEMORY_WORD_BYTES));
        }
    }
}
BENCHMARK(BM_WaveformSetData_1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_786432_viOut32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_262144_PrecomputedWords)->Unit(benchmark::kMillisecond);

// ---- The conversion alone: the block conversion of the store beside the one rule called value by value ----

void BM_ValuesToDacCodes_1M(benchmark::State& state) {
    const std::vector<double> data = Levels(SAMPLES);
    const DacCodeRule rule = MakeDacCodeRule(VOLTAGE_MAX, 1.01, 0.02, CODES_PER_VOLT);
    ViUInt32 codes[256];
    for (auto _ : state) {
        for (ViUInt32 first = 0; first < SAMPLES; first += 256) {
            benchmark::DoNotOptimize(ValuesToDacCodes(data.data() + first, 256, rule, codes));
            benchmark::ClobberMemory();
        }
    }
}

void BM_ValueToDacCode_1M(benchmark::State& state) {
    const std::vector<double> data = Levels(SAMPLES);
    for (auto _ : state) {
        for (ViUInt32 i = 0; i < SAMPLES; ++i)
            benchmark::DoNotOptimize(ValueToDacCode(data[i], 1.01, 0.02, CODES_PER_VOLT));
    }
}
BENCHMARK(BM_ValuesToDacCodes_1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueToDacCode_1M)->Unit(benchmark::kMillisecond);

// ---- A file of 1,048,576 values: the whole load beside fscanf("%lf,") and the same store, and the reading alone
// beside fscanf merely reading it ----
// Argument 0: levels written with six decimals, eight to a line ("15.014000, "); argument 1: written to round trip
// ("%.17g", "15.013999999766667"), as a program saving its doubles does.

const std::string& ValueFile(std::int64_t form) {
    static std::string paths[2];
    std::string& path = paths[form == 0 ? 0 : 1];
    if (path.empty()) {
        // In this program's own directory: other programs running beside it write files of the same names.
        const char* name = form == 0 ? "six_decimals.txt" : "round_trip.txt";
        path = (bench::ScratchDirectory("waveform_bench") / name).string();
        std::FILE* f = std::fopen(path.c_str(), "w");
        const std::vector<double> v = Levels(SAMPLES);
        for (ViUInt32 i = 0; i < SAMPLES; ++i) {
            if (form == 0) std::fprintf(f, i % 8 == 7 ? "%.6f\n" : "%.6f, ", v[i]);
            if (form != 0) std::fprintf(f, "%.17g\n", v[i]);
        }
        std::fclose(f);
    }
    return path;
}

std::vector<double> ReadWithFscanf(const std::string& path) {
    std::vector<double> v(SAMPLES, 0.0);
    std::FILE* f = std::fopen(path.c_str(), "r");
    for (double& x : v) {
        if (std::fscanf(f, "%lf,", &x) != 1) break;
    }
    std::fclose(f);
    return v;
}

void BM_WaveformCreateFromFile_1M(benchmark::State& state) {
    Opened o;
    const std::string& path = ValueFile(state.range(0));
    for (auto _ : state) Check(state, Vexlo_WaveformCreateFromFile(o.session, CHANNEL, path.c_str(), SAMPLES));
}

void BM_Fscanf_1M(benchmark::State& state) {
    const std::string& path = ValueFile(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(ReadWithFscanf(path));
    // The values the load stores are those of fscanf, bit for bit.
    std::vector<double> ours(SAMPLES, 0.0);
    std::FILE* f = std::fopen(path.c_str(), "r");
    TextValueReader reader(f);
    static_cast<void>(reader.Read(ours.data(), SAMPLES));
    std::fclose(f);
    const std::vector<double> theirs = ReadWithFscanf(path);
    state.counters["identical"] = std::memcmp(ours.data(), theirs.data(), SAMPLES * sizeof(double)) == 0 ? 1 : 0;
}
// The reading alone, without the store into the simulated module.
void BM_TextValueReader_1M(benchmark::State& state) {
    const std::string& path = ValueFile(state.range(0));
    std::vector<double> values(SAMPLES, 0.0);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "r");
        TextValueReader reader(f);
        if (reader.Read(values.data(), SAMPLES) != SAMPLES) state.SkipWithError("short read");
        std::fclose(f);
    }
}
// The reading's floor: the file's bytes alone, in the reader's chunks, from the same open to the same close.
void BM_FileChunks_1M(benchmark::State& state) {
    const std::string& path = ValueFile(state.range(0));
    std::vector<char> chunk(TextValueReader::DEFAULT_CHUNK_BYTES);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "r");
        std::size_t bytes = 0;
        for (std::size_t got = 1; got != 0; bytes += got) got = std::fread(chunk.data(), 1, chunk.size(), f);
        benchmark::DoNotOptimize(bytes);
        std::fclose(f);
    }
}
// The load's baseline end to end: a loop of fscanf("%lf,") into a buffer, then the same store.
void BM_FscanfAndStore_1M(benchmark::State& state) {
    Opened o;
    const std::string& path = ValueFile(state.range(0));
    for (auto _ : state) {
        const std::vector<double> values = ReadWithFscanf(path);
        Check(state, Vexlo_WaveformSetData(o.session, CHANNEL, SAMPLES, values.data()));
    }
}
BENCHMARK(BM_WaveformCreateFromFile_1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FscanfAndStore_1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fscanf_1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextValueReader_1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileChunks_1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- 100 MB of junk: one number of 10^8 digits and nothing after it ----
// The load reads "inf" and then meets the end of the file: VI_ERROR_FILE_IO, nothing written to the module. The
// number is held whole, as the C library's scanner holds it.

struct JunkFile {
    std::string path = (bench::ScratchDirectory("waveform_bench") / "junk.txt").string();
    JunkFile() {
        std::FILE* f = std::fopen(path.c_str(), "w");
        const std::string block(1 << 20, '7');
        for (int i = 0; i < 100; ++i) std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    }
    ~JunkFile() { std::filesystem::remove(path); }
};

void BM_WaveformCreateFromFile_100MBJunk(benchmark::State& state) {
    Opened o;
    const JunkFile junk;
    for (auto _ : state) {
        if (Vexlo_WaveformCreateFromFile(o.session, CHANNEL, junk.path.c_str(), 2) != VI_ERROR_FILE_IO) {
            state.SkipWithError("not VI_ERROR_FILE_IO");
        }
    }
}

void BM_Fscanf_100MBJunk(benchmark::State& state) {
    const JunkFile junk;
    for (auto _ : state) {
        std::FILE* f = std::fopen(junk.path.c_str(), "r");
        double v = 0.0;
        benchmark::DoNotOptimize(std::fscanf(f, "%lf,", &v));
        benchmark::DoNotOptimize(std::fscanf(f, "%lf,", &v));
        std::fclose(f);
    }
}
BENCHMARK(BM_WaveformCreateFromFile_100MBJunk)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fscanf_100MBJunk)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- A 1 Hz sine (the largest N) beside the store of the same samples ----

void BM_ConfigWaveform_Sine1Hz(benchmark::State& state) {
    Opened o;
    for (auto _ : state)
        Check(state, Vexlo_ConfigWaveform(o.session, CHANNEL, VEXLO_SHAPE_SINE, 1.0, 20.0, 15.0, 0.0, 50.0));
}

void BM_WaveformSetData_Sine1Hz(benchmark::State& state) {
    Opened o;
    SynthesizedWaveform wave;
    Check(state, SynthesizeWaveform(VEXLO_SHAPE_SINE, 1.0, 10.0, 15.0, 0.0, 50.0, &wave));
    state.counters["samples"] = wave.count;
    for (auto _ : state) Check(state, Vexlo_WaveformSetData(o.session, CHANNEL, wave.count, wave.samples.get()));
}
BENCHMARK(BM_ConfigWaveform_Sine1Hz)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaveformSetData_Sine1Hz)->Unit(benchmark::kMicrosecond);

// ---- The delete beside its 131,072 word writes ----

void BM_WaveformDelete(benchmark::State& state) {
    Opened o;
    for (auto _ : state) Check(state, Vexlo_WaveformDelete(o.session, CHANNEL));
}

void BM_Raw_131072_WordWrites(benchmark::State& state) {
    Opened o;
    for (auto _ : state) {
        for (ViUInt32 k = 0; k < DELETE_WORDS; ++k) {
            benchmark::DoNotOptimize(viOut32(o.vi, VI_PXI_BAR0_SPACE, reg::MEM_DATA_LO.offset, 0));
            benchmark::DoNotOptimize(viOut32(o.vi, VI_PXI_BAR0_SPACE, reg::MEM_DATA_HI.offset, 0));
            benchmark::DoNotOptimize(
                viOut32(o.vi, VI_PXI_BAR0_SPACE, reg::MEM_WRITE_ADDR.offset, k * reg::MEMORY_WORD_BYTES));
        }
    }
}
BENCHMARK(BM_WaveformDelete)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_131072_WordWrites)->Unit(benchmark::kMillisecond);

}  // namespace
