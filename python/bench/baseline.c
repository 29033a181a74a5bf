/*
 * The C side of the binding benchmark: the calls the Python benchmark makes through the package, made from C
 * through the same shared library, in the same process and on the same session, timed on the monotonic clock.
 * Each returns nanoseconds per call, or -1 when a call failed.
 */
#include <vexlo/vexlo.h>

#include <stdint.h>
#include <time.h>

double vexlo_bench_dc_level(ModuleSession* session, ViUInt16 channel, ViReal64 level, uint64_t iterations);
double vexlo_bench_waveform_store(ModuleSession* session, ViUInt16 channel, ViUInt32 count, const ViReal64* data,
                                  uint64_t iterations);

static double NowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

double vexlo_bench_dc_level(ModuleSession* session, ViUInt16 channel, ViReal64 level, uint64_t iterations) {
    const double start = NowNs();
    for (uint64_t i = 0; i < iterations; ++i) {
        if (Vexlo_ConfigureDcAmplitude(session, channel, level) != VI_SUCCESS) return -1.0;
    }
    return (NowNs() - start) / (double)iterations;
}

double vexlo_bench_waveform_store(ModuleSession* session, ViUInt16 channel, ViUInt32 count, const ViReal64* data,
                                  uint64_t iterations) {
    const double start = NowNs();
    for (uint64_t i = 0; i < iterations; ++i) {
        if (Vexlo_WaveformSetData(session, channel, count, data) != VI_SUCCESS) return -1.0;
    }
    return (NowNs() - start) / (double)iterations;
}
