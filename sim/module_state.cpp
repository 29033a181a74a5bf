#include "vexlo_sim/module_state.h"

#include <cstring>
#include <deque>

namespace vexlo::sim {

namespace {

constexpr std::string_view MAGIC = "VXSIMST1";

// Section tags: four characters read as a little-endian word.
constexpr std::uint32_t Tag(const char (&t)[5]) {
    return static_cast<std::uint32_t>(t[0]) | static_cast<std::uint32_t>(t[1]) << 8 |
           static_cast<std::uint32_t>(t[2]) << 16 | static_cast<std::uint32_t>(t[3]) << 24;
}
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

class Writer {
public:
    template <class T>
    void Put(T value) {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));  // the machines this runs on are little-endian
        out_.append(bytes, sizeof(T));
    }
    void Bytes(const void* p, std::size_t n) { out_.append(static_cast<const char*>(p), n); }
    void Section(std::uint32_t tag, const Writer& body) {
        Put(tag);
        Put(static_cast<std::uint64_t>(body.out_.size()));
        out_ += body.out_;
    }
    void Magic() { out_ += MAGIC; }
    [[nodiscard]] std::string Take() { return std::move(out_); }

private:
    std::string out_;
};

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    template <class T>
    [[nodiscard]] bool Get(T* value) {
        if (in_.size() < sizeof(T)) return false;
        std::memcpy(value, in_.data(), sizeof(T));
        in_.remove_prefix(sizeof(T));
        return true;
    }
    [[nodiscard]] bool Bytes(std::size_t n, std::string_view* out) {
        if (in_.size() < n) return false;
        *out = in_.substr(0, n);
        in_.remove_prefix(n);
        return true;
    }
    [[nodiscard]] bool Magic() {
        if (in_.substr(0, MAGIC.size()) != MAGIC) return false;
        in_.remove_prefix(MAGIC.size());
        return true;
    }
    [[nodiscard]] bool Empty() const { return in_.empty(); }

private:
    std::string_view in_;
};

Writer EncodeFlash(const FlashController& flash) {
    Writer w;
    const FlashGeometry& g = flash.Geometry();
    w.Put(g.sectorSize);
    w.Put(g.sectorCount);
    for (ViUInt32 s = 0; s < g.sectorCount; ++s) {
        const auto kind = flash.Kind(s);
        w.Put(static_cast<std::uint8_t>(kind));
        if (kind == FlashController::SectorKind::Own) w.Bytes(flash.OwnBytes(s), g.sectorSize);
    }
    const FlashFaults& f = flash.faults;
    w.Put(static_cast<std::uint8_t>(f.neverAcknowledge));
    w.Put(static_cast<std::uint8_t>(f.stuckBusy));
    w.Put(static_cast<std::uint8_t>(f.neverComplete));
    w.Put(static_cast<std::uint8_t>(f.corruptAddress.has_value()));
    w.Put(f.corruptAddress.value_or(0));
    w.Put(f.corruptXor);
    return w;
}

bool DecodeFlash(FlashController& flash, std::string_view bytes, std::string* error) {
    Reader r(bytes);
    const FlashGeometry& g = flash.Geometry();
    ViUInt32 sectorSize = 0;
    ViUInt32 sectorCount = 0;
    if (!r.Get(&sectorSize) || !r.Get(&sectorCount) || sectorSize != g.sectorSize || sectorCount != g.sectorCount) {
        *error = std::string(g.prefix) + ": another flash geometry";
        return false;
    }
    for (ViUInt32 s = 0; s < sectorCount; ++s) {
        std::uint8_t kind = 0;
        if (!r.Get(&kind)) return *error = "flash truncated", false;
        switch (static_cast<FlashController::SectorKind>(kind)) {
            case FlashController::SectorKind::Erased: flash.EraseSector(s); break;
            case FlashController::SectorKind::Shared: break;  // the factory contents a new module starts with
            case FlashController::SectorKind::Own: {
                std::string_view sector;
                if (!r.Bytes(sectorSize, &sector)) return *error = "flash truncated", false;
                flash.PutSector(s, reinterpret_cast<const std::uint8_t*>(sector.data()));
                break;
            }
            default: return *error = "unknown flash sector kind", false;
        }
    }
    std::uint8_t neverAck = 0, stuck = 0, never = 0, hasCorrupt = 0, corruptXor = 0;
    ViUInt32 corrupt = 0;
    if (!r.Get(&neverAck) || !r.Get(&stuck) || !r.Get(&never) || !r.Get(&hasCorrupt) || !r.Get(&corrupt) ||
        !r.Get(&corruptXor)) {
        return *error = "flash faults truncated", false;
    }
    flash.faults.neverAcknowledge = neverAck != 0;
    flash.faults.stuckBusy = stuck != 0;
    flash.faults.neverComplete = never != 0;
    flash.faults.corruptAddress = hasCorrupt != 0 ? std::optional<ViUInt32>(corrupt) : std::nullopt;
    flash.faults.corruptXor = corruptXor;
    return true;
}

