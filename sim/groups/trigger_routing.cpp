#include "vexlo_sim/groups/trigger_routing.h"

#include "vexlo_sim/module.h"

#include <string>

namespace vexlo::sim {

using namespace vexlo::reg;

void TriggerRouting::Map(RegisterTable& table) {
    for (unsigned n = 0; n < LINES; ++n) {
        table.Add(PXI_LINE_CONFIG[n].offset, "PXI_LINE_CONFIG" + std::to_string(n), Access32::ReadWrite, this);
    }
    for (unsigned k = 1; k <= SAMPLE_CLOCKS; ++k) {
        table.Add(SAMPLE_CLK_SOURCE[k - 1].offset, "SAMPLE_CLK_SOURCE" + std::to_string(k), Access32::ReadWrite,
                  this);
    }
    table.Add(SOFTWARE_TRIGGER.offset, "SOFTWARE_TRIGGER", Access32::WriteOnly, this);
}

ViUInt32 TriggerRouting::Peek(ViBusAddress offset) const {
    for (unsigned n = 0; n < LINES; ++n) {
        if (PXI_LINE_CONFIG[n].offset == offset) return lines_[n];
    }
    for (unsigned k = 0; k < SAMPLE_CLOCKS; ++k) {
        if (SAMPLE_CLK_SOURCE[k].offset == offset) return sampleClocks_[k];
    }
    return 0;  // SOFTWARE_TRIGGER is a strobe and holds nothing
}

void TriggerRouting::Poke(ViBusAddress offset, ViUInt32 value) {
    for (unsigned n = 0; n < LINES; ++n) {
        if (PXI_LINE_CONFIG[n].offset == offset) lines_[n] = value;
    }
    for (unsigned k = 0; k < SAMPLE_CLOCKS; ++k) {
        if (SAMPLE_CLK_SOURCE[k].offset == offset) sampleClocks_[k] = value;
    }
}

void TriggerRouting::Write(ViBusAddress offset, ViUInt32 value) {
    if (offset == SOFTWARE_TRIGGER.offset) {
        strobes_.push_back(value);
        return;
    }
    Poke(offset, value);
}

void TriggerRouting::PowerUp() {
    static_cast<void>(module_);
    lines_.fill(pxi_line_config::INPUT_VALUE);
    sampleClocks_.fill(1u);  // source 0
    strobes_.clear();
}

}  // namespace vexlo::sim
