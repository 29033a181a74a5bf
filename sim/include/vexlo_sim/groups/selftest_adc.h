// SELFTEST_ADC: the self-test measurement converter. A request (ADC_START written 1) raises ADC_BUSY; once the
// request is withdrawn and the conversion time has passed, ADC_BUSY falls and the result bits hold the
// measurement of the output of the connected channel while ADC_INPUT_ENABLE is set: volts through the
// divider (1 + 1000/86.6 output volts per converter volt), amperes through the sense resistor (86.6 ohm).
#pragma once

#include "access/register_map.h"
#include "vexlo_sim/register_group.h"

#include <string>
#include <string_view>

namespace vexlo::sim {

class Module;
class StateWriter;

struct AdcFaults {
    bool neverBusy = false;  // the converter converts but never shows ADC_BUSY
};

class SelfTestAdc final : public RegisterGroup {
public:
    static constexpr double DIVIDER = 1.0 + 1000.0 / 86.6;  // output volts per converter volt
    static constexpr double SENSE_OHMS = 86.6;              // converter volts per output ampere
    static constexpr double FULL_SCALE_VOLTS = 10.0;        // of the 16-bit result scale
    static constexpr double CONVERSION_TIME = 20e-6;

    explicit SelfTestAdc(Module& module) : module_(module) {}
    void Map(RegisterTable& table) override;
    ViUInt32 Read(ViBusAddress offset) override;
    void Write(ViBusAddress offset, ViUInt32 value) override;
    ViUInt32 Peek(ViBusAddress offset) const override;
    void Poke(ViBusAddress offset, ViUInt32 value) override;
    void PowerUp() override;

    // Its section of the state file: the faults.
    void SaveState(StateWriter& w) const;
    [[nodiscard]] bool LoadState(std::string_view bytes, std::string* error);

    AdcFaults faults;
    unsigned conversions = 0;

private:
    void Settle();
    [[nodiscard]] ViUInt32 Measure() const;

    Module& module_;
    ViUInt32 control_ = 0;  // ADC_START and ADC_INPUT_ENABLE as written
    ViUInt32 result_ = 0;   // bits 16-29
    bool converting_ = false;
    double startedAt_ = 0.0;
};

}  // namespace vexlo::sim