// Per channel: its latched outputs (times on the module's clock, which is the system's monotonic clock and so
// the same for every process).
Writer EncodePlayback(Module& module) {
    Writer w;
    for (unsigned c = 1; c <= ChannelBlocks::CHANNELS; ++c) {
        const auto& segments = module.Channels().Playback(c).Segments();
        w.Put(static_cast<std::uint32_t>(segments.size()));
        for (const ChannelPlayback::Segment& s : segments) {
            w.Put(s.start);
            w.Put(s.stop);
            w.Put(static_cast<std::uint8_t>(s.waveform));
            w.Put(static_cast<std::uint8_t>(s.range));
            w.Put(s.dcCode);
            w.Put(s.base);
            w.Put(s.length);
            w.Put(s.plays);
            w.Put(s.period);
        }
    }
    return w;
}

bool DecodePlayback(Module& module, std::string_view bytes, std::string* error) {
    Reader r(bytes);
    for (unsigned c = 1; c <= ChannelBlocks::CHANNELS; ++c) {
        std::uint32_t count = 0;
        if (!r.Get(&count)) return *error = "playback truncated", false;
        std::deque<ChannelPlayback::Segment> segments;
        for (std::uint32_t i = 0; i < count; ++i) {
            ChannelPlayback::Segment s{};
            std::uint8_t waveform = 0, range = 0;
            if (!r.Get(&s.start) || !r.Get(&s.stop) || !r.Get(&waveform) || !r.Get(&range) || !r.Get(&s.dcCode) ||
                !r.Get(&s.base) || !r.Get(&s.length) || !r.Get(&s.plays) || !r.Get(&s.period)) {
                return *error = "playback truncated", false;
            }
            s.waveform = waveform != 0;
            s.range = static_cast<Range>(range);
            segments.push_back(s);
        }
        module.Channels().Playback(c).Restore(std::move(segments));
    }
    return true;
}

