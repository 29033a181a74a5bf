// What a channel drives once triggered, computed from what the module holds rather than measured: the panel's
// plot of a module whose output it cannot observe (a real one). A trigger of a running channel latches four of
// its registers (CH_CONTROL: function, range, playback mode and sample period; CH_DC_LEVEL, CH_WAVE_LENGTH,
// CH_REPEAT_COUNT) and then drives the DC code of its range, or plays its waveform memory from the first sample,
// one sample per sample period, over and over or the counted number of times before it holds the last sample.
// The preview reads those registers and the samples it needs back from the module (the waveform memory through the
// memory port), so it shows the codes the module will play, converted to volts or amperes through the session's
// calibration as the driver converts every level it reads back.
//
// Not known from the module: the length of a waveform (CH_WAVE_LENGTH cannot be read back), which the preview
// learns from the store that set it (Stored); and what a channel that is not running holds (the output of its last
// trigger, or of power-up). An open relay puts nothing on the connector.
#pragma once

#include <vexlo/vexlo.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace vexlo::cli {

// What a trace shows; the page labels each trace by it (the numbers travel in the plot frames).
enum class PreviewShows : unsigned char {
    Output = 1,            // what the channel drives from its trigger on
    RelayOpen = 2,         // the relay is open: 0 at the connector
    NotRunning = 3,        // a trigger does not start it: it holds its last output, which no register shows (no values)
    Unreadable = 4,        // a register or memory read failed (no values)
    NoWaveformMemory = 5,  // the waveform function on a module without waveform memory (no values)
    UnknownLength = 6,     // a waveform whose store the preview did not see, or that failed (no values)
};

struct PreviewTrace {
    PreviewShows shows = PreviewShows::Output;
    bool current = false;          // the values are amperes (the current range), else volts
    ViStatus status = VI_SUCCESS;  // the failing read's status (Unreadable)
};

// Keeps the memory words it read, per channel, until Forget or a new length: a change to a waveform's samples
// reaches the preview after Forget. Not thread-safe: used on the module's strand.
class OutputPreview {
public:
    // A store on the channel set its waveform length: samples > 0 when it succeeded, 0 when it failed (the
    // module may then hold the new length or the old one).
    void Stored(ViUInt16 channel, ViUInt32 samples);
    // The channel's waveform length is no longer known (another client stored a waveform); channel 0: every
    // channel's (the module was powered up or reprogrammed).
    void LengthUnknown(ViUInt16 channel);

    // values[k] for k < points: what the channel drives k x step seconds after its trigger, or a NaN where the
    // trace has no values.
    PreviewTrace Trace(ModuleSession* session, ViUInt16 channel, double step, float* values, std::size_t points);

    // Drops every memory word read so far.
    void Forget();

private:
    struct Words {
        ViUInt32 length = 0;                                // samples of the stored waveform, 0: not known
        std::unordered_map<ViUInt32, std::uint64_t> words;  // word index in the channel's region -> word
    };
    std::array<Words, VEXLO_CHANNEL_COUNT> channels_{};
};

// The samples Vexlo_ConfigWaveform stores for a wave of this frequency (the driver's own synthesis), or 0 for a
// frequency it refuses.
[[nodiscard]] ViUInt32 StandardWaveformSamples(ViUInt16 shape, double frequency);

}  // namespace vexlo::cli
