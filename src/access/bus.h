// Register access: every 32-bit read and write of the module goes through these, and only these call VISA's
// register functions. Fields only transform values; the bus call stays explicit and returns its status.
#pragma once

#include "access/register_map.h"

namespace vexlo {

[[nodiscard]] inline ViStatus In32(ViSession vi, Reg32 r, ViUInt32* value) {
    return viIn32(vi, static_cast<ViUInt16>(r.space), r.offset, value);
}

[[nodiscard]] inline ViStatus Out32(ViSession vi, Reg32 r, ViUInt32 value) {
    return viOut32(vi, static_cast<ViUInt16>(r.space), r.offset, value);
}

// Read-modify-write of a shared register: only the bits of mask change. It always writes, so the module sees
// every change even when the value is the same.
[[nodiscard]] inline ViStatus UpdateBits(ViSession vi, Reg32 r, ViUInt32 mask, ViUInt32 bits) {
    ViUInt32 word = 0;
    if (ViStatus st = In32(vi, r, &word); st != VI_SUCCESS) return st;
    return Out32(vi, r, (word & ~mask) | (bits & mask));
}

}  // namespace vexlo
