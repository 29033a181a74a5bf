// The waveform memory port: MEM_WRITE_ADDR, MEM_READ_ADDR, MEM_DATA_LO, MEM_DATA_HI.
#pragma once

#include "vexlo_sim/register_group.h"

namespace vexlo::sim {

class Module;

class MemoryPort final : public RegisterGroup {
public:
    explicit MemoryPort(Module& module) : module_(module) {}
    void Map(RegisterTable& table) override;
    ViUInt32 Read(ViBusAddress offset) override { return Peek(offset); }
    void Write(ViBusAddress offset, ViUInt32 value) override;
    ViUInt32 Peek(ViBusAddress offset) const override;
    void Poke(ViBusAddress offset, ViUInt32 value) override;
    void PowerUp() override;

private:
    [[maybe_unused]] Module& module_;
    ViUInt32 dataLo_ = 0;
    ViUInt32 dataHi_ = 0;
    ViUInt32 writeAddr_ = 0;
    ViUInt32 readAddr_ = 0;
};

}  // namespace vexlo::sim
