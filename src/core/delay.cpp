#include "core/delay.h"

#include "platform/platform.h"

#include <cmath>
#include <cstdint>

namespace vexlo {

namespace {

// A reading whose frequency query fails is -1.0 s; the counter value is taken apart as the Windows
// LARGE_INTEGER is (signed high 32 bits, unsigned low 32 bits), so the readings are those of the original.
constexpr double FAILED_READING = -1.0;
constexpr double START_READING_FLOOR = -0.1;

double ToDouble(std::int64_t v) {
    const auto high = static_cast<std::int32_t>(v >> 32);
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) & 0xFFFF'FFFFu);
    return static_cast<double>(high) * 4294967296.0 + static_cast<double>(low);
}

bool Reading(platform::Platform& p, double* seconds) {
    std::int64_t frequency = 0;
    std::int64_t count = 0;
    if (!p.QueryFrequency(&frequency) || frequency == 0 || !p.QueryCounter(&count)) {
        *seconds = FAILED_READING;
        return false;
    }
    *seconds = ToDouble(count) / ToDouble(frequency);
    return true;
}

// Without a counter: sleep the request in whole milliseconds (truncated, or rounded up where the rest of a
// wait must still be covered), at least 1 ms.
void SleepFallback(platform::Platform& p, double seconds, bool roundUp = false) {
    const double ms = roundUp ? std::ceil(seconds * 1000.0) : seconds * 1000.0;
    std::uint32_t whole = 1;
    if (ms >= 4294967295.0) {
        whole = 0xFFFF'FFFFu;
    } else if (ms >= 1.0) {
        whole = static_cast<std::uint32_t>(ms);
    }
    p.SleepMilliseconds(whole);
}

}  // namespace

void vx_Delay(double seconds) {
    platform::Platform& p = platform::Current();
    double t0 = 0.0;
    if (!Reading(p, &t0) || t0 < START_READING_FLOOR || std::isnan(seconds)) {
        SleepFallback(p, std::isnan(seconds) ? 0.0 : seconds);
        return;
    }
    const double deadline = t0 + seconds;
    bool warned = false;
    double last = t0;
    for (;;) {
        double now = 0.0;
        if (!Reading(p, &now)) {
            // The counter failed after a good start: sleep out what was left at the last good reading, so the
            // wait still ends.
            SleepFallback(p, deadline - last, true);
            return;
        }
        last = now;
        // A message box blocks until dismissed and is shown on every pass while the deadline is out of reach; a
        // console warning does not block, so it is shown once per wait instead of flooding the console.
        if (std::fabs(deadline - now) > DELAY_WARNING_LIMIT_SECONDS && (p.WarningBlocks() || !warned)) {
            p.ShowWarning(DELAY_WARNING_TEXT, DELAY_WARNING_CAPTION);
            warned = true;
        }
        if (now >= deadline) return;
    }
}

}  // namespace vexlo
