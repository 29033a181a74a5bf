/*
 * Turns a module, its waveform memory and the chassis faults into the bytes of their state files
 * and back. Each file is a magic followed by sections of tag, 64-bit length and body;
 * ForEachSection walks them and hands each body to the decoder's visitor. The module file names
 * the generation of its memory file, and the memory file repeats it with the slot, so
 * DecodeWaveformMemory can refuse a file that does not belong to the module file. Sections take
 * effect as they are read, so after a false return the target may already hold part of the file.
 */
#include "vexlo_sim/module_state.h"

#include "vexlo_sim/state_codec.h"

#include <optional>

namespace vexlo::sim {

namespace {

// The second format names the memory file's generation in the module file and in the memory file; the first
// (without generations) is read still.
constexpr std::string_view MAGIC = "VXSIMST2";
// Accepted on reading only; the encoders all write MAGIC.
constexpr std::string_view FIRST_MAGIC = "VXSIMST1";

// Section tags: four characters read as a little-endian word.
constexpr std::uint32_t Tag(const char (&t)[5]) {
    // The first character lands in the lowest byte: "SLOT" gives 0x544F4C53, which a little-endian
    // write puts in the file as the readable letters SLOT. The array of 5 is four characters and
    // the terminator, so a tag of another length does not compile.
    return static_cast<std::uint32_t>(t[0]) | static_cast<std::uint32_t>(t[1]) << 8 |
           static_cast<std::uint32_t>(t[2]) << 16 | static_cast<std::uint32_t>(t[3]) << 24;
}
// The tags are part of the file format. After a change of one, DecodeModuleState would skip the
// section in existing files as unknown, without an error.
constexpr std::uint32_t SLOT = Tag("SLOT");
constexpr std::uint32_t REGISTERS = Tag("REGS");
constexpr std::uint32_t PCI_OVERRIDE = Tag("PCIO");
constexpr std::uint32_t HARDWARE = Tag("HWER");
constexpr std::uint32_t DATA_FLASH = Tag("FLSD");
constexpr std::uint32_t FPGA_FLASH = Tag("FLSF");
constexpr std::uint32_t FAULTS = Tag("FLTS");
constexpr std::uint32_t PLAYBACK = Tag("PLAY");
constexpr std::uint32_t WAVEFORM_MEMORY = Tag("WMEM");
constexpr std::uint32_t ADC_FAULTS = Tag("ADCF");
// Used with two different bodies: a presence flag and the generation in the module file, the slot
// and the generation in the memory file.
constexpr std::uint32_t MEMORY_GENERATION = Tag("MGEN");

// The module's sections in the order the file has them. Each group writes and reads the body of its own
// (beside its registers); the registers themselves are framed here, through each group's Peek and Poke.
struct ModuleSection {
    // save and load must agree on the body's layout byte for byte, as nothing in the body
    // describes it. A load that returns false gives its reason through the string.
    std::uint32_t tag;
    void (*save)(Module&, StateWriter&);
    bool (*load)(Module&, std::string_view, std::string*);
};

// Put writes as many bytes as its argument's type has, so the type of slot is part of the format
// and must match the one LoadSlot reads.
void SaveSlot(Module& m, StateWriter& w) { w.Put(m.Config().slot); }
bool LoadSlot(Module& m, std::string_view bytes, std::string* error) {
    StateReader b(bytes);
    ViInt16 slot = 0;
    // SLOT is the first section saved, so a file of another slot is refused before its registers
    // or flash touch this module. The comma expression sets the reason, then returns false.
    if (!b.Get(&slot) || slot != m.Config().slot) return *error = "the state of another slot", false;
    return true;
}

void SaveRegisters(Module& m, StateWriter& w) {
    for (const ViBusAddress offset : m.RegisterOffsets()) {
        // The offset is narrowed to 32 bits to match what LoadRegisters reads, which makes each
        // register a pair of two 32-bit words.
        w.Put(static_cast<std::uint32_t>(offset));
        w.Put(m.Peek(offset));
    }
}
bool LoadRegisters(Module& m, std::string_view bytes, std::string*) {
    StateReader b(bytes);
    std::uint32_t offset = 0;
    ViUInt32 value = 0;
    while (b.Get(&offset) && b.Get(&value)) m.Poke(offset, value);
    return true;
}

void SavePciOverride(Module& m, StateWriter& w) {
    // The flag tells an override of 0 from no override; the word is written either way, so the
    // body has a fixed size.
    w.Put(static_cast<std::uint8_t>(m.PciIdOverride().has_value()));
    w.Put(m.PciIdOverride().value_or(0));
}
bool LoadPciOverride(Module& m, std::string_view bytes, std::string* error) {
    StateReader b(bytes);
    std::uint8_t has = 0;
    ViUInt32 word = 0;
    if (!b.Get(&has) || !b.Get(&word)) return *error = "truncated", false;
    // Without the flag an override already set on the module is removed, not kept.
    m.OverridePciId(has != 0 ? std::optional<ViUInt32>(word) : std::nullopt);
    return true;
}

// Loading follows the order of the file, so this order also puts the registers back before the
// sections the groups load themselves. A new section needs a tag and a row here.
constexpr ModuleSection MODULE_SECTIONS[] = {
    {SLOT, SaveSlot, LoadSlot},
    {REGISTERS, SaveRegisters, LoadRegisters},
    {PCI_OVERRIDE, SavePciOverride, LoadPciOverride},
    {HARDWARE, [](Module& m, StateWriter& w) { m.Channels().SaveHardware(w); },
     [](Module& m, std::string_view b, std::string* e) { return m.Channels().LoadHardware(b, e); }},
    {DATA_FLASH, [](Module& m, StateWriter& w) { m.DataFlash().SaveState(w); },
     [](Module& m, std::string_view b, std::string* e) { return m.DataFlash().LoadState(b, e); }},
    {FPGA_FLASH, [](Module& m, StateWriter& w) { m.FpgaFlash().SaveState(w); },
     [](Module& m, std::string_view b, std::string* e) { return m.FpgaFlash().LoadState(b, e); }},
    {PLAYBACK, [](Module& m, StateWriter& w) { m.Channels().SavePlayback(w); },
     [](Module& m, std::string_view b, std::string* e) { return m.Channels().LoadPlayback(b, e); }},
    {ADC_FAULTS, [](Module& m, StateWriter& w) { m.Adc().SaveState(w); },
     [](Module& m, std::string_view b, std::string* e) { return m.Adc().LoadState(b, e); }},
};

// Calls visit(tag, body) for each section after the magic; false (with a reason) for a file that is not framed.
// *first tells a file of the first format.
template <class Visit>
[[nodiscard]] bool ForEachSection(std::string_view bytes, std::string_view what, std::string* error, bool* first,
                                  Visit&& visit) {
    StateReader r(bytes);
    *first = false;
    // Text consumes nothing on a mismatch, so the bytes can be tried again against the older
    // magic.
    if (!r.Text(MAGIC)) {
        StateReader old(bytes);
        if (!old.Text(FIRST_MAGIC)) return *error = "not a simulated " + std::string(what), false;
        *first = true;
        r = old;
    }
    while (!r.Empty()) {
        std::uint32_t tag = 0;
        std::uint64_t length = 0;
        std::string_view body;
        // The reads run in file order and stop at the first that falls short. A section with a
        // two-byte body takes 4 + 8 + 2 = 14 bytes; if fewer are left, the file is truncated. A
        // file that ends right after its magic is valid and has no sections.
        if (!r.Get(&tag) || !r.Get(&length) || !r.Bytes(length, &body)) return *error = "truncated", false;
        // The visitor has set the reason itself.
        if (!visit(tag, body)) return false;
    }
    return true;
}

}  // namespace

std::string EncodeModuleState(Module& module, MemoryGeneration memory) {
    StateWriter out;
    out.Text(MAGIC);
    for (const ModuleSection& s : MODULE_SECTIONS) {
        // Built apart from the output because Section writes the length ahead of the body.
        StateWriter body;
        s.save(module, body);
        out.Section(s.tag, body);
    }
    StateWriter generation;
    // Written even when there is no waveform memory file, since DecodeModuleState takes a missing
    // section for damage.
    generation.Put(static_cast<std::uint8_t>(memory.has_value()));
    generation.Put(memory.value_or(0));
    out.Section(MEMORY_GENERATION, generation);
    return out.Take();
}

// On success *memory is empty for a module without a memory file, 0 for a file of the first
// format, and otherwise the generation to pass to DecodeWaveformMemory.
bool DecodeModuleState(Module& module, std::string_view bytes, MemoryGeneration* memory, std::string* error) {
    bool first = false;
    bool named = false;
    *memory = std::nullopt;
    const bool ok = ForEachSection(bytes, "module state", error, &first, [&](std::uint32_t tag, std::string_view body) {
        if (tag == MEMORY_GENERATION) {
            StateReader b(body);
            std::uint8_t has = 0;
            std::uint64_t generation = 0;
            // A present generation of 0 is refused because 0 stands for the first format's memory
            // file.
            if (!b.Get(&has) || !b.Get(&generation) || has > 1 || (has == 1 && generation == 0)) {
                return *error = "a memory generation that no save writes", false;
            }
            if (has != 0) *memory = generation;
            // Kept apart from *memory, which stays empty when the section is there and says that
            // no memory file exists.
            named = true;
            return true;
        }
        for (const ModuleSection& s : MODULE_SECTIONS) {
            if (s.tag == tag) return s.load(module, body, error);
        }
        return true;  // a section of a newer version is skipped
    });
    if (!ok) return false;
    if (first) {
        *memory = 0;  // the first format's memory file, if there is one
    } else if (!named) {
        return *error = "no memory generation (a damaged file)", false;
    }
    return true;
}

std::string EncodeWaveformMemory(Module& module, std::uint64_t generation) {
    StateWriter out;
    out.Text(MAGIC);
    // Goes before the contents: DecodeWaveformMemory refuses memory whose generation it has not
    // yet checked.
    StateWriter id;
    id.Put(module.Config().slot);
    id.Put(generation);
    out.Section(MEMORY_GENERATION, id);
    StateWriter body;
    module.Memory().SaveMemory(body);
    out.Section(WAVEFORM_MEMORY, body);
    return out.Take();
}

bool DecodeWaveformMemory(Module& module, std::string_view bytes, std::uint64_t generation, std::string* error) {
    bool first = false;
    bool matched = false;
    const bool ok = ForEachSection(bytes, "waveform memory", error, &first, [&](std::uint32_t tag,
                                                                              std::string_view body) {
        if (tag == MEMORY_GENERATION) {
            StateReader b(body);
            ViInt16 slot = 0;
            std::uint64_t saved = 0;
            // If the module file names generation 3, a memory file left from generation 2 is
            // refused here, before any of its contents are loaded.
            if (!b.Get(&slot) || !b.Get(&saved) || slot != module.Config().slot || saved != generation) {
                return *error = "the memory of another slot or save", false;
            }
            matched = true;
            return true;
        }
        if (tag != WAVEFORM_MEMORY) return true;
        if (!first && !matched) return *error = "memory before its generation (a damaged file)", false;
        return module.Memory().LoadMemory(body, error);
    });
    // Catches a file with neither section, which the visitor has no occasion to refuse.
    if (ok && !first && !matched) return *error = "no generation (a damaged file)", false;
    // Generation 0 and the first format go together: a first-format file asked for as generation 5
    // is refused, and so is a second-format file asked for as 0.
    if (ok && first != (generation == 0)) return *error = "a memory file of the other format", false;
    return ok;
}

std::string EncodeFaults(const std::vector<Fault>& faults) {
    StateWriter out;
    out.Text(MAGIC);
    StateWriter list;
    for (const Fault& f : faults) {
        list.Put(static_cast<std::uint8_t>(f.scope));
        list.Put(static_cast<std::uint8_t>(f.op));
        // The flag keeps a fault at offset 0 apart from one without an offset. The offset is
        // widened to 64 bits so that the record does not depend on the width of ViBusAddress.
        list.Put(static_cast<std::uint8_t>(f.offset.has_value()));
        list.Put(static_cast<std::uint64_t>(f.offset.value_or(0)));
        list.Put(f.skip);
        list.Put(f.status);
        list.Put(static_cast<std::uint8_t>(f.persistent));
    }
    out.Section(FAULTS, list);
    return out.Take();
}

bool DecodeFaults(std::string_view bytes, std::vector<Fault>* faults, std::string* error) {
    // Replaces the list instead of adding to it; a file without faults leaves it empty.
    faults->clear();
    bool first = false;
    return ForEachSection(bytes, "chassis state", error, &first, [&](std::uint32_t tag, std::string_view body) {
        if (tag != FAULTS) return true;
        StateReader b(body);
        // Records have no count: they run to the end of the body, so leftover bytes too few for a
        // record are an error.
        while (!b.Empty()) {
            Fault f;
            std::uint8_t scope = 0, op = 0, hasOffset = 0, persistent = 0;
            std::uint64_t offset = 0;
            if (!b.Get(&scope) || !b.Get(&op) || !b.Get(&hasOffset) || !b.Get(&offset) || !b.Get(&f.skip) ||
                !b.Get(&f.status) || !b.Get(&persistent)) {
                return *error = "truncated", false;
            }
            // Checked before the casts, so no value beyond the limits becomes an enumerator.
            // Op::Out32 is 5, so an op of 6 is refused; an enumerator added after either limit
            // needs the limit moved, or saved faults that use it will not load.
            if (scope > static_cast<std::uint8_t>(FaultScope::Op) || op > static_cast<std::uint8_t>(Op::Out32) ||
                hasOffset > 1 || persistent > 1) {
                return *error = "a fault that no save writes", false;
            }
            f.scope = static_cast<FaultScope>(scope);
            f.op = static_cast<Op>(op);
            if (hasOffset != 0) f.offset = offset;
            f.persistent = persistent != 0;
            faults->push_back(f);
        }
        return true;
    });
}

}  // namespace vexlo::sim
