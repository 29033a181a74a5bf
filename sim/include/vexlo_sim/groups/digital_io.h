// DIGITAL_IO: two ports of four lines with one direction bit each. The simulated lines read back what was
// written; inputs have nothing driving them from outside.
#pragma once

#include "access/register_map.h"
#include "vexlo_sim/groups/simple_register.h"

namespace vexlo::sim {

class DigitalIo final : public SimpleRegister {
public:
    DigitalIo() : SimpleRegister(reg::DIGITAL_IO.offset, "DIGITAL_IO", 0u) {}
};

}  // namespace vexlo::sim
