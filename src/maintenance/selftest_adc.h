// The self-test measurement converter.
#pragma once

#include <vexlo/vexlo.h>

namespace vexlo {

// One conversion: wait for the converter to be idle, request, wait for it to take the request, withdraw it, wait
// for the result; each wait at most 10 reads 1 ms apart, and the sequence goes on after one that runs out.
[[nodiscard]] ViStatus ReadSelfTestAdc(ViSession vi, double* volts);

}  // namespace vexlo
