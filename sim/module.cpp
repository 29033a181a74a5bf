#include "vexlo_sim/module.h"

#include "vexlo_sim/chassis.h"
#include "vexlo_sim/factory_image.h"

#include <cstdio>
#include <string>

namespace vexlo::sim {

using namespace vexlo::reg;

namespace {

constexpr FlashGeometry DATA_FLASH_GEOMETRY{"DATA_FLASH", DATA_FLASH_CTRL.offset, DATA_FLASH_ADDR.offset,
                                            DATA_FLASH_BUFFER.offset, 0x10000u, 5u, true};
constexpr FlashGeometry FPGA_FLASH_GEOMETRY{"FPGA_FLASH", FPGA_FLASH_CTRL.offset, FPGA_FLASH_ADDR.offset,
                                            FPGA_FLASH_BUFFER.offset, 0x1000u, 2049u, false};
constexpr ViBusAddress CFG_SPACE_SIZE = 0x100;

std::string Hex(ViBusAddress v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace

Module::Module(Chassis& chassis, ModuleConfig config)
    : chassis_(chassis),
      config_(std::move(config)),
      control_(*this),
      dataFlash_(*this, DATA_FLASH_GEOMETRY),
      fpgaFlash_(*this, FPGA_FLASH_GEOMETRY),
      channels_(*this),
      routing_(*this),
      adc_(*this),
      memory_(*this),
      groups_{&control_, &dataFlash_, &fpgaFlash_, &channels_, &routing_, &dio_, &adc_, &memory_} {
    for (RegisterGroup* g : groups_) g->Map(table_);
    PowerCycle();
    ApplyFactoryImage(*this);
}

ViUInt32 Module::PciId() const {
    if (pciIdOverride_) return *pciIdOverride_;
    return (static_cast<ViUInt32>(config_.modelCode) << 16) | config_.vendorId;
}

double Module::Now() const { return chassis_.Now(); }

void Module::Violation(std::string what) { violations_.push_back(std::move(what)); }

void Module::PowerCycle() {
    for (RegisterGroup* g : groups_) g->PowerUp();
}

const char* Module::RegisterName(ViBusAddress offset) const {
    const RegisterSlot* slot = table_.Find(offset);
    return slot != nullptr ? slot->name : nullptr;
}

ViStatus Module::Read(ViUInt16 space, ViBusAddress offset, ViUInt32* value, const char** name) {
    *name = nullptr;
    if (space == VI_PXI_CFG_SPACE) {
        if (offset % 4 != 0) {
            Violation("misaligned configuration read at " + Hex(offset));
            return VI_ERROR_NSUP_ALIGN_OFFSET;
        }
        if (offset >= CFG_SPACE_SIZE) return VI_ERROR_INV_OFFSET;
        if (offset == PCI_ID.offset) {
            *name = "PCI_ID";
            *value = PciId();
        } else {
            Violation("configuration read at " + Hex(offset) + ": the driver reads only PCI_ID");
            *value = 0;
        }
        return VI_SUCCESS;
    }
    if (space != VI_PXI_BAR0_SPACE) return VI_ERROR_INV_SPACE;
    if (offset % 4 != 0) {
        Violation("misaligned BAR0 read at " + Hex(offset));
        return VI_ERROR_NSUP_ALIGN_OFFSET;
    }
    if (offset >= RegisterTable::BAR0_SIZE) {
        Violation("BAR0 read at " + Hex(offset) + ": beyond BAR0");
        return VI_ERROR_INV_OFFSET;
    }
    const RegisterSlot* slot = table_.Find(offset);
    if (slot == nullptr) {
        Violation("BAR0 read at " + Hex(offset) + ": no register there");
        return VI_ERROR_NSUP_OFFSET;
    }
    *name = slot->name;
    if (slot->access == Access32::WriteOnly) {
        Violation(std::string("read of write-only ") + slot->name);
        *value = 0;
        return VI_SUCCESS;
    }
    *value = slot->group->Read(offset);
    return VI_SUCCESS;
}

ViStatus Module::Write(ViUInt16 space, ViBusAddress offset, ViUInt32 value, const char** name) {
    *name = nullptr;
    if (space == VI_PXI_CFG_SPACE) {
        if (offset % 4 != 0) return VI_ERROR_NSUP_ALIGN_OFFSET;
        if (offset >= CFG_SPACE_SIZE) return VI_ERROR_INV_OFFSET;
        Violation("configuration write at " + Hex(offset) + ": the driver never writes configuration space");
        return VI_SUCCESS;
    }
    if (space != VI_PXI_BAR0_SPACE) return VI_ERROR_INV_SPACE;
    if (offset % 4 != 0) {
        Violation("misaligned BAR0 write at " + Hex(offset));
        return VI_ERROR_NSUP_ALIGN_OFFSET;
    }
    if (offset >= RegisterTable::BAR0_SIZE) {
        Violation("BAR0 write at " + Hex(offset) + ": beyond BAR0");
        return VI_ERROR_INV_OFFSET;
    }
    const RegisterSlot* slot = table_.Find(offset);
    if (slot == nullptr) {
        Violation("BAR0 write at " + Hex(offset) + ": no register there");
        return VI_ERROR_NSUP_OFFSET;
    }
    *name = slot->name;
    if (slot->access == Access32::ReadOnly) {
        Violation(std::string("write of read-only ") + slot->name);
        return VI_SUCCESS;
    }
    slot->group->Write(offset, value);
    return VI_SUCCESS;
}

std::vector<ViBusAddress> Module::RegisterOffsets() const {
    std::vector<ViBusAddress> offsets;
    for (ViBusAddress offset = 0; offset < RegisterTable::BAR0_SIZE; offset += 4) {
        if (table_.Find(offset) != nullptr) offsets.push_back(offset);
    }
    return offsets;
}

ViUInt32 Module::Peek(ViBusAddress offset) const {
    const RegisterSlot* slot = table_.Find(offset);
    return slot != nullptr ? slot->group->Peek(offset) : 0u;
}

void Module::Poke(ViBusAddress offset, ViUInt32 value) {
    const RegisterSlot* slot = table_.Find(offset);
    if (slot != nullptr) slot->group->Poke(offset, value);
}

}  // namespace vexlo::sim
