// PXI trigger line routing, the sample clock sources and the software trigger strobe.
//
// The registers hold what was written. What the module makes of a line's driven mode, of the eleventh source and
// of a channel's trigger flag is its own business: it stores them as written and reports them decoded, for tests
// and tools; a value that is none of its encodings is reported as such (LineMode::Unknown, no source bit).
#pragma once

#include "vexlo_sim/register_group.h"

#include <array>
#include <optional>
#include <vector>

namespace vexlo::sim {

class Module;

// A line's role as the module sees it.
enum class LineMode : unsigned char { Input, DrivenMode1, DrivenMode2, Unknown };

// One write to SOFTWARE_TRIGGER.
struct SoftwareTriggerStrobe {
    ViUInt32 value;            // as written: bit 0 fires the software trigger, bit 1 is passed on as it is
    double time;               // on the module's clock
    ViUInt32 runningChannels;  // bit c - 1 set: channel c had RUN set when the strobe came
};

// A channel's trigger setup as it stands in its CH_CONTROL.
struct ChannelTriggerSetup {
    ViUInt32 sources;  // TRIG_SOURCE: bit 0 software, bit 1 line 8, bits 2-9 lines 0-7, bit 10 the eleventh source
    bool flag;         // TRIG_FLAG as written
    bool configured;   // TRIG_SOURCE_SET
};

class TriggerRouting final : public RegisterGroup {
public:
    static constexpr unsigned LINES = 9;
    static constexpr unsigned SAMPLE_CLOCKS = 4;
    static constexpr unsigned SOURCE_BITS = 11;

    explicit TriggerRouting(Module& module) : module_(module) {}
    void Map(RegisterTable& table) override;
    ViUInt32 Read(ViBusAddress offset) override { return Peek(offset); }
    void Write(ViBusAddress offset, ViUInt32 value) override;
    ViUInt32 Peek(ViBusAddress offset) const override;
    void Poke(ViBusAddress offset, ViUInt32 value) override;
    void PowerUp() override;

    // Raw register contents: line 0..8, sample clock 1..4.
    [[nodiscard]] ViUInt32 Line(unsigned line) const { return lines_.at(line); }
    [[nodiscard]] ViUInt32 SampleClock(unsigned k) const { return sampleClocks_.at(k - 1); }

    // Decoded: the mode of line 0..8; the source bit (0..10) sample clock k listens to, nothing when the register
    // holds no single source bit; the trigger setup of channel c (1..16).
    [[nodiscard]] LineMode Mode(unsigned line) const;
    [[nodiscard]] std::optional<unsigned> SampleClockSourceBit(unsigned k) const;
    [[nodiscard]] ChannelTriggerSetup ChannelTrigger(unsigned c) const;

    // Every write to SOFTWARE_TRIGGER since power-up, in order.
    [[nodiscard]] const std::vector<SoftwareTriggerStrobe>& Strobes() const { return strobes_; }

private:
    void Strobe(ViUInt32 value);
    [[nodiscard]] const ViUInt32* Locate(ViBusAddress offset) const;
    [[nodiscard]] ViUInt32* Locate(ViBusAddress offset);

    Module& module_;
    std::array<ViUInt32, LINES> lines_{};
    std::array<ViUInt32, SAMPLE_CLOCKS> sampleClocks_{};
    std::vector<SoftwareTriggerStrobe> strobes_;
};

}  // namespace vexlo::sim
