#include "vexlo_sim/register_group.h"

namespace vexlo::sim {

void RegisterTable::Add(ViBusAddress offset, std::string name, Access32 access, RegisterGroup* group) {
    names_.push_back(std::move(name));
    slots_.at(offset / 4) = RegisterSlot{names_.back().c_str(), access, group};
}

}  // namespace vexlo::sim
