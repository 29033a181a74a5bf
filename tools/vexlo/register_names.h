// The module's registers by name, from the register table, for the reg debugging command.
#pragma once

#include "access/register_map.h"

#include <optional>
#include <string>
#include <vector>

namespace vexlo::cli {

struct NamedRegister {
    std::string name;  // "MODULE_CTRL", "CH_CONTROL[3]", "DATA_FLASH_BUFFER[0]"
    Reg32 reg;
    RegAccess access;  // as the table gives it; an offset outside the table counts as read/write
};

[[nodiscard]] const std::vector<NamedRegister>& RegisterNames();
// A name (case-insensitive) or an offset ("0x20", "cfg:0x0"). nullopt when neither.
[[nodiscard]] std::optional<NamedRegister> FindRegister(const std::string& text);

}  // namespace vexlo::cli
