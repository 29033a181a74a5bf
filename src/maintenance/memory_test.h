// The waveform memory self-tests, word by word through the memory port.
#pragma once

#include <vexlo/vexlo.h>

namespace vexlo {

// The data-line pass, then one pseudo-random word at every power-of-two byte address from 8 to 2^27.
[[nodiscard]] ViStatus QuickMemoryTest(ViSession vi);

// The data-line pass, then a pseudo-random word at every one of the 8,388,608 words of the 64 MiB.
[[nodiscard]] ViStatus FullMemoryTest(ViSession vi);

}  // namespace vexlo
