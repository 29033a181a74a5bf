/*
 * Models the per-channel registers and the output that follows from them. Register calls go
 * through Locate to one word of channels_, and a control write is also compared with the old word
 * to check relay pauses and to stop playback. A software trigger hands a running channel's
 * settings to its playback; the output methods later turn the playback's code at a given time into
 * a level, using that channel's hardware errors. Arguments number the channels from 1, while the
 * arrays use c - 1.
 */
#include "vexlo_sim/groups/channel_blocks.h"

#include "vexlo_sim/module.h"
#include "vexlo_sim/pauses.h"
#include "vexlo_sim/state_codec.h"

#include <vexlo/vexlo.h>

#include <cmath>
#include <deque>
#include <string>

namespace vexlo::sim {

using namespace vexlo::reg;

namespace {

constexpr const char* CHANNEL_REGS[] = {"CH_CONTROL", "CH_REPEAT_COUNT", "CH_DC_LEVEL", "CH_WAVE_LENGTH",
                                        "CH_AUX_LEVEL"};

}  // namespace

void ChannelBlocks::Map(RegisterTable& table) {
    // Replaces all of hardware_ with the defaults for the slot, so values from LoadHardware last
    // only if they are loaded after Map.
    hardware_ = DefaultChannelHardware(static_cast<unsigned>(module_.Config().slot));
    for (const char* name : CHANNEL_REGS) table.Attach(name, this);
}

// The quotient by the stride picks the channel and the remainder picks the register:
// CHANNEL_BLOCK_STRIDE + CH_DC_LEVEL.offset past the base is dcLevel at index 1, which is channel
// 2. A block past the last channel makes at() throw, and a remainder that matches no case falls to
// auxLevel.
const ViUInt32* ChannelBlocks::Locate(ViBusAddress offset) const {
    const ViBusAddress rel = offset - CHANNEL_BLOCK_BASE;
    const ChannelRegisters& ch = channels_.at(rel / CHANNEL_BLOCK_STRIDE);
    switch (rel % CHANNEL_BLOCK_STRIDE) {
        case CH_CONTROL.offset: return &ch.control;
        case CH_REPEAT_COUNT.offset: return &ch.repeatCount;
        case CH_DC_LEVEL.offset: return &ch.dcLevel;
        case CH_WAVE_LENGTH.offset: return &ch.waveLength;
        default: return &ch.auxLevel;
    }
}

ViUInt32* ChannelBlocks::Locate(ViBusAddress offset) {
    return const_cast<ViUInt32*>(static_cast<const ChannelBlocks*>(this)->Locate(offset));
}

ViUInt32 ChannelBlocks::Peek(ViBusAddress offset) const { return *Locate(offset); }

void ChannelBlocks::Write(ViBusAddress offset, ViUInt32 value) {
    // r keeps pointing at the old word until the last line, because the relay check and the stop
    // test both need the value before and after the write.
    ViUInt32* r = Locate(offset);
    if ((offset - CHANNEL_BLOCK_BASE) % CHANNEL_BLOCK_STRIDE == CH_CONTROL.offset) {
        // The channel status bit is the module's own: writes carry it back as read and cannot change it.
        constexpr ViUInt32 OWNED = RowOf("CH_CONTROL").moduleOwned;
        value = (value & ~OWNED) | (*r & OWNED);
        const auto index = static_cast<unsigned>((offset - CHANNEL_BLOCK_BASE) / CHANNEL_BLOCK_STRIDE);
        CheckRelayPauses(index + 1, *r, value);
        // A channel that stops ends its playback there.
        if (ch_control::RUN.IsSet(*r) && !ch_control::RUN.IsSet(value)) playback_.at(index).Stop(module_.Now());
    }
    *r = value;
}

// Looks for edges between the two control words and reports those that follow each other too
// closely. It only reports: the write takes effect either way. Times are kept per channel, so one
// channel's relay does not affect another's pauses.
void ChannelBlocks::CheckRelayPauses(unsigned c, ViUInt32 before, ViUInt32 after) {
    using ch_control::OUTPUT_RELAY;
    using ch_control::RUN;
    const double now = module_.Now();
    const std::string reg = "CH_CONTROL[" + std::to_string(c) + "]";
    double& runCleared = runClearedAt_.at(c - 1);
    double& relayClosed = relayClosedAt_.at(c - 1);
    // Recorded before the relay test, so one write that clears both RUN and the relay bit counts
    // as a pause of 0 seconds.
    if (RUN.IsSet(before) && !RUN.IsSet(after)) runCleared = now;
    if (OUTPUT_RELAY.IsSet(before) && !OUTPUT_RELAY.IsSet(after)) {
        if (RUN.IsSet(after)) {
            module_.Violation(reg + ": output relay opened while the channel runs");
        } else if (TooSoon(now, runCleared, RELAY_SETTLING_SECONDS)) {
            module_.Violation(PauseText(reg + ": output relay opened", now - runCleared, "RUN was cleared",
                                        RELAY_SETTLING_SECONDS));
        }
    }
    // Recorded before the RUN test for the same reason: closing the relay and setting RUN in one
    // write gives a pause of 0 seconds.
    if (!OUTPUT_RELAY.IsSet(before) && OUTPUT_RELAY.IsSet(after)) relayClosed = now;
    if (!RUN.IsSet(before) && RUN.IsSet(after) && OUTPUT_RELAY.IsSet(after) &&
        TooSoon(now, relayClosed, RELAY_SETTLING_SECONDS)) {
        module_.Violation(PauseText(reg + ": RUN set", now - relayClosed, "the output relay closed",
                                    RELAY_SETTLING_SECONDS));
    }
}

// Sets the raw word, module-owned bits included, without pause checks and without stopping
// playback.
void ChannelBlocks::Poke(ViBusAddress offset, ViUInt32 value) { *Locate(offset) = value; }

void ChannelBlocks::PowerUp() {
    channels_ = {};
    // LONG_AGO stands in for edges that have not happened since power-up, so the first real one
    // has no recent time to be measured against. hardware_ is left alone, as the analog errors
    // belong to the module and not to its power state.
    runClearedAt_.fill(LONG_AGO);
    relayClosedAt_.fill(LONG_AGO);
    for (ChannelPlayback& p : playback_) p.PowerUp();
}

Range ChannelBlocks::OutputRange(unsigned c) const {
    return ch_control::CURRENT_OUTPUT.IsSet(Channel(c).control) ? Range::Current : Range::Voltage;
}

double ChannelBlocks::DcOutput(unsigned c) const {
    const Range range = OutputRange(c);
    const ViUInt32 level = Channel(c).dcLevel;
    // The DC level register has a separate field for each range, so the range has to be known
    // before the code can be taken out.
    const ViUInt32 code =
        range == Range::Current ? ch_dc_level::CURRENT_CODE.Get(level) : ch_dc_level::VOLTAGE_CODE.Get(level);
    return OutputLevel(hardware_.at(c - 1), code, range);
}

// Starts playback only on channels that have RUN set and list the software trigger among their
// sources; the strobe itself must carry that bit too.
void ChannelBlocks::OnSoftwareTrigger(ViUInt32 strobe) {
    if ((strobe & VEXLO_TRIG_SOFTWARE) == 0) return;
    const double now = module_.Now();
    for (unsigned c = 1; c <= CHANNELS; ++c) {
        const ChannelRegisters& ch = Channel(c);
        if (!ch_control::RUN.IsSet(ch.control)) continue;
        if ((ch_control::TRIG_SOURCE.Get(ch.control) & VEXLO_TRIG_SOFTWARE) == 0) continue;
        // Each channel plays from its own region of waveform memory: channel 1 starts at byte 0,
        // channel 3 at 2 * WAVEFORM_REGION_BYTES.
        playback_[c - 1].Trigger({ch.control, ch.dcLevel, ch.waveLength, ch.repeatCount},
                                 WAVEFORM_REGION_BYTES * (c - 1), now);
    }
}

bool ChannelBlocks::ConnectedOutput(double* level, Range* range) const {
    const double now = module_.Now();
    // The lowest-numbered channel with a closed relay wins, even if others are closed too. With
    // none closed, level and range are left unwritten, so the caller must test the result first.
    for (unsigned c = 1; c <= CHANNELS; ++c) {
        if (!ch_control::OUTPUT_RELAY.IsSet(Channel(c).control)) continue;
        const ChannelPlayback::Output out = playback_.at(c - 1).At(now, module_.Memory().Storage());
        *level = OutputLevel(hardware_.at(c - 1), out.code, out.range);
        *range = out.range;
        return true;
    }
    return false;
}

// Does not look at the relay: this is what the channel generates, whether or not it is connected.
double ChannelBlocks::OutputAt(unsigned c, double time) const {
    const ChannelPlayback::Output out = playback_.at(c - 1).At(time, module_.Memory().Storage());
    return OutputLevel(hardware_.at(c - 1), out.code, out.range);
}

// The state file's section of the channels' analog hardware: each channel's gain and offset errors.
void ChannelBlocks::SaveHardware(StateWriter& w) const {
    for (const ChannelHardware& h : hardware_) {
        // LoadHardware reads these five values in the same order and without tags, so a change
        // here needs the same change there.
        for (const double v : {h.voltageGain, h.voltageOffset, h.currentGain, h.currentOffset, h.extraError}) w.Put(v);
    }
}

bool ChannelBlocks::LoadHardware(std::string_view bytes, std::string* error) {
    StateReader b(bytes);
    for (ChannelHardware& h : hardware_) {
        if (!b.Get(&h.voltageGain) || !b.Get(&h.voltageOffset) || !b.Get(&h.currentGain) ||
            !b.Get(&h.currentOffset) || !b.Get(&h.extraError)) {
            return *error = "truncated", false;
        }
        for (const double v : {h.voltageGain, h.voltageOffset, h.currentGain, h.currentOffset, h.extraError}) {
            if (!std::isfinite(v)) return *error = "a channel's hardware error that is not a finite number", false;
        }
    }
    return true;
}

// Per channel: its latched outputs (times on the module's clock, which is the system's monotonic clock and so
// the same for every process).
void ChannelBlocks::SavePlayback(StateWriter& w) const {
    for (unsigned c = 1; c <= CHANNELS; ++c) {
        const auto& segments = Playback(c).Segments();
        // The count goes first so that LoadPlayback knows how many segments follow; a channel with
        // no segments is stored as a lone 0.
        w.Put(static_cast<std::uint32_t>(segments.size()));
        for (const ChannelPlayback::Segment& s : segments) {
            w.Put(s.start);
            w.Put(s.stop);
            w.Put(static_cast<std::uint8_t>(s.waveform));
            w.Put(static_cast<std::uint8_t>(s.range));
            w.Put(s.dcCode);
            w.Put(s.base);
            w.Put(s.length);
            w.Put(s.plays);
            w.Put(s.period);
        }
    }
}

bool ChannelBlocks::LoadPlayback(std::string_view bytes, std::string* error) {
    StateReader r(bytes);
    for (unsigned c = 1; c <= CHANNELS; ++c) {
        std::uint32_t count = 0;
        if (!r.Get(&count)) return *error = "playback truncated", false;
        std::deque<ChannelPlayback::Segment> segments;
        for (std::uint32_t i = 0; i < count; ++i) {
            ChannelPlayback::Segment s{};
            std::uint8_t waveform = 0, range = 0;
            if (!r.Get(&s.start) || !r.Get(&s.stop) || !r.Get(&waveform) || !r.Get(&range) || !r.Get(&s.dcCode) ||
                !r.Get(&s.base) || !r.Get(&s.length) || !r.Get(&s.plays) || !r.Get(&s.period)) {
                return *error = "playback truncated", false;
            }
            // Checked as raw bytes before the cast, so that s.range cannot hold a value outside
            // the enum.
            if (waveform > 1 || range > static_cast<std::uint8_t>(Range::Current)) {
                return *error = "a playback of no kind the module has", false;
            }
            s.waveform = waveform != 0;
            s.range = static_cast<Range>(range);
            segments.push_back(s);
        }
        // The segments are gathered in a local deque and checked as a whole, so a channel's
        // playback is replaced only by a complete and valid list.
        if (!ChannelPlayback::Valid(segments)) {
            return *error = "channel " + std::to_string(c) + "'s playback holds values its registers cannot give",
                   false;
        }
        Playback(c).Restore(std::move(segments));
    }
    return true;
}

}  // namespace vexlo::sim
