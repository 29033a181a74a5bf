// The delay's overshoot on the Windows performance counter beside Sleep(1), measured in the same run and
// interleaved so both see the same machine. Google Benchmark is not built for Windows here, so this is a plain
// program; run it under Wine or on Windows.
#include "core/delay.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int ROUNDS = 1000;

double Microseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency) {
    return static_cast<double>(to.QuadPart - from.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

template <class Wait>
double OvershootOnce(Wait wait, const LARGE_INTEGER& frequency) {
    LARGE_INTEGER t0{};
    LARGE_INTEGER t1{};
    QueryPerformanceCounter(&t0);
    wait();
    QueryPerformanceCounter(&t1);
    return Microseconds(t0, t1, frequency) - 1000.0;
}

void Print(const char* name, std::vector<double>& over) {
    std::sort(over.begin(), over.end());
    std::printf("%-16s min %8.1f  median %8.1f  p99 %8.1f  max %8.1f  (us past 1 ms, %zu waits)\n", name,
                over.front(), over[over.size() / 2], over[over.size() * 99 / 100], over.back(), over.size());
}

}  // namespace

int main() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    std::printf("performance counter: %lld counts/s\n", static_cast<long long>(frequency.QuadPart));
    std::vector<double> delay;
    std::vector<double> sleep;
    for (int i = 0; i < ROUNDS; ++i) {
        delay.push_back(OvershootOnce([] { vexlo::vx_Delay(0.001); }, frequency));
        sleep.push_back(OvershootOnce([] { Sleep(1); }, frequency));
    }
    Print("vx_Delay(0.001)", delay);
    Print("Sleep(1)", sleep);
    return 0;
}
