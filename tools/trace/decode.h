// The meaning of a traced call: register names, channels and access kinds from the register table, fields from
// the driver's register map, statuses and attributes by name.
#pragma once

#include "access/register_table.h"
#include "trace/trace_file.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vexlo::trace {

struct RegisterView {
    std::string name;      // "CH_CONTROL[3]", "MODULE_CTRL", "DATA_FLASH_BUFFER[5]"
    std::string base;      // "CH_CONTROL", "MODULE_CTRL", "DATA_FLASH_BUFFER"
    unsigned channel = 0;  // 1..16 for a channel block's register, otherwise 0
    RegAccess access = RegAccess::ReadWrite;
};

// The register at a space and offset; nullopt for an address that is no register of the module.
[[nodiscard]] std::optional<RegisterView> FindRegister(std::uint16_t space, std::uint64_t offset);
// Whether a register matches a name given by a user: its full name or its base name, case-insensitive.
[[nodiscard]] bool RegisterMatches(const RegisterView& reg, const std::string& wanted);
// Every field of the register by name: "TRIG_SOURCE=0x001 OUTPUT_RELAY=1 RUN=0 ..."; empty when it has none.
[[nodiscard]] std::string DecodeFields(const RegisterView& reg, std::uint32_t value);

[[nodiscard]] std::string StatusName(std::int64_t status);  // "VI_SUCCESS", "VI_ERROR_TMO", "0x12345678"
[[nodiscard]] std::string AttributeName(std::uint32_t attr);  // "VI_ATTR_SLOT" or "0x3FFF0001"
[[nodiscard]] std::string SpaceName(std::uint16_t space);    // "cfg", "bar0", "space 7"
[[nodiscard]] std::string HexWord(std::uint64_t value, int digits = 8);

// One line for a person, without time: "viOut32 CH_DC_LEVEL[3] (bar0 0x188) = 0x00001A2B VOLTAGE_CODE=0x1A2B
// CURRENT_CODE=0x0000 -> VI_SUCCESS". A call as a program makes it, before any answer (answered false), has
// no status, no value read and no session handed back.
[[nodiscard]] std::string Describe(const Call& c, bool answered = true);

}  // namespace vexlo::trace
