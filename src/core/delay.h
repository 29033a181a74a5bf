// Every pause of the driver: a busy wait on the platform's high-resolution counter, so that the 1 ms polls of
// the flash protocol are not stretched to a scheduler tick.
#pragma once

namespace vexlo {

inline constexpr const char* DELAY_WARNING_TEXT = "vx_Delay max. time (10min) exceeded !";
inline constexpr const char* DELAY_WARNING_CAPTION = "ERROR";
inline constexpr double DELAY_WARNING_LIMIT_SECONDS = 600.0;

// Returns when at least the requested number of seconds has passed; zero and negative requests return after
// the first reading.
void vx_Delay(double seconds);

}  // namespace vexlo
