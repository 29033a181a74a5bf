/*
 * Turns a channel's registers and stored samples into plot values. Trace reads the registers,
 * settles by a chain of early returns whether there is anything to draw, and then fills the array
 * with a constant DC level or with one waveform sample per point. Waveform samples come through a
 * per-channel cache of memory words, read on first use. A waveform can be drawn only after Stored
 * has given its length; LengthUnknown withdraws that length, while Forget drops the words and
 * keeps it.
 */
#include "output_preview.h"

#include "access/bus.h"
#include "analog/dac_code.h"
#include "core/channel_block.h"
#include "core/module_session.h"
#include "waveform/memory_word.h"
#include "waveform/sample_period.h"
#include "waveform/synthesis.h"

#include <cmath>
#include <limits>

namespace vexlo::cli {

namespace {

using namespace vexlo::reg;

constexpr float NO_VALUE = std::numeric_limits<float>::quiet_NaN();
constexpr double SECONDS_PER_MICROSECOND = 1e-6;
// An instant is read a hair after itself, so that one falling on a sample boundary shows the sample that starts
// there rather than lose it to the rounding of k x step / period.
constexpr double INSTANT_NUDGE = 1e-9;  // of a sample period

// The registers a trigger latches that can be read back (CH_WAVE_LENGTH is write-only).
struct Latched {
    ViUInt32 control = 0;
    ViUInt32 dcLevel = 0;
    ViUInt32 repeatCount = 0;
};

// Stops at the first failing read, so *out may be partly filled; use it only on VI_SUCCESS.
ViStatus ReadLatched(ViSession vi, ViUInt16 channel, Latched* out) {
    ViBusAddress block = 0;
    if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;
    if (ViStatus st = In32(vi, CH_CONTROL.In(block), &out->control); st != VI_SUCCESS) return st;
    if (ViStatus st = In32(vi, CH_DC_LEVEL.In(block), &out->dcLevel); st != VI_SUCCESS) return st;
    return In32(vi, CH_REPEAT_COUNT.In(block), &out->repeatCount);
}

// Sample j (0..3) of a memory word.
ViUInt32 SampleOfWord(std::uint64_t word, ViUInt32 j) {
    // The low half holds samples 0 and 1, the high half 2 and 3. For j = 2 the word is shifted
    // down and the even index takes FIRST_SAMPLE.
    const auto half = static_cast<ViUInt32>(j < 2 ? word : word >> 32);
    return j % 2 == 0 ? mem_data::FIRST_SAMPLE.Get(half) : mem_data::SECOND_SAMPLE.Get(half);
}

}  // namespace

ViUInt32 StandardWaveformSamples(ViUInt16 shape, double frequency) {
    // Any level fits the synthesis: only the frequency decides the number of samples.
    SynthesizedWaveform wave;
    constexpr double ANY_DUTY_CYCLE = 50.0;
    if (SynthesizeWaveform(shape, frequency, 0.0, 0.0, 0.0, ANY_DUTY_CYCLE, &wave) != VI_SUCCESS) return 0;
    return wave.count;
}

void OutputPreview::Stored(ViUInt16 channel, ViUInt32 samples) {
    if (!IsValidChannel(channel)) return;
    Words& w = channels_[channel - 1u];
    w.length = samples;
    // Words cached for the previous waveform would otherwise be drawn as samples of the new one.
    w.words.clear();
}

void OutputPreview::LengthUnknown(ViUInt16 channel) {
    for (ViUInt16 c = 1; c <= VEXLO_CHANNEL_COUNT; ++c) {
        // A channel number above VEXLO_CHANNEL_COUNT matches nothing and changes nothing.
        if (channel == 0 || channel == c) Stored(c, 0);
    }
}

void OutputPreview::Forget() {
    for (Words& w : channels_) w.words.clear();
}

PreviewTrace OutputPreview::Trace(ModuleSession* session, ViUInt16 channel, double step, float* values,
                                  std::size_t points) {
    PreviewTrace trace;
    auto fill = [&](float v) {
        for (std::size_t k = 0; k < points; ++k) values[k] = v;
    };
    // Overwrites the whole array, so a read that fails midway leaves no partial trace behind.
    auto unreadable = [&](ViStatus st) {
        trace.shows = PreviewShows::Unreadable;
        trace.status = st;
        fill(NO_VALUE);
        return trace;
    };
    ViSession vi = 0;
    if (ViStatus st = Vexlo_QueryVisaInstrHandler(session, &vi); st != VI_SUCCESS) return unreadable(st);
    if (!IsValidChannel(channel)) return unreadable(VI_ERROR_INV_PARAMETER);
    Latched r;
    if (ViStatus st = ReadLatched(vi, channel, &r); st != VI_SUCCESS) return unreadable(st);

    // Set before the early returns, so that an open relay or a stopped channel still reports its
    // unit.
    trace.current = ch_control::CURRENT_OUTPUT.IsSet(r.control);
    // Tested before RUN: an open relay gives 0 whether or not the channel runs.
    if (!ch_control::OUTPUT_RELAY.IsSet(r.control)) {
        trace.shows = PreviewShows::RelayOpen;
        fill(0.0f);
        return trace;
    }
    if (!ch_control::RUN.IsSet(r.control)) {
        trace.shows = PreviewShows::NotRunning;
        fill(NO_VALUE);
        return trace;
    }
    // The session's calibration, as Vexlo_QueryDcAmplitude reads a level back (the tool is built with the library
    // whose session record this is).
    const CalibrationRecord& cal = session->calRecords[channel - 1u];
    const OutputRange range = trace.current ? OutputRange::Current : OutputRange::Voltage;
    const double gain = trace.current ? cal.currentGain : cal.voltageGain;
    const double offset = trace.current ? cal.currentOffset : cal.voltageOffset;
    auto level = [&](ViUInt32 code) { return static_cast<float>(DacCodeToValue(code, gain, offset, range)); };

    if (!ch_control::WAVEFORM_OUTPUT.IsSet(r.control)) {
        fill(level(trace.current ? ch_dc_level::CURRENT_CODE.Get(r.dcLevel) : ch_dc_level::VOLTAGE_CODE.Get(r.dcLevel)));
        return trace;
    }
    if (session->waveformUnsupported != 0) {
        trace.shows = PreviewShows::NoWaveformMemory;
        fill(NO_VALUE);
        return trace;
    }

    Words& cache = channels_[channel - 1u];
    // Must return here on 0: the code below takes remainders by the length and subtracts 1 from
    // it.
    if (cache.length == 0) {
        trace.shows = PreviewShows::UnknownLength;
        fill(NO_VALUE);
        return trace;
    }
    ViUInt32 base = 0;
    if (ViStatus st = GetWaveformRegionBase(channel, &base); st != VI_SUCCESS) return unreadable(st);
    const std::uint64_t length = cache.length;
    // A repeat count of 0 plays once. The sum is made in 64 bits so that the largest 32-bit count
    // cannot wrap to 0, which stands for continuous.
    const std::uint64_t plays =
        ch_control::COUNTED_PLAYBACK.IsSet(r.control) ? std::uint64_t{r.repeatCount} + 1 : 0;  // 0: continuous
    const double period =
        SamplePeriodMicroseconds(ch_control::SAMPLE_PERIOD.Get(r.control)) * SECONDS_PER_MICROSECOND;
    const double total = static_cast<double>(length * plays);
    for (std::size_t k = 0; k < points; ++k) {
        // Whole sample periods elapsed at point k: a quotient of 2.9999999999 becomes 3 with the
        // nudge, while 2.5 stays 2.
        const double s = std::floor(static_cast<double>(k) * step / period + INSTANT_NUDGE);
        std::uint64_t index = 0;
        if (plays == 0) {
            index = static_cast<std::uint64_t>(std::fmod(s, static_cast<double>(length)));
        } else if (s >= total) {
            index = length - 1;  // a counted playback that ran out holds its last sample
        } else {
            // With length 10 and repeat count 1, total is 20: s = 13 gives index 3 of the second
            // pass, and s = 20 takes the branch above and holds index 9.
            index = static_cast<std::uint64_t>(s) % length;
        }
        const auto word = static_cast<ViUInt32>(index / SAMPLES_PER_WORD);
        auto it = cache.words.find(word);
        // Only words that a point lands on are read, and later passes or frames reuse them.
        if (it == cache.words.end()) {
            ViUInt32 low = 0;
            ViUInt32 high = 0;
            // A failed word is not cached, so the next trace tries it again; words read before it
            // stay.
            if (ViStatus st = ReadMemoryWord(vi, base + word * MEMORY_WORD_BYTES, &low, &high); st != VI_SUCCESS) {
                return unreadable(st);
            }
            // high is widened before the shift, since shifting a 32-bit value by 32 is undefined.
            it = cache.words.emplace(word, (std::uint64_t{high} << 32) | low).first;
        }
        values[k] = level(SampleOfWord(it->second, static_cast<ViUInt32>(index % SAMPLES_PER_WORD)));
    }
    return trace;
}

}  // namespace vexlo::cli
