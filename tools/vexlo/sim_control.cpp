/*
 * Applies one control to a simulated module, then describes the module as it stands in short text
 * lines. ControlSimulated is the entry: it runs the control and afterwards rebuilds the fault list
 * from the state of the simulation, so no earlier request is remembered here. SetFault,
 * ClearFaults and DescribeFaults cover the same fault kinds and must change together. Faults of
 * kind call live in the chassis, the others in the module's own parts. The code is left out when
 * VEXLO_USE_INSTALLED_VISA is defined.
 */
#include "sim_control.h"

#if !defined(VEXLO_USE_INSTALLED_VISA)
#include "context.h"
#include "register_names.h"
#include "values.h"
#include "vexlo_sim/chassis.h"
#include "vexlo_sim/factory_image.h"

namespace vexlo::cli {

namespace {

// A PCI read that no device answers returns all ones, so this value stands for an empty slot.
// DescribeFaults compares the override with it to tell removed from replaced.
constexpr ViUInt32 REMOVED_PCI_ID = 0xFFFF'FFFFu;
constexpr ViUInt32 REPLACED_PCI_ID = 0x1611'5658u;  // another model of the same maker

// The kind must be checked beforehand: a name that matches no branch falls through to the last one
// and is added as a call fault. Setting one kind leaves faults of other kinds in place, apart from
// removed and replaced, which share one override.
void SetFault(sim::Chassis& chassis, sim::Module& m, const FaultSpec& a) {
    // Picked before the kind is looked at, though just the flash kinds use it; any name but fpga
    // means the data flash.
    sim::FlashController& flash = a.flash == "fpga" ? m.FpgaFlash() : m.DataFlash();
    if (a.kind == "removed") {
        m.OverridePciId(REMOVED_PCI_ID);
    } else if (a.kind == "replaced") {
        m.OverridePciId(REPLACED_PCI_ID);
    } else if (a.kind == "flash-no-ack") {
        flash.faults.neverAcknowledge = true;
    } else if (a.kind == "flash-stuck-busy") {
        flash.faults.stuckBusy = true;
    } else if (a.kind == "flash-never-complete") {
        flash.faults.neverComplete = true;
    } else if (a.kind == "flash-corrupt") {
        // One address per flash: a second flash-corrupt replaces the first, while the flags above
        // can be set side by side.
        flash.faults.corruptAddress = a.address;
    } else if (a.kind == "memory-flip") {
        m.Memory().Storage().FlipBit(a.address, a.bit);
    } else if (a.kind == "memory-stuck") {
        m.Memory().Storage().StickDataLine(a.bit, a.level != 0);
    } else if (a.kind == "adc-never-busy") {
        m.Adc().faults.neverBusy = true;
    } else if (a.kind == "channel-error") {
        m.Channels().Hardware(a.channel).extraError = a.value;
    } else {  // call
        sim::Fault f;
        f.status = a.status;
        f.persistent = !a.once;
        // Read and write narrow the fault to a single 32-bit operation; any leaves f.op at its
        // default and widens the scope to register accesses.
        if (a.op == "read" || a.op == "write") {
            f.scope = sim::FaultScope::Op;
            f.op = a.op == "read" ? sim::Op::In32 : sim::Op::Out32;
        } else {
            f.scope = sim::FaultScope::RegisterAccess;
        }
        f.offset = a.offset;
        chassis.AddFault(f);
    }
}

// Undoes what each branch of SetFault can set; a new kind needs its reset here, or it would
// outlive the command.
void ClearFaults(sim::Chassis& chassis, sim::Module& m) {
    m.OverridePciId(std::nullopt);
    m.DataFlash().faults = {};
    m.FpgaFlash().faults = {};
    for (unsigned c = 1; c <= VEXLO_CHANNEL_COUNT; ++c) m.Channels().Hardware(c).extraError = 0.0;
    m.Memory().Storage().ClearFaults();
    m.Adc().faults = {};
    chassis.ClearFaults();
}

std::vector<FaultLine> DescribeFaults(sim::Chassis& chassis, sim::Module& m) {
    std::vector<FaultLine> list;
    if (const std::optional<ViUInt32> id = m.PciIdOverride()) {
        list.push_back({*id == REMOVED_PCI_ID ? "removed" : "replaced", "PCI_ID reads " + Hex(*id)});
    }
    for (const auto& [name, flash] : {std::pair<const char*, sim::FlashController*>{"data", &m.DataFlash()},
                                      {"fpga", &m.FpgaFlash()}}) {
        const sim::FlashFaults& f = flash->faults;
        if (f.neverAcknowledge) list.push_back({"flash-no-ack", std::string(name) + " flash ignores requests"});
        if (f.stuckBusy) list.push_back({"flash-stuck-busy", std::string(name) + " flash always busy"});
        if (f.neverComplete) {
            list.push_back({"flash-never-complete", std::string(name) + " flash never finishes a request"});
        }
        if (f.corruptAddress) {
            list.push_back(
                {"flash-corrupt", std::string(name) + " flash byte " + Hex(*f.corruptAddress) + " reads wrong"});
        }
    }
    const sim::WaveformMemory& memory = m.Memory().Storage();
    for (const sim::WaveformMemory::FlippedBit& f : memory.FlippedBits()) {
        list.push_back({"memory-flip", "waveform memory word " + Hex(f.address) + " reads back with mask " +
                                           Hex(f.mask, 16)});
    }
    if (memory.StuckMask() != 0) {
        list.push_back({"memory-stuck", "waveform memory data lines " + Hex(memory.StuckMask(), 16) + " stuck at " +
                                            Hex(memory.StuckLevels() & memory.StuckMask(), 16)});
    }
    if (m.Adc().faults.neverBusy) list.push_back({"adc-never-busy", "the self-test converter never shows ADC_BUSY"});
    for (unsigned c = 1; c <= VEXLO_CHANNEL_COUNT; ++c) {
        const double e = m.Channels().Hardware(c).extraError;
        // An exact comparison is enough, because ClearFaults stores exactly 0.0; an error set to 0
        // is therefore not listed.
        if (e != 0.0) {
            list.push_back({"channel-error", "channel " + std::to_string(c) + " output off by " + std::to_string(e)});
        }
    }
    for (const sim::Fault& f : chassis.Faults()) {
        std::string detail = std::string(f.persistent ? "every" : "one") + " " +
                             (f.scope == sim::FaultScope::Op ? sim::OpName(f.op) : "register access");
        if (f.offset) {
            // A fault matches its offset in either space: name every register there.
            std::string names;
            for (const Space space : {Space::Bar0, Space::Cfg}) {
                if (const reg::RegisterAt at = reg::FindRegisterAt(space, *f.offset)) {
                    names += (names.empty() ? "" : " or ") + reg::RegisterName(at);
                }
            }
            detail += " of " + (names.empty() ? std::string("offset") : names) + " (" +
                      Hex(static_cast<unsigned long>(*f.offset), 3) + ")";
        }
        detail += " fails with " + StatusText(f.status);
        list.push_back({"call", detail});
    }
    return list;
}

}  // namespace

SimReport ControlSimulated(sim::Chassis& chassis, sim::Module& module, SimControl control, const FaultSpec* fault) {
    switch (control) {
    case SimControl::Show: break;
    case SimControl::PowerCycle: module.PowerCycle(); break;
    case SimControl::FactoryFlash: sim::ApplyFactoryImage(module); break;
    case SimControl::SetFault:
        // A null fault sets nothing, and the report still follows.
        if (fault != nullptr) SetFault(chassis, module, *fault);
        break;
    case SimControl::ClearFaults: ClearFaults(chassis, module); break;
    }
    SimReport r;
    if (const std::optional<std::filesystem::path> dir = chassis.StateDirectory()) r.stateDirectory = dir->string();
    r.slot = module.Config().slot;
    r.description = module.Config().description;
    r.initialised = reg::module_ctrl::INITIALISED.IsSet(module.Peek(reg::MODULE_CTRL));
    r.faults = DescribeFaults(chassis, module);
    return r;
}

}  // namespace vexlo::cli

#endif
