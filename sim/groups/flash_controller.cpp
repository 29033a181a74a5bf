#include "vexlo_sim/groups/flash_controller.h"

#include "vexlo_sim/module.h"

namespace vexlo::sim {

void FlashController::Map(RegisterTable& table) {
    const std::string prefix = geometry_.prefix;
    table.Add(geometry_.controlOffset, prefix + "_CTRL", Access32::ReadWrite, this);
    table.Add(geometry_.addressOffset, prefix + "_ADDR", Access32::WriteOnly, this);
    for (unsigned k = 0; k < BUFFER_WORDS; ++k) {
        table.Add(geometry_.bufferOffset + 4u * k, prefix + "_BUFFER[" + std::to_string(k) + "]",
                  Access32::ReadWrite, this);
    }
}

ViUInt32 FlashController::Peek(ViBusAddress offset) const {
    if (offset == geometry_.controlOffset) return control_;
    if (offset == geometry_.addressOffset) return address_;
    return buffer_.at((offset - geometry_.bufferOffset) / 4);
}

void FlashController::Poke(ViBusAddress offset, ViUInt32 value) {
    if (offset == geometry_.controlOffset) {
        control_ = value;
    } else if (offset == geometry_.addressOffset) {
        address_ = value;
    } else {
        buffer_.at((offset - geometry_.bufferOffset) / 4) = value;
    }
}

void FlashController::PowerUp() {
    control_ = 0;
    address_ = 0;
    buffer_ = {};
}

}  // namespace vexlo::sim
