// The framing of the state files that let separate processes see one module: a magic word and a list of tagged
// sections, so that later parts of the module can add theirs and older files still load. The module file holds
// its slot, every BAR0 register (through the register table's Peek and Poke), the PCI_ID override and the
// sections each register group writes of its own state (channel hardware errors and playback, both flashes, the
// converter's faults); the waveform memory and the chassis-wide faults have files of their own.
#pragma once

#include "vexlo_sim/chassis.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::sim {

// The module file names the generation of its waveform memory file (nullopt: the memory is empty), so that the
// two are one state: a memory file is used only by the module file that names it.
using MemoryGeneration = std::optional<std::uint64_t>;

// The second format (the first, "VXSIMST1", kept the memory in a file of its own with no generation; its files
// are still read, their memory from slot<N>.memory as generation 0).
[[nodiscard]] std::string EncodeModuleState(Module& module, MemoryGeneration memory);
// Restores what the bytes hold onto a module built with the same configuration, and says which memory file goes
// with it. False (with a reason) for bytes that are not a module state or hold a value the module cannot have;
// the module may then be partly restored.
[[nodiscard]] bool DecodeModuleState(Module& module, std::string_view bytes, MemoryGeneration* memory,
                                     std::string* error);

// The waveform memory (written pages, extra words, faults) on its own: up to 64 MiB, so the state file keeps it
// apart and writes it only when it changed. The file carries its slot and generation, checked at load.
[[nodiscard]] std::string EncodeWaveformMemory(Module& module, std::uint64_t generation);
[[nodiscard]] bool DecodeWaveformMemory(Module& module, std::string_view bytes, std::uint64_t generation,
                                        std::string* error);

// The chassis-wide faults (injected VISA call failures).
[[nodiscard]] std::string EncodeFaults(const std::vector<Fault>& faults);
[[nodiscard]] bool DecodeFaults(std::string_view bytes, std::vector<Fault>* faults, std::string* error);

}  // namespace vexlo::sim
