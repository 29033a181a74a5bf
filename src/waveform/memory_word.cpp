/*
 * Computes where a channel's region starts and moves 64-bit words as two 32-bit halves; reads and
 * writes share MEM_DATA_LO and MEM_DATA_HI, so the accesses for one word must not interleave with
 * another's.
 */
#include "waveform/memory_word.h"

#include "access/bus.h"
#include "core/channel_block.h"

namespace vexlo {

namespace {

[[nodiscard]] constexpr bool IsWordAligned(ViUInt32 address) { return address % reg::MEMORY_WORD_BYTES == 0; }

}  // namespace

ViStatus GetWaveformRegionBase(ViUInt16 channel, ViUInt32* base) {
    // Refusing channel 0 here keeps channel - 1u from wrapping; channel 1 gets base 0.
    if (base == nullptr || !IsValidChannel(channel)) return VI_ERROR_INV_PARAMETER;
    *base = reg::WAVEFORM_REGION_BYTES * (channel - 1u);
    return VI_SUCCESS;
}

ViStatus WriteMemoryWord(ViSession vi, ViUInt32 address, ViUInt32 low, ViUInt32 high) {
    if (!IsWordAligned(address)) return VI_ERROR_INV_PARAMETER;
    if (ViStatus st = Out32(vi, reg::MEM_DATA_LO, low); st != VI_SUCCESS) return st;
    if (ViStatus st = Out32(vi, reg::MEM_DATA_HI, high); st != VI_SUCCESS) return st;
    // Reached only after both halves were written, so a failed data write never starts a store.
    return Out32(vi, reg::MEM_WRITE_ADDR, address);
}

ViStatus ReadMemoryWord(ViSession vi, ViUInt32 address, ViUInt32* low, ViUInt32* high) {
    if (!IsWordAligned(address) || low == nullptr || high == nullptr) return VI_ERROR_INV_PARAMETER;
    if (ViStatus st = Out32(vi, reg::MEM_READ_ADDR, address); st != VI_SUCCESS) return st;
    if (ViStatus st = In32(vi, reg::MEM_DATA_LO, low); st != VI_SUCCESS) return st;
    // If this read fails, *low is already overwritten.
    return In32(vi, reg::MEM_DATA_HI, high);
}

}  // namespace vexlo
