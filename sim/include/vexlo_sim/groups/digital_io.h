// DIGITAL_IO: two ports of four lines with one direction bit each. The simulated lines read back what was
// written, whatever the direction; inputs have nothing driving them from outside. The register holds every bit
// written; the decoded view serves tests and tools.
#pragma once

#include "access/register_map.h"
#include "vexlo_sim/groups/simple_register.h"

namespace vexlo::sim {

class DigitalIo final : public SimpleRegister {
public:
    static constexpr unsigned PORTS = 2;
    static constexpr unsigned LINES_PER_PORT = 4;

    DigitalIo() : SimpleRegister(reg::RowOf("DIGITAL_IO")) {}

    // Port 1 or 2: whether it drives its lines, and its four lines (line k in bit k - 1).
    [[nodiscard]] bool IsOutput(unsigned port) const {
        return (value_ & (port == 1 ? reg::digital_io::PORT1_DIRECTION.mask : reg::digital_io::PORT2_DIRECTION.mask)) !=
               0;
    }
    [[nodiscard]] ViUInt32 Lines(unsigned port) const {
        return port == 1 ? reg::digital_io::PORT1_LINES.Get(value_) : reg::digital_io::PORT2_LINES.Get(value_);
    }
};

}  // namespace vexlo::sim
