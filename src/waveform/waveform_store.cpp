// Storing a channel's waveform into its region of waveform memory, and clearing the region.
#include "access/bus.h"
#include "analog/dac_code.h"
#include "core/channel_block.h"
#include "core/entry_checks.h"
#include "waveform/channel_idle.h"
#include "waveform/memory_word.h"

using namespace vexlo;

namespace {

// The delete clears the first 1 MiB of the region: not the whole region, nor the 2 MiB of the longest waveform.
constexpr ViUInt32 DELETE_BYTES = 0x10'0000;

// Samples are converted this many at a time, ahead of their word writes, into codes held on the stack: a
// multiple of the four samples of a word, small enough to stay in the first-level cache beside the caller's values.
constexpr ViUInt32 BLOCK_SAMPLES = 256;
static_assert(BLOCK_SAMPLES % reg::SAMPLES_PER_WORD == 0);

// How the samples of one transfer become codes: the output mode read once at its start fixes the range, its upper
// bound and the calibration pair for the whole waveform.
DacCodeRule RuleFor(const CalibrationRecord& record, bool current) {
    if (current) return MakeDacCodeRule(CURRENT_MAX, record.currentGain, record.currentOffset, CODES_PER_AMPERE);
    return MakeDacCodeRule(VOLTAGE_MAX, record.voltageGain, record.voltageOffset, CODES_PER_VOLT);
}

}  // namespace

extern "C" {

VEXLO_API ViStatus VEXLO_CALL Vexlo_WaveformSetData(ModuleSession* session, ViUInt16 channel, ViUInt32 count,
                                                    const ViReal64* data) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (count == 0 || count > VEXLO_WAVEFORM_MAX_SAMPLES || data == nullptr) return VI_ERROR_INV_PARAMETER;
    if (session->waveformUnsupported != 0) return VI_ERROR_NSUP_OPER;
    const ViSession vi = session->vi;
    bool idle = false;
    if (ViStatus st = IsChannelIdle(vi, channel, &idle); st != VI_SUCCESS) return st;
    if (!idle) return VI_ERROR_RSRC_BUSY;
    ViBusAddress block = 0;
    if (GetChannelBlockOffset(channel, &block) != VI_SUCCESS) return VI_ERROR_INV_PARAMETER;  // documented substitution

    // The length goes to the module before any sample is looked at; a refused sample later leaves it written.
    if (ViStatus st = Out32(vi, reg::CH_WAVE_LENGTH.In(block), count - 1); st != VI_SUCCESS) return st;
    ViUInt32 control = 0;
    if (ViStatus st = In32(vi, reg::CH_CONTROL.In(block), &control); st != VI_SUCCESS) return st;
    const DacCodeRule rule = RuleFor(session->calRecords[channel - 1u], reg::ch_control::CURRENT_OUTPUT.IsSet(control));
    ViUInt32 address = 0;
    // documented substitution
    if (GetWaveformRegionBase(channel, &address) != VI_SUCCESS) return VI_ERROR_INV_PARAMETER;

    // A block of samples is converted at once, then written four to a word. The module sees the words in the
    // same order as from a group-by-group conversion: the complete groups before a refused sample are stored and
    // nothing after them. Nothing is allocated: the codes of one block live here.
    ViUInt32 codes[BLOCK_SAMPLES];
    for (ViUInt32 first = 0; first < count; first += BLOCK_SAMPLES) {
        const ViUInt32 n = count - first < BLOCK_SAMPLES ? count - first : BLOCK_SAMPLES;
        const ViUInt32 accepted = ValuesToDacCodes(data + first, n, rule, codes);
        // Slots of the last word beyond the count hold code 0.
        const ViUInt32 filled = accepted == n
                                    ? (n + reg::SAMPLES_PER_WORD - 1) / reg::SAMPLES_PER_WORD * reg::SAMPLES_PER_WORD
                                    : accepted / reg::SAMPLES_PER_WORD * reg::SAMPLES_PER_WORD;
        for (ViUInt32 j = accepted; j < filled; ++j) codes[j] = 0;
        for (ViUInt32 j = 0; j < filled; j += reg::SAMPLES_PER_WORD, address += reg::MEMORY_WORD_BYTES) {
            using reg::mem_data::FIRST_SAMPLE;
            using reg::mem_data::SECOND_SAMPLE;
            const ViUInt32 low = reg::PackHalves(FIRST_SAMPLE, SECOND_SAMPLE, codes[j], codes[j + 1]);
            const ViUInt32 high = reg::PackHalves(FIRST_SAMPLE, SECOND_SAMPLE, codes[j + 2], codes[j + 3]);
            if (ViStatus st = WriteMemoryWord(vi, address, low, high); st != VI_SUCCESS) return st;
        }
        if (accepted != n) return VI_ERROR_INV_PARAMETER;
    }
    return VI_SUCCESS;
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_WaveformDelete(ModuleSession* session, ViUInt16 channel) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (session->waveformUnsupported != 0) return VI_ERROR_NSUP_OPER;
    const ViSession vi = session->vi;
    // Any running channel refuses the delete, and the channel number is looked at only after that.
    bool idle = false;
    if (ViStatus st = AreAllChannelsIdle(vi, &idle); st != VI_SUCCESS) return st;
    if (!idle) return VI_ERROR_RSRC_BUSY;
    ViUInt32 base = 0;
    if (GetWaveformRegionBase(channel, &base) != VI_SUCCESS) return VI_ERROR_INV_PARAMETER;  // documented substitution
    for (ViUInt32 offset = 0; offset < DELETE_BYTES; offset += reg::MEMORY_WORD_BYTES) {
        if (ViStatus st = WriteMemoryWord(vi, base + offset, 0, 0); st != VI_SUCCESS) return st;
    }
    return VI_SUCCESS;
}

}  // extern "C"
