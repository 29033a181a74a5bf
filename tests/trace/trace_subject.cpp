// A program that makes VISA calls and then ends in a chosen way, for the I/O trace tests: what the trace keeps
// when a program exits, crashes, or is killed. It uses only the six VISA functions, so it runs on any VISA.
//
//   trace_subject MODE [READS]
//   MODE: exit (return from main), segv, abort, kill-after-pause (a pause longer than the flush period, then
//   SIGKILL, which no handler sees). It prints the status of every call and the words read, one a line.
#include "access/register_map.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: trace_subject exit|segv|abort|kill-after-pause [READS]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int reads = argc > 2 ? std::atoi(argv[2]) : 10;
    ViSession rm = 0;
    ViSession vi = 0;
    std::printf("viOpenDefaultRM %ld\n", static_cast<long>(viOpenDefaultRM(&rm)));
    std::printf("viOpen %ld\n", static_cast<long>(viOpen(rm, "PXI0::CHASSIS1::SLOT2::INSTR", VI_NO_LOCK, 0, &vi)));
    ViUInt16 manufacturer = 0;
    const ViStatus attributeStatus = viGetAttribute(vi, VI_ATTR_MANF_ID, &manufacturer);
    std::printf("viGetAttribute %ld %u\n", static_cast<long>(attributeStatus), static_cast<unsigned>(manufacturer));
    const vexlo::Reg32 status = vexlo::reg::MODULE_STATUS;
    for (int i = 0; i < reads; ++i) {
        ViUInt32 word = 0;
        const ViStatus st = viIn32(vi, static_cast<ViUInt16>(status.space), status.offset, &word);
        std::printf("viIn32 %ld 0x%08lX\n", static_cast<long>(st), static_cast<unsigned long>(word));
    }
    std::fflush(stdout);
    if (mode == "segv") {
        std::raise(SIGSEGV);
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "kill-after-pause") {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
#if !defined(_WIN32)
        kill(getpid(), SIGKILL);
#endif
    }
    std::printf("viClose %ld\n", static_cast<long>(viClose(vi)));
    std::printf("viClose %ld\n", static_cast<long>(viClose(rm)));
    return 0;
}
