// The waveform memory as the driver reaches it: a channel's region, and one 64-bit word at a time through the
// module's single memory port. Neither word operation polls or waits: each register access follows the one before
// at once, and the address write is the strobe that makes the module move the word.
#pragma once

#include <vexlo/vexlo.h>

namespace vexlo {

// The byte address of channel's region, WAVEFORM_REGION_BYTES (channel - 1). VI_ERROR_INV_PARAMETER for a channel
// outside 1..16 or a null out-pointer.
[[nodiscard]] ViStatus GetWaveformRegionBase(ViUInt16 channel, ViUInt32* base);

// Stores one word: MEM_DATA_LO, MEM_DATA_HI, then the address to MEM_WRITE_ADDR. A byte address that is not a
// multiple of 8 gives VI_ERROR_INV_PARAMETER with no register touched; a failing write ends it with its status.
[[nodiscard]] ViStatus WriteMemoryWord(ViSession vi, ViUInt32 address, ViUInt32 low, ViUInt32 high);

// Loads one word: the address to MEM_READ_ADDR, then MEM_DATA_LO and MEM_DATA_HI are read. Alignment and failing
// accesses as for WriteMemoryWord.
[[nodiscard]] ViStatus ReadMemoryWord(ViSession vi, ViUInt32 address, ViUInt32* low, ViUInt32* high);

}  // namespace vexlo
