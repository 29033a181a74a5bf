// FPGA_REVISION, MODULE_CTRL and MODULE_STATUS: the module-wide control word with its start-up bits, clock
// selection, waveform option and initialised flag.
#pragma once

#include "access/register_map.h"
#include "vexlo_sim/register_group.h"

#include <array>

namespace vexlo::sim {

class Module;

class ModuleControl final : public RegisterGroup {
public:
    explicit ModuleControl(Module& module) : module_(module) {}
    void Map(RegisterTable& table) override;
    ViUInt32 Read(ViBusAddress offset) override { return Peek(offset); }
    void Write(ViBusAddress offset, ViUInt32 value) override;
    ViUInt32 Peek(ViBusAddress offset) const override;
    void Poke(ViBusAddress offset, ViUInt32 value) override;
    void PowerUp() override;

    [[nodiscard]] ViUInt32 Ctrl() const { return ctrl_; }
    void SetStatusWord(ViUInt32 status) { status_ = status; }

    // The power-up value of MODULE_CTRL: start-up bits set, system clock source 0, not initialised.
    static constexpr ViUInt32 CTRL_POWER_UP = reg::RowOf("MODULE_CTRL").reset;

private:
    // CLK_CHANGE is held CLK_CHANGE_HOLD_SECONDS; each start-up bit is released STARTUP_STEP_SECONDS after the one
    // before it.
    void CheckPauses(ViUInt32 before, ViUInt32 after);

    Module& module_;
    ViUInt32 ctrl_ = CTRL_POWER_UP;
    double clockChangeSetAt_ = 0.0;
    std::array<double, 4> startupReleasedAt_{};
    ViUInt32 status_ = 0;
};

}  // namespace vexlo::sim
