// The per-channel calibration record: 40 bytes, little-endian, identical in flash and in memory.
// Physical output = nominal value x gain + offset, for each of the two output modes.
#pragma once

#include <vexlo/vexlo.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace vexlo {

struct CalibrationRecord {
    double voltageGain;      // gain of the voltage range, 0.98 to 1.02
    double voltageOffset;    // volts, magnitude at most 0.6
    double currentGain;      // gain of the current range, 0.98 to 1.02
    double currentOffset;    // amperes, magnitude at most 0.0004
    std::uint32_t crc;       // CRC-16/ARC of bytes 0-31, zero-extended
    std::uint32_t restoreCount;  // restores from the twin copy since the last store, saturating at 255
};

static_assert(sizeof(CalibrationRecord) == 40);
static_assert(offsetof(CalibrationRecord, voltageGain) == 0);
static_assert(offsetof(CalibrationRecord, voltageOffset) == 8);
static_assert(offsetof(CalibrationRecord, currentGain) == 16);
static_assert(offsetof(CalibrationRecord, currentOffset) == 24);
static_assert(offsetof(CalibrationRecord, crc) == 32);
static_assert(offsetof(CalibrationRecord, restoreCount) == 36);
// The record is moved between flash bytes and memory as it lies in memory.
static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559);
static_assert(std::endian::native == std::endian::little, "the flash layout of the record is little-endian");

inline constexpr std::uint32_t RESTORE_COUNT_LIMIT = 255;  // restoreCount counts up to here and stays

// Copies all 40 bytes of source over destination, then raises the destination's restoreCount by one unless it
// has reached RESTORE_COUNT_LIMIT. A copy of a record onto itself is refused with VI_ERROR_ABORT and changes
// nothing.
[[nodiscard]] ViStatus CopyCalibrationRecord(const CalibrationRecord& source, CalibrationRecord& destination);

}  // namespace vexlo
