// The framing of the state files that let separate processes see one module: a magic word and a list of tagged
// sections, so that later parts of the module can add theirs and older files still load. The module file holds
// its slot, every BAR0 register (through the register table's Peek and Poke), the PCI_ID override and the
// sections each register group writes of its own state (channel hardware errors and playback, both flashes, the
// converter's faults); the waveform memory and the chassis-wide faults have files of their own.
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
