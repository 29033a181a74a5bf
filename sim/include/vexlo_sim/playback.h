// What one channel's DAC drives over time. A trigger of a running channel latches its output: a channel with the
// DC function then holds the DC code of its selected range; a channel with the waveform function plays the samples
// of its region from the first one, one per sample period, CH_REPEAT_COUNT + 1 times in counted playback (then it
// holds the last sample) or over and over in continuous playback. The settings (function, range, codes, length,
// mode, count, period) are those of the registers at the trigger; clearing RUN stops a playing waveform on the
// sample it has reached. Samples are read from memory when the output is asked for. Until its first trigger after
// power-up a channel holds code 0 of the voltage range.
#pragma once

#include "vexlo_sim/analog_model.h"
#include "vexlo_sim/waveform_memory.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace vexlo::sim {

class ChannelPlayback {
public:
    struct Output {
        ViUInt32 code;
        Range range;
    };

    // The registers of the channel at a trigger: CH_CONTROL, CH_DC_LEVEL, CH_WAVE_LENGTH, CH_REPEAT_COUNT.
    struct Registers {
        ViUInt32 control;
        ViUInt32 dcLevel;
        ViUInt32 waveLength;
        ViUInt32 repeatCount;
    };

    ChannelPlayback() { PowerUp(); }
    void PowerUp();
    void Trigger(const Registers& regs, ViUInt32 regionBase, double time);
    void Stop(double time);

    // The code the DAC holds at time (seconds on the module's clock), and its range.
    [[nodiscard]] Output At(double time, const WaveformMemory& memory) const;
    // Whether a waveform is being played at time (a counted playback that ran out, or a stopped one, is not).
    [[nodiscard]] bool Playing(double time) const;

    // One latched output: from a trigger to the next.
    struct Segment {
        double start;
        double stop;  // RUN cleared: the waveform holds the sample it had then
        bool waveform;
        Range range;
        ViUInt32 dcCode;
        ViUInt32 base;          // byte address of the region
        std::uint64_t length;   // samples
        std::uint64_t plays;    // 0: continuous
        double period;          // seconds per sample
    };

    // The latched outputs, oldest first (the first one from power-up), for the state file; and their return.
    [[nodiscard]] const std::deque<Segment>& Segments() const { return segments_; }
    void Restore(std::deque<Segment> segments);
    // Whether segments are ones this module can have latched (a state file's are checked before Restore): at
    // most its history, in time order, with lengths, counts, periods and regions its registers can give.
    [[nodiscard]] static bool Valid(const std::deque<Segment>& segments);
    // The time of the last trigger, or nothing since power-up.
    [[nodiscard]] std::optional<double> LastTrigger() const;

private:
    static constexpr std::size_t HISTORY = 256;  // latched outputs kept per channel, the oldest dropped first

    [[nodiscard]] const Segment& SegmentAt(double time) const;
    // The sample index reached at time, and whether the playback still runs then.
    [[nodiscard]] std::uint64_t Position(const Segment& s, double time, bool* running) const;

    std::deque<Segment> segments_;
};

}  // namespace vexlo::sim
