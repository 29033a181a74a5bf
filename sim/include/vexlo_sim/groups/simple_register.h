// A group of one plain read-write register: what it holds is what was last written.
#pragma once

#include "vexlo_sim/register_group.h"

namespace vexlo::sim {

class SimpleRegister : public RegisterGroup {
public:
    SimpleRegister(ViBusAddress offset, const char* name, ViUInt32 powerUp)
        : offset_(offset), name_(name), powerUp_(powerUp), value_(powerUp) {}
    void Map(RegisterTable& table) override { table.Add(offset_, name_, Access32::ReadWrite, this); }
    ViUInt32 Read(ViBusAddress) override { return value_; }
    void Write(ViBusAddress, ViUInt32 value) override { value_ = value; }
    ViUInt32 Peek(ViBusAddress) const override { return value_; }
    void Poke(ViBusAddress, ViUInt32 value) override { value_ = value; }
    void PowerUp() override { value_ = powerUp_; }

protected:
    ViBusAddress offset_;
    const char* name_;
    ViUInt32 powerUp_;
    ViUInt32 value_;
};

}  // namespace vexlo::sim
