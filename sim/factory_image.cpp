/*
 * Builds what a module's two flash memories hold when it leaves the factory. The data flash gets a
 * serial number, two dates and one calibration record per channel, each made from that channel's
 * own hardware gains and offsets and closed with a CRC. The FPGA flash gets a generated image,
 * built once per process and handed to every module. ApplyFactoryImage ties the steps together,
 * erasing each flash before it stores anything.
 */
#include "vexlo_sim/factory_image.h"

#include "vexlo_sim/module.h"

#include <algorithm>
#include <cstring>

namespace vexlo::sim {

// For example, the single byte 0x01 gives 0xC0C1, and a length of 0 gives 0.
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

// Layout: four doubles, low byte first, in bytes 0-31, the CRC in 32-35 and the restore count in
// 36-39. The CRC covers only the coefficients, so the count can change without a new CRC.
RecordBytes EncodeCalibrationRecord(double voltageGain, double voltageOffset, double currentGain,
                                    double currentOffset, std::uint32_t restoreCount) {
    RecordBytes r{};
    const double coefficients[4] = {voltageGain, voltageOffset, currentGain, currentOffset};
    for (int i = 0; i < 4; ++i) {
        std::uint64_t bits = 0;
        // Copies the bit pattern of the double, so that shifts can then fix the byte order
        // whatever the host's own order is.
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
    // Slot 3 gives VX1610-240003, so modules in different slots get different numbers.
    return "VX1610-" + std::to_string(240000 + module.Config().slot);
}

void StoreCalibrationRecord(Module& module, unsigned channel, const RecordBytes& primary, const RecordBytes& backup) {
    // Channels count from 1: channel 1 lies at the block's start, channel 3 two slot sizes
    // further. Channel 0 would wrap below the block.
    const ViUInt32 slot = CALIBRATION_BLOCK_ADDRESS + CALIBRATION_SLOT_SIZE * (channel - 1);
    module.DataFlash().Store(slot, primary.data(), CALIBRATION_RECORD_SIZE);
    module.DataFlash().Store(slot + CALIBRATION_BACKUP_OFFSET, backup.data(), CALIBRATION_RECORD_SIZE);
}

namespace {

// The image as it lies in flash: the file's bytes, then 0xFF to the end of its last sector.
const std::vector<std::uint8_t>& FactoryFpgaSectors(ViUInt32 sectorSize) {
    // Built with the sector size of the first call; later calls get the same bytes whatever size
    // they pass, so the FPGA flashes must share one sector size.
    static const std::vector<std::uint8_t> sectors = [sectorSize] {
        const std::vector<std::uint8_t>& image = FactoryFpgaImage();
        // Rounds up to whole sectors: 100 bytes with 64-byte sectors would take 128, while an
        // exact multiple stays as it is.
        const std::size_t rounded = (image.size() + sectorSize - 1) / sectorSize * sectorSize;
        std::vector<std::uint8_t> s(rounded, 0xFF);
        std::copy(image.begin(), image.end(), s.begin());
        return s;
    }();
    return sectors;
}

}  // namespace

const std::vector<std::uint8_t>& FactoryFpgaImage() {
    // A made-up bitstream: a sync header with the revision and the length, then deterministic noise.
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> b(FACTORY_FPGA_IMAGE_SIZE);
        const std::uint8_t header[16] = {0xAA, 0x99, 0x55, 0x66, 'V', 'X', '1', '6', 0x20, 0x24, 0x06, 0x12,
                                         static_cast<std::uint8_t>(FACTORY_FPGA_IMAGE_SIZE >> 24),
                                         static_cast<std::uint8_t>(FACTORY_FPGA_IMAGE_SIZE >> 16),
                                         static_cast<std::uint8_t>(FACTORY_FPGA_IMAGE_SIZE >> 8),
                                         static_cast<std::uint8_t>(FACTORY_FPGA_IMAGE_SIZE)};
        std::copy(std::begin(header), std::end(header), b.begin());
        // The seed must not be 0, since the shift and XOR steps below would then yield only zeros.
        // Being fixed, it gives the same image in every process.
        std::uint32_t x = 0x1610'5658u;
        for (std::size_t i = sizeof header; i < b.size(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b[i] = static_cast<std::uint8_t>(x >> 24);
        }
        return b;
    }();
    return image;
}

void ApplyFactoryImage(Module& module) {
    FlashController& flash = module.DataFlash();
    flash.EraseAll();
    // The serial number field as the driver programs it: the text, then zeros to its 20 bytes.
    const std::string serial = FactorySerialNumber(module);
    std::array<char, SERIAL_NUMBER_LENGTH> serialField{};
    // The copy has no bounds check: the serial text must fit the field.
    std::copy(serial.begin(), serial.end(), serialField.begin());
    flash.Store(SERIAL_NUMBER_ADDRESS, serialField.data(), SERIAL_NUMBER_LENGTH);
    flash.Store(BOARD_REVISION_ADDRESS, FACTORY_BOARD_REVISION, DATE_LENGTH);
    flash.Store(CALIBRATION_DATE_ADDRESS, FACTORY_CALIBRATION_DATE, DATE_LENGTH);
    for (unsigned c = 1; c <= ChannelBlocks::CHANNELS; ++c) {
        const ChannelHardware& hw = module.Channels().Hardware(c);
        // The record repeats the hardware's present coefficients, so after a change to them it no
        // longer matches until it is stored again.
        const RecordBytes r = EncodeCalibrationRecord(hw.voltageGain, hw.voltageOffset, hw.currentGain, hw.currentOffset);
        StoreCalibrationRecord(module, c, r, r);
    }

    FlashController& fpga = module.FpgaFlash();
    fpga.EraseAll();
    const std::vector<std::uint8_t>& sectors = FactoryFpgaSectors(fpga.Geometry().sectorSize);
    // The sectors live in a static vector that is never altered, so the pointer stays good until
    // the process exits.
    fpga.StoreShared(FPGA_IMAGE_REGION_ADDRESS, sectors.data(), static_cast<ViUInt32>(sectors.size()));
}

}  // namespace vexlo::sim
