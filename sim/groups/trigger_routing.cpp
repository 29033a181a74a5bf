/*
 * Keeps the routing words of the PXI lines and sample clocks, and a log of software trigger
 * strobes. Peek, Poke and ordinary writes reach the stored words through Locate, while a write to
 * SOFTWARE_TRIGGER goes to Strobe and on to the channels. The query methods decode the current
 * words at each call, so no decoded copy can go stale.
 */
#include "vexlo_sim/groups/trigger_routing.h"

#include "vexlo_sim/module.h"

#include <string>

namespace vexlo::sim {

using namespace vexlo::reg;

namespace {

constexpr ViUInt32 SOURCE_BITS_MASK = (1u << TriggerRouting::SOURCE_BITS) - 1u;

std::optional<unsigned> SingleBit(ViUInt32 word) {
    // word & (word - 1) clears the lowest set bit: 0b0100 leaves 0, 0b0110 leaves 0b0100 and is
    // refused. Zero must be refused too, as the loop below would never find its 1.
    if (word == 0 || (word & (word - 1u)) != 0) return std::nullopt;
    unsigned bit = 0;
    while ((word >> bit) != 1u) ++bit;
    return bit;
}

}  // namespace

void TriggerRouting::Map(RegisterTable& table) {
    table.Attach("PXI_LINE_CONFIG", this);
    table.Attach("SAMPLE_CLK_SOURCE", this);
    table.Attach("SOFTWARE_TRIGGER", this);
}

const ViUInt32* TriggerRouting::Locate(ViBusAddress offset) const {
    for (unsigned n = 0; n < LINES; ++n) {
        if (PXI_LINE_CONFIG[n].offset == offset) return &lines_[n];
    }
    for (unsigned k = 0; k < SAMPLE_CLOCKS; ++k) {
        if (SAMPLE_CLK_SOURCE[k].offset == offset) return &sampleClocks_[k];
    }
    return nullptr;  // SOFTWARE_TRIGGER is a strobe and holds nothing
}

ViUInt32* TriggerRouting::Locate(ViBusAddress offset) {
    // Dropping const is allowed here because this overload is called on a non-const object.
    return const_cast<ViUInt32*>(static_cast<const TriggerRouting*>(this)->Locate(offset));
}

ViUInt32 TriggerRouting::Peek(ViBusAddress offset) const {
    const ViUInt32* r = Locate(offset);
    return r != nullptr ? *r : 0u;
}

void TriggerRouting::Poke(ViBusAddress offset, ViUInt32 value) {
    // Offsets without storage are ignored, so poking SOFTWARE_TRIGGER neither logs nor fires
    // anything.
    if (ViUInt32* r = Locate(offset); r != nullptr) *r = value;
}

void TriggerRouting::Write(ViBusAddress offset, ViUInt32 value) {
    if (offset == SOFTWARE_TRIGGER.offset) {
        Strobe(value);
        return;
    }
    Poke(offset, value);
}

// The strobe holds nothing: the module notes it with the channels that were running, and bit 0 fires the
// software trigger of the channels. Bit 1 means nothing to this model; it is recorded as written.
void TriggerRouting::Strobe(ViUInt32 value) {
    // Channel c sets bit c - 1: channels 1 and 3 running give 0b101. This is gathered before the
    // trigger is passed on, so it shows the state before the channels react.
    ViUInt32 running = 0;
    for (unsigned c = 1; c <= ChannelBlocks::CHANNELS; ++c) {
        if (ch_control::RUN.IsSet(module_.Channels().Channel(c).control)) running |= 1u << (c - 1);
    }
    strobes_.push_back({value, module_.Now(), running});
    if (software_trigger::SOFTWARE.IsSet(value)) module_.Channels().OnSoftwareTrigger(value);
}

LineMode TriggerRouting::Mode(unsigned line) const {
    switch (lines_.at(line)) {
        case pxi_line_config::INPUT_VALUE: return LineMode::Input;
        case pxi_line_config::DRIVEN_MODE1_VALUE: return LineMode::DrivenMode1;
        case pxi_line_config::DRIVEN_MODE2_VALUE: return LineMode::DrivenMode2;
        // Write stores line words unfiltered, so a word matching no known mode can be present.
        default: return LineMode::Unknown;
    }
}

std::optional<unsigned> TriggerRouting::SampleClockSourceBit(unsigned k) const {
    // k counts from 1; a k of 0 wraps to a huge index, which at() rejects by throwing.
    const ViUInt32 value = sampleClocks_.at(k - 1);
    if ((value & ~SOURCE_BITS_MASK) != 0) return std::nullopt;
    return SingleBit(value);
}

ChannelTriggerSetup TriggerRouting::ChannelTrigger(unsigned c) const {
    const ViUInt32 control = module_.Channels().Channel(c).control;
    return {ch_control::TRIG_SOURCE.Get(control), ch_control::TRIG_FLAG.IsSet(control),
            ch_control::TRIG_SOURCE_SET.IsSet(control)};
}

void TriggerRouting::PowerUp() {
    lines_.fill(RowOf("PXI_LINE_CONFIG").reset);  // every line an input
    sampleClocks_.fill(RowOf("SAMPLE_CLK_SOURCE").reset);  // the default source
    // The log therefore covers only strobes since the last power-up.
    strobes_.clear();
}

}  // namespace vexlo::sim
