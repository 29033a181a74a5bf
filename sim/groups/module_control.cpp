#include "vexlo_sim/groups/module_control.h"

#include "vexlo_sim/module.h"

namespace vexlo::sim {

using namespace vexlo::reg;

void ModuleControl::Map(RegisterTable& table) {
    table.Add(FPGA_REVISION.offset, "FPGA_REVISION", Access32::ReadOnly, this);
    table.Add(MODULE_CTRL.offset, "MODULE_CTRL", Access32::ReadWrite, this);
    table.Add(MODULE_STATUS.offset, "MODULE_STATUS", Access32::ReadOnly, this);
}

ViUInt32 ModuleControl::Peek(ViBusAddress offset) const {
    if (offset == FPGA_REVISION.offset) return module_.Config().fpgaRevision;
    if (offset == MODULE_STATUS.offset) return status_;
    return ctrl_;
}

void ModuleControl::Write(ViBusAddress offset, ViUInt32 value) {
    // WAVEFORM_ABSENT is a build option of the module, not a setting: writes do not change it.
    const ViUInt32 option = module_.Config().waveformAbsent ? module_ctrl::WAVEFORM_ABSENT.mask : 0u;
    if (offset == MODULE_CTRL.offset) ctrl_ = module_ctrl::WAVEFORM_ABSENT.Clear(value) | option;
}

void ModuleControl::Poke(ViBusAddress offset, ViUInt32 value) {
    if (offset == MODULE_CTRL.offset) ctrl_ = value;
    if (offset == MODULE_STATUS.offset) status_ = value;
}

void ModuleControl::PowerUp() {
    ctrl_ = CTRL_POWER_UP | (module_.Config().waveformAbsent ? module_ctrl::WAVEFORM_ABSENT.mask : 0u);
    status_ = module_.Config().statusWord;
}

}  // namespace vexlo::sim
