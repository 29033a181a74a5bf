// A channel's waveform from a text file of values, stored as Vexlo_WaveformSetData stores them.
#include "core/boundary.h"
#include "core/c_file.h"
#include "core/channel_block.h"
#include "core/entry_checks.h"
#include "waveform/channel_idle.h"
#include "waveform/memory_word.h"
#include "waveform/text_value_reader.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace vexlo;

namespace {

struct FreeValues {
    void operator()(double* p) const { std::free(p); }
};

ViStatus CreateFromFile(ModuleSession* session, ViUInt16 channel, const ViChar* fileName, ViUInt32 count) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (fileName == nullptr || count == 0 || count > VEXLO_WAVEFORM_MAX_SAMPLES) return VI_ERROR_INV_PARAMETER;
    if (session->waveformUnsupported != 0) return VI_ERROR_NSUP_OPER;
    // The module is asked before the file is touched: a running channel is refused even for a missing file.
    bool idle = false;
    if (ViStatus st = IsChannelIdle(session->vi, channel, &idle); st != VI_SUCCESS) return st;
    if (!idle) return VI_ERROR_RSRC_BUSY;
    ViBusAddress block = 0;
    ViUInt32 region = 0;
    if (GetChannelBlockOffset(channel, &block) != VI_SUCCESS || GetWaveformRegionBase(channel, &region) != VI_SUCCESS) {
        return VI_ERROR_INV_PARAMETER;  // documented substitution
    }

    // The values between reading and storing, zeroed. calloc knows which of its memory is fresh from the system and
    // zero already (the first load of a process, a large one anywhere) and writes only the rest.
    const std::unique_ptr<double, FreeValues> values(static_cast<double*>(std::calloc(count, sizeof(double))));
    if (!values) return VI_ERROR_ALLOC;
    const CFile file(std::fopen(fileName, "r"));
    if (!file) return VI_ERROR_INV_PARAMETER;
    // Exactly count values, each as "%lf," reads it; fewer is an error and nothing reaches the module.
    TextValueReader reader(file.get());
    if (reader.Read(values.get(), count) != count) return VI_ERROR_FILE_IO;
    return Vexlo_WaveformSetData(session, channel, count, values.get());  // export on purpose
}

}  // namespace

extern "C" VEXLO_API ViStatus VEXLO_CALL Vexlo_WaveformCreateFromFile(ModuleSession* session, ViUInt16 channel,
                                                                      const ViChar* fileName, ViUInt32 count) {
    return AtBoundary([&] { return CreateFromFile(session, channel, fileName, count); });
}
