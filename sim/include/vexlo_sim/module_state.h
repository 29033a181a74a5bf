// The state of a simulated module as bytes, for the state file that lets separate processes see one module:
// every BAR0 register (through the register table's Peek and Poke), both flash memories sector by sector, the
// written pages of waveform memory, what each channel's playback latched at its triggers, the channels' hardware
// errors and the module's faults. The encoding is a list of tagged sections, so that later
// parts of the module can add theirs and older files still load.
#pragma once

#include "vexlo_sim/chassis.h"

#include <string>
#include <string_view>
#include <vector>

namespace vexlo::sim {

[[nodiscard]] std::string EncodeModuleState(Module& module);
// Restores what the bytes hold onto a module built with the same configuration. False (with a reason) for bytes
// that are not a module state; the module may then be partly restored.
[[nodiscard]] bool DecodeModuleState(Module& module, std::string_view bytes, std::string* error);

// The waveform memory (written pages, extra words, faults) on its own: up to 64 MiB, so the state file keeps it
// apart and rewrites it only when it changed.
[[nodiscard]] std::string EncodeWaveformMemory(Module& module);
[[nodiscard]] bool DecodeWaveformMemory(Module& module, std::string_view bytes, std::string* error);

// The chassis-wide faults (injected VISA call failures).
[[nodiscard]] std::string EncodeFaults(const std::vector<Fault>& faults);
[[nodiscard]] bool DecodeFaults(std::string_view bytes, std::vector<Fault>* faults, std::string* error);

}  // namespace vexlo::sim
