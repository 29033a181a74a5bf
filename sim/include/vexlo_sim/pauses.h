// The pauses the module needs between some accesses: a relay settles for 1 ms on either side of a channel's run,
// a flash buffer word takes 1 ms to latch, a system clock change holds CLK_CHANGE for 10 ms, and the start-up bits
// are released 0.1 s apart. An access that comes sooner is a protocol violation.
#pragma once

#include <cstdio>
#include <limits>
#include <string>

namespace vexlo::sim {

inline constexpr double RELAY_SETTLING_SECONDS = 0.001;
inline constexpr double FLASH_BUFFER_WORD_SECONDS = 0.001;
inline constexpr double CLK_CHANGE_HOLD_SECONDS = 0.01;
inline constexpr double STARTUP_STEP_SECONDS = 0.1;
inline constexpr double LONG_AGO = -std::numeric_limits<double>::infinity();

// Less than pause has passed from since to now (with a margin far below the clock's resolution for the rounding
// of times in seconds).
[[nodiscard]] inline bool TooSoon(double now, double since, double pause) { return now - since < pause - 1e-9; }

// "... 0.250 ms after ... (1.000 ms needed)"
[[nodiscard]] inline std::string PauseText(const std::string& what, double elapsed, const char* after, double pause) {
    char text[64];
    std::snprintf(text, sizeof text, " %.3f ms after ", elapsed * 1e3);
    char needed[48];
    std::snprintf(needed, sizeof needed, " (%.3f ms needed)", pause * 1e3);
    return what + text + after + needed;
}

}  // namespace vexlo::sim
