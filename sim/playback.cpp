/*
 * Keeps a channel's output history as segments in order of their start, and works out from it what
 * the output is at a given time. PowerUp begins the list with one idle segment, Trigger appends a
 * segment built from the registers, and Stop shortens the last one. At and Playing find the
 * segment for a time and compute the sample position from the elapsed time, so no state advances
 * between calls. The lookups use the ends of segments_ unchecked: the list must hold at least one
 * segment.
 */
#include "vexlo_sim/playback.h"

#include "access/register_map.h"

#include <cmath>
#include <limits>

namespace vexlo::sim {

using namespace vexlo::reg;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::uint64_t REGION_SAMPLES = std::uint64_t{WAVEFORM_REGION_BYTES} / MEMORY_WORD_BYTES * SAMPLES_PER_WORD;
constexpr double SAMPLE_PERIOD_STEP = 2e-6;  // seconds per step of CH_CONTROL's sample period field
// The 0.1 percent of slack at both ends keeps rounding from rejecting the shortest or longest
// period.
constexpr double MIN_PERIOD = SAMPLE_PERIOD_STEP * 0.999;
constexpr double MAX_PERIOD = SAMPLE_PERIOD_STEP * (ch_control::SAMPLE_PERIOD.max + 1) * 1.001;
constexpr std::uint64_t MAX_PLAYS = std::uint64_t{1} << 32;

}  // namespace

void ChannelPlayback::PowerUp() {
    segments_.clear();
    // A start of minus infinity makes this segment cover all times before the first trigger;
    // LastTrigger also knows the untriggered state by it.
    segments_.push_back(Segment{-INF, INF, false, Range::Voltage, 0, 0, 1, 0, 0.0});
}

void ChannelPlayback::Trigger(const Registers& regs, ViUInt32 regionBase, double time) {
    const Range range = ch_control::CURRENT_OUTPUT.IsSet(regs.control) ? Range::Current : Range::Voltage;
    Segment s{time, INF, ch_control::WAVEFORM_OUTPUT.IsSet(regs.control), range, 0, regionBase, 1, 0, 0.0};
    s.dcCode = range == Range::Current ? ch_dc_level::CURRENT_CODE.Get(regs.dcLevel)
                                       : ch_dc_level::VOLTAGE_CODE.Get(regs.dcLevel);
    // The register holds the length less one, so 0 means one sample; 64 bits keep the sum from
    // wrapping to 0.
    const std::uint64_t length = std::uint64_t{regs.waveLength} + 1;
    s.length = length < REGION_SAMPLES ? length : REGION_SAMPLES;  // the module plays no further than the region
    // Zero plays stands for endless playback, so a counted one is at least 1: a repeatCount of 0
    // plays once.
    s.plays = ch_control::COUNTED_PLAYBACK.IsSet(regs.control) ? std::uint64_t{regs.repeatCount} + 1 : 0;
    s.period = SAMPLE_PERIOD_STEP * (ch_control::SAMPLE_PERIOD.Get(regs.control) + 1);
    segments_.push_back(s);
    if (segments_.size() > HISTORY) segments_.pop_front();
}

// An empty list passes, because Restore turns it into the power-up state.
bool ChannelPlayback::Valid(const std::deque<Segment>& segments) {
    if (segments.size() > HISTORY) return false;
    double previous = -INF;
    for (const Segment& s : segments) {
        // NaN needs its own test, since it would pass both comparisons. Equal starts are accepted.
        if (std::isnan(s.start) || std::isnan(s.stop) || s.stop < s.start || s.start < previous) return false;
        previous = s.start;
        if (static_cast<unsigned>(s.range) > static_cast<unsigned>(Range::Current)) return false;
        if (!std::isfinite(s.period) || s.period < 0.0) return false;
        if (!s.waveform) continue;
        // What Trigger derives from the registers: at least one sample, within the region, a period of 2 to 512
        // us, at most 2^32 counted plays, a region that starts on a region boundary inside the memory.
        if (s.length < 1 || s.length > REGION_SAMPLES || s.period < MIN_PERIOD || s.period > MAX_PERIOD) return false;
        if (s.plays > MAX_PLAYS) return false;
        if (s.base % WAVEFORM_REGION_BYTES != 0 || s.base >= WAVEFORM_MEMORY_BYTES) return false;
    }
    return true;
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
    // A DC level has nothing to stop, and a later second Stop leaves the first stop time in place.
    if (s.waveform && time >= s.start && time < s.stop) s.stop = time;
}

const ChannelPlayback::Segment& ChannelPlayback::SegmentAt(double time) const {
    // Searching from the newest lets the last of several triggers at the same time win. A time
    // older than the kept history gets the oldest segment.
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        if (it->start <= time) return *it;
    }
    return segments_.front();
}

std::uint64_t ChannelPlayback::Position(const Segment& s, double time, bool* running) const {
    // Elapsed time ends at the stop, so a stopped waveform holds the sample it had reached.
    const double t = (time < s.stop ? time : s.stop) - s.start;
    const double k = t > 0.0 ? std::floor(t / s.period) : 0.0;
    *running = time < s.stop;
    if (s.plays == 0) return static_cast<std::uint64_t>(std::fmod(k, static_cast<double>(s.length)));
    const double total = static_cast<double>(s.length * s.plays);
    // With a length of 100 and 3 plays the total is 300: period 250 gives sample 50, and from 300
    // on the output holds sample 99 and no longer runs.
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
    // SegmentAt can fall back to a segment that starts after this time, which Position would
    // report as running.
    if (!s.waveform || time < s.start) return false;
    bool running = false;
    static_cast<void>(Position(s, time, &running));
    return running;
}

}  // namespace vexlo::sim
