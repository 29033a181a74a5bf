// The default population of the simulated chassis: which module sits in which slot, and the resource names a
// module answers to.
#pragma once

#include "vexlo_sim/module.h"
#include "vexlo_sim/resource_name.h"

#include <vector>

namespace vexlo::sim {

inline constexpr const char* DEFAULT_RESOURCE = "PXI0::CHASSIS1::SLOT2::INSTR";
inline constexpr ViInt16 DEFAULT_SLOT = 2;
inline constexpr ViInt16 SECOND_MODULE_SLOT = 3;   // a second module of the same kind
inline constexpr ViInt16 WRONG_VENDOR_SLOT = 4;    // another maker's device with our model code
inline constexpr ViInt16 WRONG_MODEL_SLOT = 5;     // our vendor id, another model
inline constexpr ViInt16 NO_WAVEFORM_SLOT = 6;     // our module, built without waveform memory

// The modules a chassis starts with, in slot order.
[[nodiscard]] std::vector<ModuleConfig> DefaultPopulation();

// Whether a module of this configuration answers to the address (the slot form in chassis 1, or its bus and
// device).
[[nodiscard]] bool AnswersTo(const ModuleConfig& config, const PxiAddress& address);

}  // namespace vexlo::sim
