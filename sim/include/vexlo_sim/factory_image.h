// What a module leaves the factory with, in its data flash: a serial number, a board revision date, a
// calibration date, and both copies of a valid calibration record per channel whose coefficients describe the
// channel's hardware errors. Tests start from here and change what they need.
#pragma once

#include "access/visa.h"

#include <array>
#include <cstdint>
#include <string>

namespace vexlo::sim {

class Module;
struct ChannelHardware;

inline constexpr ViUInt32 SERIAL_NUMBER_ADDRESS = 0x00000;
inline constexpr ViUInt32 SERIAL_NUMBER_LENGTH = 20;
inline constexpr ViUInt32 BOARD_REVISION_ADDRESS = 0x00020;
inline constexpr ViUInt32 CALIBRATION_DATE_ADDRESS = 0x10000;
inline constexpr ViUInt32 DATE_LENGTH = 8;
inline constexpr ViUInt32 CALIBRATION_BLOCK_ADDRESS = 0x20000;
inline constexpr ViUInt32 CALIBRATION_SLOT_SIZE = 0x100;
inline constexpr ViUInt32 CALIBRATION_BACKUP_OFFSET = 0x80;
inline constexpr ViUInt32 CALIBRATION_RECORD_SIZE = 40;

// The 40 bytes of a calibration record: four little-endian binary64 coefficients, the CRC-16/ARC of those 32
// bytes zero-extended to 32 bits, and a restore count.
using RecordBytes = std::array<std::uint8_t, CALIBRATION_RECORD_SIZE>;
[[nodiscard]] RecordBytes EncodeCalibrationRecord(double voltageGain, double voltageOffset, double currentGain,
                                                  double currentOffset, std::uint32_t restoreCount = 0);
[[nodiscard]] std::uint16_t Crc16Arc(const std::uint8_t* bytes, std::size_t length);

[[nodiscard]] std::string FactorySerialNumber(const Module& module);
inline constexpr const char* FACTORY_BOARD_REVISION = "20240115";
inline constexpr const char* FACTORY_CALIBRATION_DATE = "20241105";

// Writes the factory contents of the data flash (the FPGA flash is left erased).
void ApplyFactoryImage(Module& module);

// Both copies of channel c's record (1..16).
void StoreCalibrationRecord(Module& module, unsigned channel, const RecordBytes& primary, const RecordBytes& backup);

}  // namespace vexlo::sim
