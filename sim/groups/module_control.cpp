/*
 * Models the module's control, status and revision registers. A write to MODULE_CTRL compares the
 * old word with the new one, reports pauses that were too short, then stores the new word; the
 * times noted in one write are what later writes are measured against. Poke replaces a stored word
 * directly, with no check and no time noted.
 */
#include "vexlo_sim/groups/module_control.h"

#include "vexlo_sim/module.h"
#include "vexlo_sim/pauses.h"

#include <string>

namespace vexlo::sim {

using namespace vexlo::reg;

void ModuleControl::Map(RegisterTable& table) {
    table.Attach("FPGA_REVISION", this);
    table.Attach("MODULE_CTRL", this);
    table.Attach("MODULE_STATUS", this);
}

ViUInt32 ModuleControl::Peek(ViBusAddress offset) const {
    if (offset == FPGA_REVISION.offset) return module_.Config().fpgaRevision;
    if (offset == MODULE_STATUS.offset) return status_;
    return ctrl_;
}

void ModuleControl::Write(ViBusAddress offset, ViUInt32 value) {
    // WAVEFORM_ABSENT (the bits the module owns) is a build option of the module, not a setting: writes do not
    // change it.
    constexpr ViUInt32 OWNED = RowOf("MODULE_CTRL").moduleOwned;
    const ViUInt32 option = module_.Config().waveformAbsent ? module_ctrl::WAVEFORM_ABSENT.mask : 0u;
    // Writes to the revision and status registers are dropped without a violation.
    if (offset != MODULE_CTRL.offset) return;
    const ViUInt32 after = (value & ~OWNED) | option;
    CheckPauses(ctrl_, after);
    ctrl_ = after;
}

void ModuleControl::CheckPauses(ViUInt32 before, ViUInt32 after) {
    const double now = module_.Now();
    using module_ctrl::CLK_CHANGE;
    if (!CLK_CHANGE.IsSet(before) && CLK_CHANGE.IsSet(after)) clockChangeSetAt_ = now;
    if (CLK_CHANGE.IsSet(before) && !CLK_CHANGE.IsSet(after) &&
        TooSoon(now, clockChangeSetAt_, CLK_CHANGE_HOLD_SECONDS)) {
        module_.Violation(PauseText("MODULE_CTRL: CLK_CHANGE cleared", now - clockChangeSetAt_, "it was set",
                                    CLK_CHANGE_HOLD_SECONDS));
    }
    // Clearing a bit releases it. The upward order matters: if bits 0 and 1 fall in one write
    // (0b11 to 0b00), bit 0 stores now first, so bit 1 measures a pause of 0.
    for (unsigned bit = 0; bit < startupReleasedAt_.size(); ++bit) {
        const ViUInt32 mask = 1u << bit;
        if ((before & mask) == 0 || (after & mask) != 0) continue;
        startupReleasedAt_[bit] = now;
        if (bit == 0) continue;
        const double previous = startupReleasedAt_[bit - 1];
        // A previous bit still set is tested separately, because its stored time would belong to
        // an older release.
        if ((after & (mask >> 1)) != 0 || TooSoon(now, previous, STARTUP_STEP_SECONDS)) {
            module_.Violation(PauseText("MODULE_CTRL: start-up bit " + std::to_string(bit) + " released",
                                        now - previous, "the one before it", STARTUP_STEP_SECONDS));
        }
    }
}

void ModuleControl::Poke(ViBusAddress offset, ViUInt32 value) {
    if (offset == MODULE_CTRL.offset) ctrl_ = value;
    if (offset == MODULE_STATUS.offset) status_ = value;
}

void ModuleControl::PowerUp() {
    ctrl_ = CTRL_POWER_UP | (module_.Config().waveformAbsent ? module_ctrl::WAVEFORM_ABSENT.mask : 0u);
    // Pauses must not be measured from times noted before the power-up.
    clockChangeSetAt_ = LONG_AGO;
    startupReleasedAt_.fill(LONG_AGO);
    status_ = module_.Config().statusWord;
}

}  // namespace vexlo::sim