// The pages of waveform memory that were written, the two extra words and the memory faults.
Writer EncodeMemory(const WaveformMemory& memory) {
    Writer w;
    for (ViUInt32 p = 0; p < WaveformMemory::PAGES; ++p) {
        if (const std::uint64_t* words = memory.Page(p); words != nullptr) {
            w.Put(p);
            w.Bytes(words, WaveformMemory::PAGE_WORDS * sizeof(std::uint64_t));
        }
    }
    w.Put(std::uint32_t{0xFFFF'FFFFu});  // end of pages
    for (const ViUInt32 a : WaveformMemory::EXTRA_ADDRESSES) w.Put(memory.Word(a));
    w.Put(static_cast<std::uint32_t>(memory.FlippedBits().size()));
    for (const WaveformMemory::FlippedBit& f : memory.FlippedBits()) {
        w.Put(f.address);
        w.Put(f.mask);
    }
    w.Put(memory.StuckMask());
    w.Put(memory.StuckLevels());
    return w;
}

bool DecodeMemory(WaveformMemory& memory, std::string_view bytes, std::string* error) {
    Reader r(bytes);
    for (;;) {
        std::uint32_t page = 0;
        if (!r.Get(&page)) return *error = "waveform memory truncated", false;
        if (page == 0xFFFF'FFFFu) break;
        std::string_view words;
        if (page >= WaveformMemory::PAGES || !r.Bytes(WaveformMemory::PAGE_WORDS * sizeof(std::uint64_t), &words)) {
            return *error = "waveform memory truncated", false;
        }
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
    memory.SetFaults(std::move(flipped), stuckMask, stuckLevels);
    return true;
}

}  // namespace

std::string EncodeModuleState(Module& module) {
    Writer out;
    out.Magic();
    Writer slot;
    slot.Put(module.Config().slot);
    out.Section(SLOT, slot);

    Writer regs;
    for (const ViBusAddress offset : module.RegisterOffsets()) {
        regs.Put(static_cast<std::uint32_t>(offset));
        regs.Put(module.Peek(offset));
    }
    out.Section(REGISTERS, regs);

    Writer pci;
    pci.Put(static_cast<std::uint8_t>(module.PciIdOverride().has_value()));
    pci.Put(module.PciIdOverride().value_or(0));
    out.Section(PCI_OVERRIDE, pci);

    Writer hw;
    for (unsigned c = 1; c <= ChannelBlocks::CHANNELS; ++c) {
        const ChannelHardware& h = module.Channels().Hardware(c);
        for (const double v : {h.voltageGain, h.voltageOffset, h.currentGain, h.currentOffset, h.extraError}) hw.Put(v);
    }
    out.Section(HARDWARE, hw);
    out.Section(DATA_FLASH, EncodeFlash(module.DataFlash()));
    out.Section(FPGA_FLASH, EncodeFlash(module.FpgaFlash()));
    out.Section(PLAYBACK, EncodePlayback(module));
    Writer adc;
    adc.Put(static_cast<std::uint8_t>(module.Adc().faults.neverBusy));
    out.Section(ADC_FAULTS, adc);
    return out.Take();
}

bool DecodeModuleState(Module& module, std::string_view bytes, std::string* error) {
    Reader r(bytes);
    if (!r.Magic()) return *error = "not a simulated module state", false;
    while (!r.Empty()) {
        std::uint32_t tag = 0;
        std::uint64_t length = 0;
        std::string_view body;
        if (!r.Get(&tag) || !r.Get(&length) || !r.Bytes(length, &body)) return *error = "truncated", false;
        Reader b(body);
        if (tag == SLOT) {
            ViInt16 slot = 0;
            if (!b.Get(&slot) || slot != module.Config().slot) return *error = "the state of another slot", false;
        } else if (tag == REGISTERS) {
            std::uint32_t offset = 0;
            ViUInt32 value = 0;
            while (b.Get(&offset) && b.Get(&value)) module.Poke(offset, value);
        } else if (tag == PCI_OVERRIDE) {
            std::uint8_t has = 0;
            ViUInt32 word = 0;
            if (!b.Get(&has) || !b.Get(&word)) return *error = "truncated", false;
            module.OverridePciId(has != 0 ? std::optional<ViUInt32>(word) : std::nullopt);
        } else if (tag == HARDWARE) {
            for (unsigned c = 1; c <= ChannelBlocks::CHANNELS; ++c) {
                ChannelHardware& h = module.Channels().Hardware(c);
                if (!b.Get(&h.voltageGain) || !b.Get(&h.voltageOffset) || !b.Get(&h.currentGain) ||
                    !b.Get(&h.currentOffset) || !b.Get(&h.extraError)) {
                    return *error = "truncated", false;
                }
            }
        } else if (tag == DATA_FLASH) {
            if (!DecodeFlash(module.DataFlash(), body, error)) return false;
        } else if (tag == FPGA_FLASH) {
            if (!DecodeFlash(module.FpgaFlash(), body, error)) return false;
        } else if (tag == PLAYBACK) {
            if (!DecodePlayback(module, body, error)) return false;
        } else if (tag == ADC_FAULTS) {
            std::uint8_t neverBusy = 0;
            if (!b.Get(&neverBusy)) return *error = "truncated", false;
            module.Adc().faults.neverBusy = neverBusy != 0;
        }
        // Sections of a newer version are skipped.
    }
    return true;
}

std::string EncodeWaveformMemory(Module& module) {
    Writer out;
    out.Magic();
    out.Section(WAVEFORM_MEMORY, EncodeMemory(module.Memory().Storage()));
    return out.Take();
}

bool DecodeWaveformMemory(Module& module, std::string_view bytes, std::string* error) {
    Reader r(bytes);
    if (!r.Magic()) return *error = "not a simulated waveform memory", false;
    while (!r.Empty()) {
        std::uint32_t tag = 0;
        std::uint64_t length = 0;
        std::string_view body;
        if (!r.Get(&tag) || !r.Get(&length) || !r.Bytes(length, &body)) return *error = "truncated", false;
        if (tag == WAVEFORM_MEMORY && !DecodeMemory(module.Memory().Storage(), body, error)) return false;
    }
    return true;
}

std::string EncodeFaults(const std::vector<Fault>& faults) {
    Writer out;
    out.Magic();
    Writer list;
    for (const Fault& f : faults) {
        list.Put(static_cast<std::uint8_t>(f.scope));
        list.Put(static_cast<std::uint8_t>(f.op));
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
    Reader r(bytes);
    if (!r.Magic()) return *error = "not a simulated chassis state", false;
    faults->clear();
    while (!r.Empty()) {
        std::uint32_t tag = 0;
        std::uint64_t length = 0;
        std::string_view body;
        if (!r.Get(&tag) || !r.Get(&length) || !r.Bytes(length, &body)) return *error = "truncated", false;
        if (tag != FAULTS) continue;
        Reader b(body);
        while (!b.Empty()) {
            Fault f;
            std::uint8_t scope = 0, op = 0, hasOffset = 0, persistent = 0;
            std::uint64_t offset = 0;
            if (!b.Get(&scope) || !b.Get(&op) || !b.Get(&hasOffset) || !b.Get(&offset) || !b.Get(&f.skip) ||
                !b.Get(&f.status) || !b.Get(&persistent)) {
                return *error = "truncated", false;
            }
            f.scope = static_cast<FaultScope>(scope);
            f.op = static_cast<Op>(op);
            if (hasOffset != 0) f.offset = offset;
            f.persistent = persistent != 0;
            faults->push_back(f);
        }
    }
    return true;
}

}  // namespace vexlo::sim
