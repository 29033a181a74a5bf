// Parsing of PXI INSTR resource names.
#pragma once

#include <optional>
#include <string_view>

namespace vexlo::sim {

struct PxiAddress {
    enum class Form { ChassisSlot, BusDevice } form;
    unsigned board = 0;
    unsigned chassis = 0;  // ChassisSlot form
    unsigned slot = 0;
    unsigned bus = 0;      // BusDevice form
    unsigned device = 0;
    unsigned function = 0;
};

// nullopt for a name that is not a PXI INSTR resource name.
[[nodiscard]] std::optional<PxiAddress> ParsePxiResource(std::string_view name);

}  // namespace vexlo::sim
