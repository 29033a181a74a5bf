// The two flash memories behind their register handshake: the data flash (identity texts, calibration date,
// calibration records) and the FPGA flash (the FPGA configuration image). None of these makes the entry
// checks; their callers have.
#pragma once

#include "access/register_map.h"

#include <array>
#include <cstdint>

namespace vexlo {

enum class FlashDevice : unsigned { DataFlash = 0, FpgaFlash = 1 };

// The geometry of each flash, from the register table, by FlashDevice.
inline constexpr std::array<FlashGeometry, 2> FLASH_GEOMETRIES{reg::DATA_FLASH_GEOMETRY, reg::FPGA_FLASH_GEOMETRY};

[[nodiscard]] constexpr const FlashGeometry& GeometryOf(FlashDevice flash) {
    return FLASH_GEOMETRIES[static_cast<unsigned>(flash)];
}

inline constexpr ViUInt32 FLASH_BLOCK_BYTES = reg::FLASH_BUFFER_BYTES;  // the largest read or program

// Erases one sector: flash bytes sector x sectorSize up to the next sector.
[[nodiscard]] ViStatus EraseFlashSector(ViSession vi, FlashDevice flash, ViUInt32 sector);

// Reads length bytes (1 to 256) from the flash byte address into destination.
[[nodiscard]] ViStatus ReadFlashBlock(ViSession vi, FlashDevice flash, ViUInt32 address, ViUInt32 length,
                                      void* destination);

// Programs length bytes (1 to 256) from source at the flash byte address; the bytes must lie in erased flash.
[[nodiscard]] ViStatus WriteFlashBlock(ViSession vi, FlashDevice flash, ViUInt32 address, const void* source,
                                       ViUInt32 length);

// Sets (locked) or clears FLASH_WRITE_LOCK of DATA_FLASH_CTRL by read-modify-write.
[[nodiscard]] ViStatus SetFlashWriteLock(ViSession vi, bool locked);

// The frame of every writer of the data flash: clear the write lock (a failure ends it there), run the erase
// and program steps, then set the lock again whatever they returned. The result is the lock's failure, else
// the first failure of the steps, else VI_SUCCESS.
template <class Steps>
[[nodiscard]] ViStatus WriteDataFlashWithLockLifted(ViSession vi, Steps&& eraseAndProgram) {
    if (ViStatus st = SetFlashWriteLock(vi, false); st != VI_SUCCESS) return st;
    const ViStatus steps = eraseAndProgram();
    if (ViStatus st = SetFlashWriteLock(vi, true); st != VI_SUCCESS) return st;
    return steps;
}

}  // namespace vexlo
