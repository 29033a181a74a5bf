// A group of one plain read-write register: what it holds is what was last written.
#pragma once

#include "vexlo_sim/register_group.h"

namespace vexlo::sim {

class SimpleRegister : public RegisterGroup {
public:
    // The register of this table row, with the row's power-up value.
    explicit SimpleRegister(const RegisterRow& row)
        : offset_(row.offset), name_(row.name), powerUp_(row.reset), value_(row.reset) {}
    void Map(RegisterTable& table) override { table.Attach(name_, this); }
    ViUInt32 Read(ViBusAddress) override { return value_; }
    void Write(ViBusAddress, ViUInt32 value) override { value_ = value; }
    ViUInt32 Peek(ViBusAddress) const override { return value_; }
    void Poke(ViBusAddress, ViUInt32 value) override { value_ = value; }
    void PowerUp() override { value_ = powerUp_; }

protected:
    ViBusAddress offset_;
    std::string_view name_;
    ViUInt32 powerUp_;
    ViUInt32 value_;
};

}  // namespace vexlo::sim
