// One simulated module: PCI configuration space with PCI_ID, and BAR0 as the register table of the register
// map, dispatched to the register groups. Strict about misuse: an access to an unknown, misaligned or
// write-only/read-only register is recorded as a violation (a test fails on it; the CLI logs it).
#pragma once

#include "access/register_map.h"
#include "vexlo_sim/bus_lock.h"
#include "vexlo_sim/groups/channel_blocks.h"
#include "vexlo_sim/groups/digital_io.h"
#include "vexlo_sim/groups/flash_controller.h"
#include "vexlo_sim/groups/memory_port.h"
#include "vexlo_sim/groups/module_control.h"
#include "vexlo_sim/groups/selftest_adc.h"
#include "vexlo_sim/groups/trigger_routing.h"
#include "vexlo_sim/register_group.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::sim {

class Chassis;

struct ModuleConfig {
    std::string description = "Vexlo 16-channel DAC";
    ViUInt16 vendorId = MODULE_VENDOR_ID;
    ViUInt16 modelCode = MODULE_MODEL_CODE;
    ViInt16 slot = 2;
    ViUInt16 bus = 2;
    ViUInt16 device = 0;
    ViUInt32 fpgaRevision = 0x2024'0612u;  // reads as the text "20240612"
    ViUInt32 statusWord = 0x0000'0001u;    // MODULE_STATUS: the module's own status word
    bool waveformAbsent = false;           // a build of the module without waveform memory
};

class Module {
public:
    Module(Chassis& chassis, ModuleConfig config);
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    [[nodiscard]] const ModuleConfig& Config() const { return config_; }
    [[nodiscard]] ViUInt32 PciId() const {
        if (pciIdOverride_) return *pciIdOverride_;
        return (static_cast<ViUInt32>(config_.modelCode) << 16) | config_.vendorId;
    }
    [[nodiscard]] double Now() const;

    // Bus side: one 32-bit access, as the VISA layer makes it. name receives the register's name. The common
    // access is answered here, straight from the register table: an aligned BAR0 offset of a register that may be
    // read (or written), and the read of PCI_ID that begins every call of the driver. Everything else goes
    // through the decoding, which names the misuse.
    [[nodiscard]] ViStatus Read(ViUInt16 space, ViBusAddress offset, ViUInt32* value, const char** name) {
        if (space == VI_PXI_BAR0_SPACE) {
            const RegisterSlot* slot = table_.Find(offset);
            if (slot != nullptr && slot->access != Access32::WriteOnly) {
                *name = slot->name;
                *value = slot->group->Read(offset);
                return VI_SUCCESS;
            }
        } else if (space == VI_PXI_CFG_SPACE && offset == reg::PCI_ID.offset) {
            *name = PCI_ID_NAME;
            *value = PciId();
            return VI_SUCCESS;
        }
        return DecodedRead(space, offset, value, name);
    }
    [[nodiscard]] ViStatus Write(ViUInt16 space, ViBusAddress offset, ViUInt32 value, const char** name) {
        if (space == VI_PXI_BAR0_SPACE) {
            const RegisterSlot* slot = table_.Find(offset);
            if (slot != nullptr && slot->access != Access32::ReadOnly) {
                *name = slot->name;
                slot->group->Write(offset, value);
                return VI_SUCCESS;
            }
        }
        return DecodedWrite(space, offset, value, name);
    }

    // Test side: a BAR0 register's stored value, without side effects and without a trace entry.
    [[nodiscard]] ViUInt32 Peek(ViBusAddress offset) const;
    void Poke(ViBusAddress offset, ViUInt32 value);
    [[nodiscard]] ViUInt32 Peek(Reg32 r) const { return Peek(r.offset); }
    void Poke(Reg32 r, ViUInt32 value) { Poke(r.offset, value); }
    [[nodiscard]] const char* RegisterName(ViBusAddress offset) const;

    // PCI_ID reads another word: the module was removed (0xFFFFFFFF) or replaced. nullopt restores it.
    void OverridePciId(std::optional<ViUInt32> word) { pciIdOverride_ = word; }
    [[nodiscard]] std::optional<ViUInt32> PciIdOverride() const { return pciIdOverride_; }

    // Every BAR0 offset that holds a register, in ascending order (for the state file).
    [[nodiscard]] std::vector<ViBusAddress> RegisterOffsets() const;

    // A power cycle: every register to its power-up value; flash keeps its contents.
    void PowerCycle();

    // Held around every register access (see BusLock); the accesses made under it are counted.
    [[nodiscard]] BusLock& Bus() { return bus_; }
    void CountAccess() { accesses_.store(accesses_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    [[nodiscard]] std::uint64_t AccessCount() const { return accesses_.load(std::memory_order_relaxed); }

    [[nodiscard]] const std::vector<std::string>& Violations() const { return violations_; }
    void ClearViolations() { violations_.clear(); }
    void Violation(std::string what);

    [[nodiscard]] ModuleControl& Control() { return control_; }
    [[nodiscard]] FlashController& DataFlash() { return dataFlash_; }
    [[nodiscard]] FlashController& FpgaFlash() { return fpgaFlash_; }
    [[nodiscard]] ChannelBlocks& Channels() { return channels_; }
    [[nodiscard]] TriggerRouting& Routing() { return routing_; }
    [[nodiscard]] DigitalIo& Dio() { return dio_; }
    [[nodiscard]] SelfTestAdc& Adc() { return adc_; }
    [[nodiscard]] MemoryPort& Memory() { return memory_; }

private:
    static constexpr const char* PCI_ID_NAME = "PCI_ID";
    struct Decoded {
        ViStatus status = VI_SUCCESS;
        const RegisterSlot* slot = nullptr;  // the BAR0 register; nullptr in configuration space
        const char* name = nullptr;
        bool ignored = false;  // a misuse the module ignores: the access succeeds and changes nothing
    };
    [[nodiscard]] Decoded Decode(ViUInt16 space, ViBusAddress offset, bool write);
    [[nodiscard]] ViStatus DecodedRead(ViUInt16 space, ViBusAddress offset, ViUInt32* value, const char** name);
    [[nodiscard]] ViStatus DecodedWrite(ViUInt16 space, ViBusAddress offset, ViUInt32 value, const char** name);

    Chassis& chassis_;
    BusLock bus_;
    std::atomic<std::uint64_t> accesses_{0};  // written only under bus_
    ModuleConfig config_;
    std::optional<ViUInt32> pciIdOverride_;
    std::vector<std::string> violations_;
    RegisterTable table_;
    ModuleControl control_;
    FlashController dataFlash_;
    FlashController fpgaFlash_;
    ChannelBlocks channels_;
    TriggerRouting routing_;
    DigitalIo dio_;
    SelfTestAdc adc_;
    MemoryPort memory_;
    std::vector<RegisterGroup*> groups_;
};

}  // namespace vexlo::sim
