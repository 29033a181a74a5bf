// A virtual clock shared by the driver's delay (as its platform) and the simulated modules (as their clock):
// every counter reading advances time by a small step, a sleep by its length, so a 3-minute sequence runs in
// a moment while the module and the driver agree on time.
#pragma once

#include "platform/platform.h"
#include "vexlo_sim/clock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexlo::test {

class VirtualClock final : public platform::Platform, public sim::Clock {
public:
    static constexpr std::int64_t FREQUENCY = 1'000'000'000;  // counts per second: nanoseconds

    explicit VirtualClock(double stepSeconds = 10e-6) : step_(static_cast<std::int64_t>(stepSeconds * 1e9)) {}

    bool QueryFrequency(std::int64_t* countsPerSecond) override;
    bool QueryCounter(std::int64_t* count) override;
    void SleepMilliseconds(std::uint32_t milliseconds) override;
    void ShowWarning(const char* text, const char* caption) override;
    bool WarningBlocks() const override { return warningBlocks; }
    double Now() override { return static_cast<double>(now_) / 1e9; }

    void Advance(double seconds) { now_ += static_cast<std::int64_t>(seconds * 1e9); }
    void SetStep(double seconds) { step_ = static_cast<std::int64_t>(seconds * 1e9); }

    // Knobs and records.
    bool failFrequency = false;
    long failCounterAfter = -1;    // counter readings that succeed before it fails for good; -1: never
    bool warningBlocks = false;    // behave like a message box
    std::function<void()> onWarning;  // runs when the warning is shown (a user taking time to dismiss it)
    struct Warning {
        std::string text;
        std::string caption;
    };
    std::vector<Warning> warnings;
    std::vector<std::uint32_t> sleeps;
    long counterReads = 0;

private:
    std::int64_t now_ = 1000LL * 1'000'000'000;  // the clock starts at 1000 s
    std::int64_t step_;
};

// Installs a virtual clock into the driver and the simulated chassis for the lifetime of the object.
class ScopedVirtualClock {
public:
    explicit ScopedVirtualClock(double stepSeconds = 10e-6);
    ~ScopedVirtualClock();
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
    VirtualClock& operator*() { return clock_; }
    VirtualClock* operator->() { return &clock_; }

private:
    VirtualClock clock_;
};

}  // namespace vexlo::test
