/*
 * Puts a module's data flash into a chosen state, either erased or with one identity field filled
 * in, by changing the contents directly instead of sending requests through the flash registers.
 */
#include "vexlo_sim/flash_presets.h"

#include "vexlo_sim/factory_image.h"
#include "vexlo_sim/module.h"

#include <algorithm>
#include <vector>

namespace vexlo::sim {

namespace {
constexpr ViUInt32 IDENTITY_SECTORS = 2;  // sector 0: serial number and board revision; sector 1: the date
constexpr std::uint8_t ERASED = 0xFF;
}  // namespace

void EraseDataFlash(Module& module) { module.DataFlash().EraseAll(); }

void EraseIdentityFlash(Module& module) {
    for (ViUInt32 sector = 0; sector < IDENTITY_SECTORS; ++sector) module.DataFlash().EraseSector(sector);
}

ViUInt32 IdentityFieldAddress(IdentityField field) {
    switch (field) {
        case IdentityField::SerialNumber: return SERIAL_NUMBER_ADDRESS;
        case IdentityField::BoardRevision: return BOARD_REVISION_ADDRESS;
        case IdentityField::CalibrationDate: return CALIBRATION_DATE_ADDRESS;
    }
    return 0;
}

ViUInt32 IdentityFieldLength(IdentityField field) {
    return field == IdentityField::SerialNumber ? SERIAL_NUMBER_LENGTH : DATE_LENGTH;
}

void StoreIdentityField(Module& module, IdentityField field, std::string_view bytes) {
    // Short input is padded with 0xFF and long input is cut, so the whole field is replaced and no
    // tail of an older value stays behind.
    std::vector<std::uint8_t> content(IdentityFieldLength(field), ERASED);
    std::copy_n(bytes.begin(), std::min(bytes.size(), content.size()), content.begin());
    // Store overwrites bytes as they are, so the field needs no erase first.
    module.DataFlash().Store(IdentityFieldAddress(field), content.data(), static_cast<ViUInt32>(content.size()));
}

}  // namespace vexlo::sim
