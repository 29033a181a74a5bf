#include "vexlo_sim/groups/memory_port.h"

#include "vexlo_sim/module.h"

#include <cstdio>
#include <string>

namespace vexlo::sim {

using namespace vexlo::reg;

void MemoryPort::Map(RegisterTable& table) {
    for (const char* name : {"MEM_WRITE_ADDR", "MEM_READ_ADDR", "MEM_DATA_LO", "MEM_DATA_HI"}) table.Attach(name, this);
}

ViUInt32 MemoryPort::Peek(ViBusAddress offset) const {
    if (offset == MEM_DATA_LO.offset) return dataLo_;
    if (offset == MEM_DATA_HI.offset) return dataHi_;
    if (offset == MEM_WRITE_ADDR.offset) return writeAddr_;
    return readAddr_;
}

void MemoryPort::Poke(ViBusAddress offset, ViUInt32 value) {
    if (offset == MEM_DATA_LO.offset) dataLo_ = value;
    if (offset == MEM_DATA_HI.offset) dataHi_ = value;
    if (offset == MEM_WRITE_ADDR.offset) writeAddr_ = value;
    if (offset == MEM_READ_ADDR.offset) readAddr_ = value;
}

bool MemoryPort::CheckAddress(const char* reg, ViUInt32 address) {
    char text[96];
    if (module_.Config().waveformAbsent) {
        std::snprintf(text, sizeof text, "%s on a module without waveform memory", reg);
    } else if (!memory_.Holds(address)) {
        std::snprintf(text, sizeof text, "%s 0x%X: no word of waveform memory there", reg,
                      static_cast<unsigned>(address));
    } else {
        return true;
    }
    module_.Violation(text);
    return false;
}

void MemoryPort::Write(ViBusAddress offset, ViUInt32 value) {
    Poke(offset, value);
    if (offset == MEM_WRITE_ADDR.offset && CheckAddress("MEM_WRITE_ADDR", value)) {
        memory_.Store(value, (std::uint64_t{dataHi_} << 32) | dataLo_);
    } else if (offset == MEM_READ_ADDR.offset && CheckAddress("MEM_READ_ADDR", value)) {
        const std::uint64_t word = memory_.Load(value);
        dataLo_ = static_cast<ViUInt32>(word);
        dataHi_ = static_cast<ViUInt32>(word >> 32);
    }
}

void MemoryPort::PowerUp() {
    dataLo_ = dataHi_ = writeAddr_ = readAddr_ = 0;
    memory_.Clear();
}

}  // namespace vexlo::sim
