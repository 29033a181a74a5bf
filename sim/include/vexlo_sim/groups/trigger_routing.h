// PXI trigger line routing, the sample clock sources and the software trigger strobe.
#pragma once

#include "vexlo_sim/register_group.h"

#include <array>
#include <vector>

namespace vexlo::sim {

class Module;

class TriggerRouting final : public RegisterGroup {
public:
    static constexpr unsigned LINES = 9;
    static constexpr unsigned SAMPLE_CLOCKS = 4;

    explicit TriggerRouting(Module& module) : module_(module) {}
    void Map(RegisterTable& table) override;
    ViUInt32 Read(ViBusAddress offset) override { return Peek(offset); }
    void Write(ViBusAddress offset, ViUInt32 value) override;
    ViUInt32 Peek(ViBusAddress offset) const override;
    void Poke(ViBusAddress offset, ViUInt32 value) override;
    void PowerUp() override;

    [[nodiscard]] ViUInt32 Line(unsigned line) const { return lines_.at(line); }
    [[nodiscard]] ViUInt32 SampleClock(unsigned k) const { return sampleClocks_.at(k - 1); }
    // Every value written to SOFTWARE_TRIGGER, in order.
    [[nodiscard]] const std::vector<ViUInt32>& Strobes() const { return strobes_; }

private:
    Module& module_;
    std::array<ViUInt32, LINES> lines_{};
    std::array<ViUInt32, SAMPLE_CLOCKS> sampleClocks_{};
    std::vector<ViUInt32> strobes_;
};

}  // namespace vexlo::sim
