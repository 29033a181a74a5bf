// Linux: the monotonic clock in nanoseconds as the counter, nanosleep for the sleep, and standard error for the
// warning. Nothing blocks there as a message box would, so the delay shows the warning once per wait.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace vexlo::platform {

namespace {

class LinuxPlatform final : public Platform {
public:
    bool QueryFrequency(std::int64_t* countsPerSecond) override {
        *countsPerSecond = 1'000'000'000;
        return true;
    }

    bool QueryCounter(std::int64_t* count) override {
        timespec ts{};
        if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
        *count = static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
        return true;
    }

    void SleepMilliseconds(std::uint32_t milliseconds) override {
        timespec request{static_cast<time_t>(milliseconds / 1000u), static_cast<long>(milliseconds % 1000u) * 1'000'000L};
        timespec remaining{};
        while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
    }

    void ShowWarning(const char* text, const char* caption) override {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        std::fflush(stderr);
    }

    bool WarningBlocks() const override { return false; }
};

}  // namespace

Platform& Native() {
    static LinuxPlatform platform;
    return platform;
}

}  // namespace vexlo::platform
