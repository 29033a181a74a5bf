#include "vexlo_sim/playback.h"

#include "access/register_map.h"

#include <cmath>
#include <limits>

namespace vexlo::sim {

using namespace vexlo::reg;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::uint64_t REGION_SAMPLES = std::uint64_t{WAVEFORM_REGION_BYTES} / MEMORY_WORD_BYTES * SAMPLES_PER_WORD;

}  // namespace

void ChannelPlayback::PowerUp() {
    segments_.clear();
    segments_.push_back(Segment{-INF, INF, false, Range::Voltage, 0, 0, 1, 0, 0.0});
}

void ChannelPlayback::Trigger(const Registers& regs, ViUInt32 regionBase, double time) {
    const Range range = ch_control::CURRENT_OUTPUT.IsSet(regs.control) ? Range::Current : Range::Voltage;
    Segment s{time, INF, ch_control::WAVEFORM_OUTPUT.IsSet(regs.control), range, 0, regionBase, 1, 0, 0.0};
    s.dcCode = range == Range::Current ? ch_dc_level::CURRENT_CODE.Get(regs.dcLevel)
                                       : ch_dc_level::VOLTAGE_CODE.Get(regs.dcLevel);
    const std::uint64_t length = std::uint64_t{regs.waveLength} + 1;
    s.length = length < REGION_SAMPLES ? length : REGION_SAMPLES;  // the module plays no further than the region
    s.plays = ch_control::COUNTED_PLAYBACK.IsSet(regs.control) ? std::uint64_t{regs.repeatCount} + 1 : 0;
    s.period = 2e-6 * (ch_control::SAMPLE_PERIOD.Get(regs.control) + 1);
    segments_.push_back(s);
    if (segments_.size() > HISTORY) segments_.pop_front();
}

void ChannelPlayback::Restore(std::deque<Segment> segments) {
    if (segments.empty()) {
        PowerUp();
        return;
    }
    segments_ = std::move(segments);
}

std::optional<double> ChannelPlayback::LastTrigger() const {
    if (segments_.size() < 2 && segments_.front().start == -INF) return std::nullopt;
    return segments_.back().start;
}

void ChannelPlayback::Stop(double time) {
    Segment& s = segments_.back();
    if (s.waveform && time >= s.start && time < s.stop) s.stop = time;
}

const ChannelPlayback::Segment& ChannelPlayback::SegmentAt(double time) const {
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        if (it->start <= time) return *it;
    }
    return segments_.front();
}

std::uint64_t ChannelPlayback::Position(const Segment& s, double time, bool* running) const {
    const double t = (time < s.stop ? time : s.stop) - s.start;
    const double k = t > 0.0 ? std::floor(t / s.period) : 0.0;
    *running = time < s.stop;
    if (s.plays == 0) return static_cast<std::uint64_t>(std::fmod(k, static_cast<double>(s.length)));
    const double total = static_cast<double>(s.length * s.plays);
    if (k >= total) {
        *running = false;
        return s.length - 1;
    }
    return static_cast<std::uint64_t>(k) % s.length;
}

ChannelPlayback::Output ChannelPlayback::At(double time, const WaveformMemory& memory) const {
    const Segment& s = SegmentAt(time);
    if (!s.waveform) return Output{s.dcCode, s.range};
    bool running = false;
    const std::uint64_t index = Position(s, time, &running);
    return Output{memory.Sample(s.base, static_cast<ViUInt32>(index)), s.range};
}

bool ChannelPlayback::Playing(double time) const {
    const Segment& s = SegmentAt(time);
    if (!s.waveform || time < s.start) return false;
    bool running = false;
    static_cast<void>(Position(s, time, &running));
    return running;
}

}  // namespace vexlo::sim
