/*
 * Gives the check word that the store writes into a record and the load recomputes to judge each
 * flash copy.
 */
#include "analog/calibration_crc.h"

#include <bit>

namespace vexlo {

namespace {

// From crc 0, nibble 1 selects entry 1 and gives 0xCC01.
[[nodiscard]] std::uint16_t NibbleStep(std::uint16_t crc, unsigned nibble) {
    return static_cast<std::uint16_t>((crc >> 4) ^ CRC16_ARC_NIBBLE_TABLE[(crc ^ nibble) & 0xFu]);
}

}  // namespace

std::uint16_t Crc16Arc(const std::uint8_t* bytes, std::size_t length) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc = NibbleStep(crc, bytes[i] & 0xFu);
        crc = NibbleStep(crc, static_cast<unsigned>(bytes[i]) >> 4);
    }
    return crc;
}

std::uint16_t CalibrationCrc(const CalibrationRecord& record) {
    const auto bytes = std::bit_cast<std::array<std::uint8_t, sizeof(CalibrationRecord)>>(record);
    // The length ends before crc, so storing the result there does not alter it.
    return Crc16Arc(bytes.data(), CALIBRATION_CRC_LENGTH);
}

}  // namespace vexlo
