// The fixture of the waveform suites: a session on the default module whose calibration records are nominal
// (gain 1, offset 0 in both ranges) unless a test sets others, and helpers for the channel registers, the
// simulated waveform memory and the words the trace shows stored.
#pragma once

#include "access/register_map.h"
#include "analog/dac_code.h"
#include "core/module_session.h"
#include "support/sim_fixture.h"
#include "vexlo_sim/waveform_memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexlo::test {

inline constexpr CalibrationRecord NOMINAL_RECORD{1.0, 0.0, 1.0, 0.0, 0, 0};
inline constexpr ViUInt32 ZERO_VOLT_CODE = 2979;  // trunc(CODE_ZERO_OFFSET + 0.5) with nominal coefficients

class WaveformTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        session_ = OpenModule();
        ASSERT_NE(session_, nullptr);
        session_->calRecords.fill(NOMINAL_RECORD);
    }

    static Reg32 At(ChannelReg32 r, unsigned channel) {
        return r.In(reg::CHANNEL_BLOCK_BASE + reg::CHANNEL_BLOCK_STRIDE * (channel - 1));
    }
    static constexpr ViUInt32 RegionBase(unsigned channel) { return reg::WAVEFORM_REGION_BYTES * (channel - 1); }

    [[nodiscard]] ViUInt32 Control(unsigned channel) { return Module().Peek(At(reg::CH_CONTROL, channel)); }
    void SetControl(unsigned channel, ViUInt32 value) { Module().Poke(At(reg::CH_CONTROL, channel), value); }
    void SetRunning(unsigned channel) { SetControl(channel, reg::ch_control::RUN.Set(Control(channel))); }
    void SelectCurrent(unsigned channel) { SetControl(channel, reg::ch_control::CURRENT_OUTPUT.Set(Control(channel))); }

    [[nodiscard]] sim::WaveformMemory& Memory() { return Module().Memory().Storage(); }
    // Sample index of channel's region as the simulated memory holds it.
    [[nodiscard]] ViUInt32 Sample(unsigned channel, ViUInt32 index) {
        return Memory().Sample(RegionBase(channel), index);
    }

    // The words the trace shows stored through the memory port, in order.
    struct StoredWord {
        ViUInt32 address;
        ViUInt32 low;
        ViUInt32 high;
    };
    [[nodiscard]] std::vector<StoredWord> StoredWords() {
        std::vector<StoredWord> words;
        ViUInt32 low = 0;
        ViUInt32 high = 0;
        for (const sim::Access& a : Trace().Bar0Writes()) {
            if (a.offset == reg::MEM_DATA_LO.offset) low = a.value;
            if (a.offset == reg::MEM_DATA_HI.offset) high = a.value;
            if (a.offset == reg::MEM_WRITE_ADDR.offset) words.push_back({a.value, low, high});
        }
        return words;
    }

    // The code a nominal channel gets for a value.
    [[nodiscard]] static ViUInt32 VoltCode(double volts) { return ValueToDacCode(volts, 1.0, 0.0, CODES_PER_VOLT); }
    [[nodiscard]] static ViUInt32 AmpCode(double amps) { return ValueToDacCode(amps, 1.0, 0.0, CODES_PER_AMPERE); }
};

}  // namespace vexlo::test
