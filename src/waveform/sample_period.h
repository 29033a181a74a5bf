// The channel's sample period as the module holds it: SAMPLE_PERIOD code n stands for 2 (n + 1) microseconds.
#pragma once

#include <vexlo/vexlo.h>

namespace vexlo {

inline constexpr double SAMPLE_PERIOD_MIN_US = VEXLO_SAMPLE_PERIOD_MIN_US;  // code 0
inline constexpr double SAMPLE_PERIOD_MAX_US = VEXLO_SAMPLE_PERIOD_MAX_US;  // code 255

// (period - 2) / 2 rounded to the nearest integer, halves up and then truncated toward zero: a period is rounded to
// the nearest even number of microseconds, an odd whole number going up (3 us gives code 1, that is 4 us). The
// caller passes a period inside 2..512 us, whose code is 0..255.
[[nodiscard]] constexpr ViUInt32 SamplePeriodCode(double microseconds) {
    return static_cast<ViUInt32>((microseconds - 2.0) * 0.5 + 0.5);
}

[[nodiscard]] constexpr double SamplePeriodMicroseconds(ViUInt32 code) { return 2.0 * code + 2.0; }

static_assert(SamplePeriodCode(2.0) == 0 && SamplePeriodCode(512.0) == 255 && SamplePeriodCode(3.0) == 1);
static_assert(SamplePeriodCode(2.9) == 0 && SamplePeriodCode(5.0) == 2);

}  // namespace vexlo
