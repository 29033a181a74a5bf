// The fixture of the timing tests: an open session on the default module and the access trace cleared, with
// helpers to name register offsets and to write the register accesses of a call as short readable rows.
#pragma once

#include "support/sim_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vexlo::test {

class TimingTest : public OpenedModuleTest {
protected:
    // Every register access of the trace as "R NAME" or "W NAME=0x........" (configuration space included).
    [[nodiscard]] std::vector<std::string> Accesses() {
        std::vector<std::string> rows;
        for (const sim::Access& a : Trace().Entries()) {
            if (a.op != sim::Op::In32 && a.op != sim::Op::Out32) continue;
            std::string row = (a.op == sim::Op::In32 ? "R " : "W ") + std::string(a.name != nullptr ? a.name : "?");
            if (a.op == sim::Op::Out32) {
                char value[16];
                std::snprintf(value, sizeof value, "=0x%08X", static_cast<unsigned>(a.value));
                row += value;
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Writes that took effect (an injected error leaves a write without effect).
    [[nodiscard]] std::vector<sim::Access> EffectiveWrites() {
        std::vector<sim::Access> out;
        for (const sim::Access& a : Trace().Bar0Writes()) {
            if (a.status >= VI_SUCCESS) out.push_back(a);
        }
        return out;
    }
};

// BAR0 offset of CH_CONTROL of channel c (1..16).
[[nodiscard]] constexpr ViBusAddress ChControl(unsigned c) {
    return reg::CH_CONTROL.In(reg::CHANNEL_BLOCK_BASE + reg::CHANNEL_BLOCK_STRIDE * (c - 1)).offset;
}
[[nodiscard]] constexpr ViBusAddress LineConfig(unsigned line) { return reg::PXI_LINE_CONFIG.at(line).offset; }
[[nodiscard]] constexpr ViBusAddress SampleClk(unsigned k) { return reg::SAMPLE_CLK_SOURCE.at(k - 1).offset; }

// A line's bit in a trigger source mask and its sample clock source code.
[[nodiscard]] constexpr ViUInt16 TrigBit(unsigned line) {
    return static_cast<ViUInt16>(line == 8 ? VEXLO_TRIG_PXI_LINE8 : VEXLO_TRIG_PXI_LINE(line));
}
[[nodiscard]] constexpr ViUInt16 ClockCode(unsigned line) {
    return static_cast<ViUInt16>(line == 8 ? VEXLO_SAMPLE_CLK_PXI_LINE8 : VEXLO_SAMPLE_CLK_PXI_LINE(line));
}

}  // namespace vexlo::test
