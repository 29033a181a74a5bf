/*
 * Gives access to waveform memory through two data registers and two address registers. The data
 * registers hold the halves of a 64-bit word, and writing an address moves that word to or from
 * memory_, after the address has been checked. Peek and Poke reach the registers without moving
 * anything. The save and load methods handle the memory itself and its faults but not the four
 * registers, and must keep to the same order of fields.
 */
#include "vexlo_sim/groups/memory_port.h"

#include "vexlo_sim/module.h"
#include "vexlo_sim/state_codec.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// Sets a register without the strobe, so poking an address moves no word.
void MemoryPort::Poke(ViBusAddress offset, ViUInt32 value) {
    if (offset == MEM_DATA_LO.offset) dataLo_ = value;
    if (offset == MEM_DATA_HI.offset) dataHi_ = value;
    if (offset == MEM_WRITE_ADDR.offset) writeAddr_ = value;
    if (offset == MEM_READ_ADDR.offset) readAddr_ = value;
}

// The module's configuration is made before its register groups.
MemoryPort::MemoryPort(Module& module) : module_(module), waveformAbsent_(module.Config().waveformAbsent) {}

// Reports why an access is refused and returns false in either case, so a caller can report and
// refuse in one statement.
bool MemoryPort::Refuse(const char* reg, ViUInt32 address) {
    char text[96];
    if (waveformAbsent_) {
        std::snprintf(text, sizeof text, "%s on a module without waveform memory", reg);
    } else {
        std::snprintf(text, sizeof text, "%s 0x%X: no word of waveform memory there", reg,
                      static_cast<unsigned>(address));
    }
    module_.Violation(text);
    return false;
}

// The data registers only hold their words; a write of an address register is the strobe that moves one.
void MemoryPort::Write(ViBusAddress offset, ViUInt32 value) {
    if (offset == MEM_DATA_LO.offset) {
        dataLo_ = value;
    } else if (offset == MEM_DATA_HI.offset) {
        dataHi_ = value;
    } else if (offset == MEM_WRITE_ADDR.offset) {
        writeAddr_ = value;
        // Both halves must be in place before the address is written: 0x11223344 in the high
        // register and 0x55667788 in the low one store 0x1122334455667788. The address register
        // keeps the new value even if the check refuses it.
        if (CheckAddress("MEM_WRITE_ADDR", value)) memory_.Store(value, (std::uint64_t{dataHi_} << 32) | dataLo_);
    } else {
        readAddr_ = value;
        if (CheckAddress("MEM_READ_ADDR", value)) {
            const std::uint64_t word = memory_.Load(value);
            // A read replaces both data registers, so halves waiting for a write are lost; a
            // refused read leaves them alone.
            dataLo_ = static_cast<ViUInt32>(word);
            dataHi_ = static_cast<ViUInt32>(word >> 32);
        }
    }
}

void MemoryPort::PowerUp() {
    dataLo_ = dataHi_ = writeAddr_ = readAddr_ = 0;
    // Waveform contents do not outlast a power cycle, unlike the flash.
    memory_.Clear();
}

// The waveform memory file's section: the pages that were written, the two extra words and the memory faults.
void MemoryPort::SaveMemory(StateWriter& w) const {
    const WaveformMemory& memory = memory_;
    for (ViUInt32 p = 0; p < WaveformMemory::PAGES; ++p) {
        if (const std::uint64_t* words = memory.Page(p); words != nullptr) {
            // The page number precedes its words because unwritten pages are skipped; LoadMemory
            // could not place the words otherwise.
            w.Put(p);
            w.Bytes(words, WaveformMemory::PAGE_WORDS * sizeof(std::uint64_t));
        }
    }
    w.Put(std::uint32_t{0xFFFF'FFFFu});  // end of pages
    // Saved without their addresses, so saving and loading depend on EXTRA_ADDRESSES having the
    // same order.
    for (const ViUInt32 a : WaveformMemory::EXTRA_ADDRESSES) w.Put(memory.Word(a));
    w.Put(static_cast<std::uint32_t>(memory.FlippedBits().size()));
    for (const WaveformMemory::FlippedBit& f : memory.FlippedBits()) {
        w.Put(f.address);
        w.Put(f.mask);
    }
    w.Put(memory.StuckMask());
    w.Put(memory.StuckLevels());
}

bool MemoryPort::LoadMemory(std::string_view bytes, std::string* error) {
    WaveformMemory& memory = memory_;
    StateReader r(bytes);
    for (;;) {
        std::uint32_t page = 0;
        if (!r.Get(&page)) return *error = "waveform memory truncated", false;
        // Tested before the range check below, which would reject the end marker as a page number.
        if (page == 0xFFFF'FFFFu) break;
        std::string_view words;
        if (page >= WaveformMemory::PAGES || !r.Bytes(WaveformMemory::PAGE_WORDS * sizeof(std::uint64_t), &words)) {
            return *error = "waveform memory truncated", false;
        }
        // Copied because the bytes in the view need not be aligned for 64-bit words.
        std::vector<std::uint64_t> copy(WaveformMemory::PAGE_WORDS);
        std::memcpy(copy.data(), words.data(), words.size());
        memory.PutPage(page, copy.data());
    }
    for (const ViUInt32 a : WaveformMemory::EXTRA_ADDRESSES) {
        std::uint64_t word = 0;
        if (!r.Get(&word)) return *error = "waveform memory truncated", false;
        memory.SetWord(a, word);
    }
    std::uint32_t flips = 0;
    if (!r.Get(&flips)) return *error = "waveform memory truncated", false;
    std::vector<WaveformMemory::FlippedBit> flipped;
    for (std::uint32_t i = 0; i < flips; ++i) {
        WaveformMemory::FlippedBit f{};
        if (!r.Get(&f.address) || !r.Get(&f.mask)) return *error = "waveform memory truncated", false;
        flipped.push_back(f);
    }
    std::uint64_t stuckMask = 0, stuckLevels = 0;
    if (!r.Get(&stuckMask) || !r.Get(&stuckLevels)) return *error = "waveform memory truncated", false;
    // Faults are set in one step once all of them have been read, so a truncated list does not
    // change them.
    memory.SetFaults(std::move(flipped), stuckMask, stuckLevels);
    return true;
}

}  // namespace vexlo::sim
