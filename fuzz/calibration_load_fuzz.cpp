// The calibration load from arbitrary contents of the calibration block (the input is its first 4 KiB, the 16
// slots; the rest of the sector reads erased). Whatever the flash holds, the load ends with VI_SUCCESS or
// VI_WARN_CONFIG_NLOADED, every working coefficient lies inside its range (a NaN is never kept), it reads nothing
// but the 32 record copies and writes nothing but the block it repairs, and a second load finds the same
// coefficients: a repair leaves flash that loads without one.
#include "analog/calibration_block.h"
#include "analog/calibration_ranges.h"
#include "module_bench.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using namespace vexlo;

constexpr ViUInt32 SLOTS_BYTES = CALIBRATION_SLOT_SIZE * VEXLO_CHANNEL_COUNT;

bool InRange(const CalibrationRecord& r) {
    return r.voltageGain >= GAIN_MIN && r.voltageGain <= GAIN_MAX && r.currentGain >= GAIN_MIN &&
           r.currentGain <= GAIN_MAX && r.voltageOffset >= -VOLTAGE_OFFSET_LIMIT &&
           r.voltageOffset <= VOLTAGE_OFFSET_LIMIT && r.currentOffset >= -CURRENT_OFFSET_LIMIT &&
           r.currentOffset <= CURRENT_OFFSET_LIMIT;
}

bool IsRecordAddress(ViUInt32 address) {
    for (unsigned i = 0; i < VEXLO_CHANNEL_COUNT; ++i) {
        if (address == PrimaryRecordAddress(i) || address == BackupRecordAddress(i)) return true;
    }
    return false;
}

// The four coefficients of every channel, as bytes.
std::array<std::uint8_t, 32 * VEXLO_CHANNEL_COUNT> Coefficients(const ModuleSession& s) {
    std::array<std::uint8_t, 32 * VEXLO_CHANNEL_COUNT> bytes{};
    for (unsigned i = 0; i < VEXLO_CHANNEL_COUNT; ++i) std::memcpy(bytes.data() + 32 * i, &s.calRecords[i], 32);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ModuleBench bench;
    sim::FlashController& flash = bench.Module().DataFlash();
    flash.EraseSector(CALIBRATION_SECTOR);
    flash.Store(CALIBRATION_BLOCK, data, static_cast<ViUInt32>(std::min<std::size_t>(size, SLOTS_BYTES)));
    flash.requests.clear();
    ModuleSession& s = bench.Session();

    const ViStatus first = LoadCalibration(s);
    if (first != VI_SUCCESS && first != VI_WARN_CONFIG_NLOADED) fuzz::Fail("load status " + std::to_string(first));
    for (unsigned i = 0; i < VEXLO_CHANNEL_COUNT; ++i) {
        if (!InRange(s.calRecords[i])) fuzz::Fail("channel " + std::to_string(i + 1) + " left out of range");
    }
    for (const sim::FlashController::Request& r : flash.requests) {
        const bool read = r.command == reg::flash_ctrl::FLASH_READ.mask;
        const bool repair = first == VI_SUCCESS &&
                            (r.command == reg::flash_ctrl::FLASH_ERASE.mask ? r.address == CALIBRATION_BLOCK
                                                                            : IsRecordAddress(r.address));
        if (!(read ? IsRecordAddress(r.address) : repair)) {
            fuzz::Fail("request " + std::to_string(r.command) + " at " + std::to_string(r.address));
        }
    }
    const auto loaded = Coefficients(s);
    const ViStatus second = LoadCalibration(s);
    if (second != (first == VI_WARN_CONFIG_NLOADED ? VI_WARN_CONFIG_NLOADED : VI_SUCCESS) || Coefficients(s) != loaded) {
        fuzz::Fail("a second load differs: " + std::to_string(second));
    }
    bench.ExpectNoViolations();
    return 0;
}
