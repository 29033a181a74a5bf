#include "vexlo_sim/factory_image.h"

#include "vexlo_sim/module.h"

#include <cstring>

namespace vexlo::sim {

std::uint16_t Crc16Arc(const std::uint8_t* bytes, std::size_t length) {
    // Bit by bit, reflected polynomial 0xA001, initial value 0: independent of the driver's nibble table.
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1u) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                                                          : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

RecordBytes EncodeCalibrationRecord(double voltageGain, double voltageOffset, double currentGain,
                                    double currentOffset, std::uint32_t restoreCount) {
    RecordBytes r{};
    const double coefficients[4] = {voltageGain, voltageOffset, currentGain, currentOffset};
    for (int i = 0; i < 4; ++i) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &coefficients[i], 8);
        for (int b = 0; b < 8; ++b) r[8 * i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    const std::uint32_t crc = Crc16Arc(r.data(), 32);
    for (int b = 0; b < 4; ++b) {
        r[32 + b] = static_cast<std::uint8_t>(crc >> (8 * b));
        r[36 + b] = static_cast<std::uint8_t>(restoreCount >> (8 * b));
    }
    return r;
}

std::string FactorySerialNumber(const Module& module) {
    return "VX1610-" + std::to_string(240000 + module.Config().slot);
}

void StoreCalibrationRecord(Module& module, unsigned channel, const RecordBytes& primary, const RecordBytes& backup) {
    const ViUInt32 slot = CALIBRATION_BLOCK_ADDRESS + CALIBRATION_SLOT_SIZE * (channel - 1);
    module.DataFlash().Store(slot, primary.data(), CALIBRATION_RECORD_SIZE);
    module.DataFlash().Store(slot + CALIBRATION_BACKUP_OFFSET, backup.data(), CALIBRATION_RECORD_SIZE);
}

void ApplyFactoryImage(Module& module) {
    FlashController& flash = module.DataFlash();
    flash.EraseAll();
    const std::string serial = FactorySerialNumber(module);
    flash.Store(SERIAL_NUMBER_ADDRESS, serial.data(), static_cast<ViUInt32>(serial.size()));
    const std::uint8_t nul = 0;
    flash.Store(SERIAL_NUMBER_ADDRESS + static_cast<ViUInt32>(serial.size()), &nul, 1);
    flash.Store(BOARD_REVISION_ADDRESS, FACTORY_BOARD_REVISION, DATE_LENGTH);
    flash.Store(CALIBRATION_DATE_ADDRESS, FACTORY_CALIBRATION_DATE, DATE_LENGTH);
    for (unsigned c = 1; c <= ChannelBlocks::CHANNELS; ++c) {
        const ChannelHardware& hw = module.Channels().Hardware(c);
        const RecordBytes r = EncodeCalibrationRecord(hw.voltageGain, hw.voltageOffset, hw.currentGain, hw.currentOffset);
        StoreCalibrationRecord(module, c, r, r);
    }
}

}  // namespace vexlo::sim
