// What a module leaves the factory with. In its data flash, laid out as the driver writes it: a serial number
// (a 20-byte field, zero after the text), a board revision date, a calibration date, and both copies of a valid
// calibration record per channel whose coefficients describe the channel's hardware errors. In its FPGA flash, a
// configuration image in the image region, padded with 0xFF as an image update leaves it. Tests start from here
// and change what they need (see flash_presets.h).
#pragma once

#include "access/visa.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

// The FPGA configuration image the modules leave the factory with: FACTORY_FPGA_IMAGE_SIZE bytes of a file,
// stored from FPGA_IMAGE_REGION_ADDRESS. Shared by all modules (read-only until a module's sector is written).
inline constexpr ViUInt32 FPGA_IMAGE_REGION_ADDRESS = 0x400000;
inline constexpr ViUInt32 FPGA_IMAGE_REGION_SIZE = 0x100000;
inline constexpr ViUInt32 FACTORY_FPGA_IMAGE_SIZE = 734'123;
[[nodiscard]] const std::vector<std::uint8_t>& FactoryFpgaImage();

// Writes the factory contents of both flash memories.
void ApplyFactoryImage(Module& module);

// Both copies of channel c's record (1..16).
void StoreCalibrationRecord(Module& module, unsigned channel, const RecordBytes& primary, const RecordBytes& backup);

}  // namespace vexlo::sim
