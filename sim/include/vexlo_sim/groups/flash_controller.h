// One flash memory behind its register interface: control/status register, address register and the
// 256-byte buffer window. The module has two: the data flash and the FPGA flash.
#pragma once

#include "vexlo_sim/register_group.h"

#include <array>
#include <string>

namespace vexlo::sim {

class Module;

struct FlashGeometry {
    const char* prefix;          // "DATA_FLASH" or "FPGA_FLASH"
    ViBusAddress controlOffset;
    ViBusAddress addressOffset;
    ViBusAddress bufferOffset;
    ViUInt32 sectorSize;
    ViUInt32 sectorCount;
};

class FlashController final : public RegisterGroup {
public:
    static constexpr unsigned BUFFER_WORDS = 64;

    FlashController(Module& module, FlashGeometry geometry) : module_(module), geometry_(geometry) {}
    void Map(RegisterTable& table) override;
    ViUInt32 Read(ViBusAddress offset) override { return Peek(offset); }
    void Write(ViBusAddress offset, ViUInt32 value) override { Poke(offset, value); }
    ViUInt32 Peek(ViBusAddress offset) const override;
    void Poke(ViBusAddress offset, ViUInt32 value) override;
    void PowerUp() override;

    [[nodiscard]] const FlashGeometry& Geometry() const { return geometry_; }

private:
    [[maybe_unused]] Module& module_;
    FlashGeometry geometry_;
    ViUInt32 control_ = 0;
    ViUInt32 address_ = 0;
    std::array<ViUInt32, BUFFER_WORDS> buffer_{};
};

}  // namespace vexlo::sim
