/*
 * Maps each 32-bit word of BAR0 to its register's name, access and handling group; the constructor
 * fills in the first two, and Attach adds the group.
 */
#include "vexlo_sim/register_group.h"

#include <stdexcept>

namespace vexlo::sim {

RegisterTable::RegisterTable() : slots_(BAR0_SIZE / 4) {
    reg::ForEachRegister([this](const reg::RegisterAt& r) {
        if (r.row->space != Space::Bar0) return;
        names_.push_back(reg::RegisterName(r));
        // The slot points into the string held by names_, so that string must stay in place as
        // long as the slot is used.
        slots_.at(r.offset / 4) = RegisterSlot{names_.back().c_str(), r.row->access, nullptr};
    });
}

void RegisterTable::Attach(std::string_view rowName, RegisterGroup* group) {
    bool found = false;
    reg::ForEachRegister([&](const reg::RegisterAt& r) {
        if (r.row->space != Space::Bar0 || r.row->name != rowName) return;
        slots_.at(r.offset / 4).group = group;
        found = true;
    });
    if (!found) throw std::logic_error("no register " + std::string(rowName) + " in the register table");
}

const char* RegisterTable::Unattached() const {
    for (const RegisterSlot& s : slots_) {
        if (s.name != nullptr && s.group == nullptr) return s.name;
    }
    return nullptr;
}

}  // namespace vexlo::sim
