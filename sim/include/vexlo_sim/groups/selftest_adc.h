// SELFTEST_ADC: the self-test measurement converter.
#pragma once

#include "access/register_map.h"
#include "vexlo_sim/groups/simple_register.h"

namespace vexlo::sim {

class Module;

class SelfTestAdc final : public SimpleRegister {
public:
    explicit SelfTestAdc(Module& module)
        : SimpleRegister(reg::SELFTEST_ADC.offset, "SELFTEST_ADC", 0u), module_(module) {}

private:
    [[maybe_unused]] Module& module_;
};

}  // namespace vexlo::sim
