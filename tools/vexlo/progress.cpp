#include "progress.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

namespace vexlo::cli {

namespace {

// Flash pauses per 256-byte block and per sector: 64 word writes 1 ms apart plus the handshake polls for a
// program, the polls of a read, and a 4 KiB sector erase seen through 10 ms polls.
constexpr double PROGRAM_BLOCK_SECONDS = 0.066;
constexpr double READ_BLOCK_SECONDS = 0.002;
constexpr double ERASE_SECTOR_SECONDS = 0.05;
constexpr double IMAGE_SECTORS = 256;
constexpr double BLOCK_BYTES = 256;
// Extended self-test: a reset (about 0.25 s) before and after, the level tests (at least 7 ms per channel and
// phase, 16 channels, three phases), and 8,388,608 memory words each way at three accesses per word.
constexpr double RESET_SECONDS = 0.25;
constexpr double LEVEL_TEST_SECONDS = 16 * 3 * 0.007;
constexpr double MEMORY_ACCESSES = 8'388'608.0 * 3 * 2;

}  // namespace

double FpgaUpdateSeconds(unsigned long long fileBytes) {
    const double blocks = std::floor(static_cast<double>(fileBytes) / BLOCK_BYTES) + 1;
    return IMAGE_SECTORS * ERASE_SECTOR_SECONDS + blocks * (PROGRAM_BLOCK_SECONDS + READ_BLOCK_SECONDS);
}

double ExtendedSelfTestSeconds(double secondsPerAccess) {
    return 2 * RESET_SECONDS + LEVEL_TEST_SECONDS + MEMORY_ACCESSES * secondsPerAccess;
}

std::string ProgressLine(const ProgressTask& task, double elapsed, unsigned width) {
    const double expected = task.expectedSeconds > 0 ? task.expectedSeconds : 1.0;
    const double fraction = std::fmin(elapsed / expected, 1.0);
    const auto filled = static_cast<unsigned>(fraction * width);
    std::string bar(filled, '#');
    bar.append(width - filled, '.');
    char text[160];
    if (elapsed <= expected) {
        std::snprintf(text, sizeof text, "%s [%s] %.1f s of about %.1f s (estimate)", task.label.c_str(),
                      bar.c_str(), elapsed, expected);
    } else {
        std::snprintf(text, sizeof text, "%s [%s] %.1f s, longer than the estimated %.1f s", task.label.c_str(),
                      bar.c_str(), elapsed, expected);
    }
    return text;
}

void RunWithProgress(bool show, const ProgressTask& task, const std::function<void()>& work) {
    if (!show) {
        work();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr failure;
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    bool drawn = false;
    {
        std::unique_lock lock(mutex);
        while (!done.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished; })) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (elapsed < task.showAfter) continue;
            std::fprintf(stderr, "\r%s\033[K", ProgressLine(task, elapsed).c_str());
            std::fflush(stderr);
            drawn = true;
        }
    }
    worker.join();
    if (drawn) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\r%s: done in %.1f s\033[K\n", task.label.c_str(), elapsed);
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace vexlo::cli
