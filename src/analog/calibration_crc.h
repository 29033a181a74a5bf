// The check word of a calibration record: CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final
// XOR) over the four coefficients, computed a nibble at a time from a 16-entry table as the module's firmware
// tools do.
#pragma once

#include "core/calibration_record.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexlo {

inline constexpr std::uint16_t CRC16_ARC_POLYNOMIAL = 0xA001;  // 0x8005 reflected
inline constexpr std::size_t CALIBRATION_CRC_LENGTH = 32;      // bytes 0-31: the four coefficients

// Entry k: the CRC register after the 4-bit value k has been shifted through four reflected steps.
inline constexpr std::array<std::uint16_t, 16> CRC16_ARC_NIBBLE_TABLE = [] {
    std::array<std::uint16_t, 16> table{};
    for (unsigned k = 0; k < table.size(); ++k) {
        unsigned r = k;
        for (int step = 0; step < 4; ++step) r = (r & 1u) != 0 ? (r >> 1) ^ CRC16_ARC_POLYNOMIAL : r >> 1;
        table[k] = static_cast<std::uint16_t>(r);
    }
    return table;
}();
static_assert(CRC16_ARC_NIBBLE_TABLE[1] == 0xCC01 && CRC16_ARC_NIBBLE_TABLE[8] == 0xA001);

// CRC-16/ARC of length bytes, each byte low nibble first.
[[nodiscard]] std::uint16_t Crc16Arc(const std::uint8_t* bytes, std::size_t length);

// The CRC of exactly the first 32 bytes of the record as it lies in memory (and in flash).
[[nodiscard]] std::uint16_t CalibrationCrc(const CalibrationRecord& record);

}  // namespace vexlo
