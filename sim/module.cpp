/*
 * Assembles a simulated module from its register groups and decodes the bus accesses that need a
 * full check. The constructor lets each group claim its rows of the register table, then powers
 * the groups up. DecodedRead and DecodedWrite hand the access to Decode and act on its verdict: an
 * error status ends the call, an ignored access succeeds without reaching a group, and the rest
 * goes to the group that owns the register. Peek and Poke go from the table straight to the group,
 * so they record no violation here.
 */
#include "vexlo_sim/module.h"

#include "vexlo_sim/chassis.h"
#include "vexlo_sim/factory_image.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace vexlo::sim {

using namespace vexlo::reg;

namespace {

// The longest result is 0x, 16 digits and the terminator, 19 characters, so it fits the buffer.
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
    // Find treats a row without a group as no register at all, so a forgotten group would
    // otherwise show up only later, as failing accesses.
    if (const char* name = table_.Unattached(); name != nullptr) {
        throw std::logic_error(std::string("no register group answers for ") + name);
    }
    // The factory image goes on after power-up and only here: PowerCycle does not apply it again,
    // so flash contents changed since then survive a cycle.
    PowerCycle();
    ApplyFactoryImage(*this);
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

// One decoding for reads and writes: the space, the alignment, the extent of the space and the register at the
// offset, each misuse a violation. Configuration space holds more than the driver uses: an access there other
// than the read of PCI_ID is a violation that succeeds (reads give 0); in BAR0 an offset without a register
// fails with VI_ERROR_NSUP_OFFSET.
Module::Decoded Module::Decode(ViUInt16 space, ViBusAddress offset, bool write) {
    const char* verb = write ? " write" : " read";
    Decoded d;
    // This refusal records no violation, unlike the error returns below.
    if (space != VI_PXI_CFG_SPACE && space != VI_PXI_BAR0_SPACE) {
        d.status = VI_ERROR_INV_SPACE;
        return d;
    }
    const bool cfg = space == VI_PXI_CFG_SPACE;
    // Written out only for a violation: this runs on every access.
    const auto where = [&] { return std::string(cfg ? "configuration" : "BAR0") + verb + " at " + Hex(offset); };
    // Tested before the extent, so an offset that is both misaligned and too large reports the
    // alignment.
    if (offset % 4 != 0) {
        Violation("misaligned " + where());
        d.status = VI_ERROR_NSUP_ALIGN_OFFSET;
        return d;
    }
    if (offset >= (cfg ? CFG_SPACE_SIZE : RegisterTable::BAR0_SIZE)) {
        Violation(where() + (cfg ? ": beyond configuration space" : ": beyond BAR0"));
        d.status = VI_ERROR_INV_OFFSET;
        return d;
    }
    // d.slot stays null for configuration space; DecodedRead takes a null slot on an accepted
    // access to mean PCI_ID.
    if (cfg) {
        const RegisterAt r = FindRegisterAt(Space::Cfg, offset);
        if (!r || write) {
            Violation(where() + (write ? ": the driver never writes configuration space"
                                     : ": the driver reads only PCI_ID"));
            d.ignored = true;
        }
        if (r) d.name = PCI_ID_NAME;
        return d;
    }
    d.slot = table_.Find(offset);
    if (d.slot == nullptr) {
        Violation(where() + ": no register there");
        d.status = VI_ERROR_NSUP_OFFSET;
        return d;
    }
    d.name = d.slot->name;
    // The access still succeeds, with its name set: a read of a write-only register gives 0, and a
    // write to a read-only one changes nothing.
    if (d.slot->access == (write ? Access32::ReadOnly : Access32::WriteOnly)) {
        Violation(std::string(write ? "write of read-only " : "read of write-only ") + d.slot->name);
        d.ignored = true;
    }
    return d;
}

// The accesses the register table alone does not answer (see Read and Write).
ViStatus Module::DecodedRead(ViUInt16 space, ViBusAddress offset, ViUInt32* value, const char** name) {
    const Decoded d = Decode(space, offset, false);
    *name = d.name;
    if (d.status != VI_SUCCESS) return d.status;
    if (d.ignored) {
        *value = 0;
    } else {
        *value = d.slot != nullptr ? d.slot->group->Read(offset) : PciId();
    }
    return VI_SUCCESS;
}

ViStatus Module::DecodedWrite(ViUInt16 space, ViBusAddress offset, ViUInt32 value, const char** name) {
    const Decoded d = Decode(space, offset, true);
    *name = d.name;
    if (d.status != VI_SUCCESS) return d.status;
    // Decode ignores every configuration write it does not refuse, so an access that gets past
    // this test has a slot.
    if (!d.ignored) d.slot->group->Write(offset, value);
    return VI_SUCCESS;
}

// Ascending offsets, each with a group; SaveRegisters writes the registers in this order.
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

// An offset without a register is passed over silently, which lets LoadRegisters poke whatever
// offsets a file holds.
void Module::Poke(ViBusAddress offset, ViUInt32 value) {
    const RegisterSlot* slot = table_.Find(offset);
    if (slot != nullptr) slot->group->Poke(offset, value);
}

}  // namespace vexlo::sim
