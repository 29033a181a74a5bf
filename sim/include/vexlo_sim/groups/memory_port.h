// The waveform memory port: MEM_WRITE_ADDR, MEM_READ_ADDR, MEM_DATA_LO, MEM_DATA_HI. Writing an address is the
// strobe: MEM_WRITE_ADDR stores the two data registers as one word at that byte address, MEM_READ_ADDR loads the
// word there into them. An address that names no word of the memory (misaligned, or beyond it other than the two
// extra words), or a strobe on a module built without waveform memory, is a violation and moves nothing.
#pragma once

#include "vexlo_sim/register_group.h"
#include "vexlo_sim/waveform_memory.h"

#include <string>
#include <string_view>

namespace vexlo::sim {

class Module;
class StateWriter;

class MemoryPort final : public RegisterGroup {
public:
    explicit MemoryPort(Module& module);
    void Map(RegisterTable& table) override;
    ViUInt32 Read(ViBusAddress offset) override { return Peek(offset); }
    void Write(ViBusAddress offset, ViUInt32 value) override;
    ViUInt32 Peek(ViBusAddress offset) const override;
    void Poke(ViBusAddress offset, ViUInt32 value) override;
    void PowerUp() override;

    [[nodiscard]] WaveformMemory& Storage() { return memory_; }
    [[nodiscard]] const WaveformMemory& Storage() const { return memory_; }

    // The section of the waveform memory file (kept apart from the module's state: up to 64 MiB).
    void SaveMemory(StateWriter& w) const;
    [[nodiscard]] bool LoadMemory(std::string_view bytes, std::string* error);

private:
    // Whether a strobe at this address moves a word; a violation when it does not.
    [[nodiscard]] bool CheckAddress(const char* reg, ViUInt32 address) {
        return (!waveformAbsent_ && memory_.Holds(address)) || Refuse(reg, address);
    }
    bool Refuse(const char* reg, ViUInt32 address);  // false, with the violation

    Module& module_;
    bool waveformAbsent_;  // the module's build, from its configuration
    WaveformMemory memory_;
    ViUInt32 dataLo_ = 0;
    ViUInt32 dataHi_ = 0;
    ViUInt32 writeAddr_ = 0;
    ViUInt32 readAddr_ = 0;
};

}  // namespace vexlo::sim
