// The operating system services the driver uses: a high-resolution counter with its frequency, a millisecond
// sleep, and the warning display of the delay. One implementation per platform; tests substitute their own
// (a virtual clock) through the seam below, which is not exported from the shared library.
#pragma once

#include <cstdint>

namespace vexlo::platform {

class Platform {
public:
    virtual ~Platform() = default;
    // Counts per second of the counter; false when the counter is unavailable.
    [[nodiscard]] virtual bool QueryFrequency(std::int64_t* countsPerSecond) = 0;
    // The current count; false when it cannot be read.
    [[nodiscard]] virtual bool QueryCounter(std::int64_t* count) = 0;
    virtual void SleepMilliseconds(std::uint32_t milliseconds) = 0;
    // Shows the warning with its text and caption. Where it blocks until the user dismisses it (a message box),
    // WarningBlocks() is true.
    virtual void ShowWarning(const char* text, const char* caption) = 0;
    [[nodiscard]] virtual bool WarningBlocks() const = 0;
};

// The platform in use: the native one unless a test installed another.
[[nodiscard]] Platform& Current();
[[nodiscard]] Platform& Native();

// Test seam: install a platform (nullptr restores the native one). Not thread-safe; tests call it in set-up.
void InstallForTesting(Platform* platform);

}  // namespace vexlo::platform
