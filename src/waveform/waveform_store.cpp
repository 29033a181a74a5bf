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

// How the samples of one transfer become codes: the output mode read once at its start fixes the range, its upper
// bound and the calibration pair for the whole waveform.
struct SampleConversion {
    double max;
    double gain;
    double offset;
    double scale;
};

SampleConversion ConversionFor(const CalibrationRecord& record, bool current) {
    if (current) return {CURRENT_MAX, record.currentGain, record.currentOffset, CODES_PER_AMPERE};
    return {VOLTAGE_MAX, record.voltageGain, record.voltageOffset, CODES_PER_VOLT};
}

// Written as a negated range test so that a NaN, which compares false with everything, is refused too.
[[nodiscard]] bool IsAcceptedSample(double value, const SampleConversion& c) { return value >= 0.0 && value <= c.max; }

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
    const SampleConversion conversion =
        ConversionFor(session->calRecords[channel - 1u], reg::ch_control::CURRENT_OUTPUT.IsSet(control));
    ViUInt32 address = 0;
    // documented substitution
    if (GetWaveformRegionBase(channel, &address) != VI_SUCCESS) return VI_ERROR_INV_PARAMETER;

    // Four samples per word, converted one group at a time into two halves held here: nothing is allocated, and
    // the groups before a refused sample stay stored.
    for (ViUInt32 first = 0; first < count; first += reg::SAMPLES_PER_WORD, address += reg::MEMORY_WORD_BYTES) {
        ViUInt32 codes[reg::SAMPLES_PER_WORD] = {0, 0, 0, 0};
        for (ViUInt32 j = 0; j < reg::SAMPLES_PER_WORD && first + j < count; ++j) {
            const double value = data[first + j];
            if (!IsAcceptedSample(value, conversion)) return VI_ERROR_INV_PARAMETER;
            codes[j] = ValueToDacCode(value, conversion.gain, conversion.offset, conversion.scale);
        }
        using reg::mem_data::FIRST_SAMPLE;
        using reg::mem_data::SECOND_SAMPLE;
        const ViUInt32 low = reg::PackHalves(FIRST_SAMPLE, SECOND_SAMPLE, codes[0], codes[1]);
        const ViUInt32 high = reg::PackHalves(FIRST_SAMPLE, SECOND_SAMPLE, codes[2], codes[3]);
        if (ViStatus st = WriteMemoryWord(vi, address, low, high); st != VI_SUCCESS) return st;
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
