// The module's 64 MiB waveform memory of 64-bit words, behind the memory port. Pages are allocated on first
// write, so a chassis of modules costs only what was stored. Beyond the 64 MiB the module decodes two more
// addresses, 2^26 and 2^27, each with a word of its own: the address-line pass of the quick memory test reaches
// them. Faults for the memory tests: a word that reads back with one bit flipped, and data lines stuck at a level.
#pragma once

#include "access/register_map.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vexlo::sim {

class WaveformMemory {
public:
    static constexpr ViUInt32 BYTES = reg::WAVEFORM_MEMORY_BYTES;
    static constexpr ViUInt32 WORD_BYTES = reg::MEMORY_WORD_BYTES;
    static constexpr std::array<ViUInt32, 2> EXTRA_ADDRESSES{0x400'0000u, 0x800'0000u};

    WaveformMemory();

    // Whether the byte address names a word here: 8-aligned, inside the 64 MiB or one of the extra addresses.
    [[nodiscard]] bool Holds(ViUInt32 address) const {
        if (address % WORD_BYTES != 0) return false;
        if (address < BYTES) return true;
        for (const ViUInt32 a : EXTRA_ADDRESSES) {
            if (a == address) return true;
        }
        return false;
    }

    // Bus side: a word stored through MEM_WRITE_ADDR, loaded through MEM_READ_ADDR (with the faults). The caller
    // checks Holds first. A word of a page already written, with the contents brought in (and, for a load, no
    // flipped bit to look for), is handled here; the rest out of line.
    void Store(ViUInt32 address, std::uint64_t word) {
        if (!loader_ && address < BYTES) {
            const ViUInt32 index = address / WORD_BYTES;
            if (std::uint64_t* page = pages_[index / PAGE_WORDS].get(); page != nullptr) {
                changed_ = true;
                page[index % PAGE_WORDS] = word;
                return;
            }
        }
        StoreElsewhere(address, word);
    }
    [[nodiscard]] std::uint64_t Load(ViUInt32 address) const {
        if (!loader_ && flipped_.empty() && address < BYTES) {
            const ViUInt32 index = address / WORD_BYTES;
            const std::uint64_t* page = pages_[index / PAGE_WORDS].get();
            const std::uint64_t word = page != nullptr ? page[index % PAGE_WORDS] : 0u;
            return (word & ~stuckMask_) | (stuckLevels_ & stuckMask_);
        }
        return LoadElsewhere(address);
    }

    // Test side: the stored word without faults (0 where nothing was stored), and a store without the port.
    [[nodiscard]] std::uint64_t Word(ViUInt32 address) const;
    void SetWord(ViUInt32 address, std::uint64_t word) { Store(address, word); }
    // Sample index of the region that starts at byte address base, as the playback reads it (faults included).
    [[nodiscard]] ViUInt32 Sample(ViUInt32 base, ViUInt32 index) const;
    [[nodiscard]] std::size_t AllocatedBytes() const;

    // Whole pages, for the state file: nullptr for a page never written; a page's words stored as given.
    static constexpr ViUInt32 PAGE_WORDS = 8192;  // 64 KiB pages
    static constexpr ViUInt32 PAGES = BYTES / WORD_BYTES / PAGE_WORDS;
    [[nodiscard]] const std::uint64_t* Page(ViUInt32 page) const {
        Ensure();
        return pages_.at(page).get();
    }
    void PutPage(ViUInt32 page, const std::uint64_t* words);

    // Contents kept elsewhere (the state file), brought in by the loader on the first use of the memory: most
    // runs of a tool never touch waveform memory, and it can hold 64 MiB.
    void SetLoader(std::function<void(WaveformMemory&)> loader) { loader_ = std::move(loader); }

    // Whether contents or faults changed since MarkUnchanged: the state file rewrites the memory only then.
    [[nodiscard]] bool Changed() const { return changed_; }
    void MarkUnchanged() { changed_ = false; }

    // Contents are lost at power-up; the faults are the hardware's and stay.
    void Clear();

    void FlipBit(ViUInt32 address, unsigned bit);        // this word reads back with bit 0-63 inverted
    void StickDataLine(unsigned bit, bool level);        // bit 0-63 of every word reads back as level
    void ClearFaults();

    struct FlippedBit {
        ViUInt32 address;
        std::uint64_t mask;
    };
    [[nodiscard]] const std::vector<FlippedBit>& FlippedBits() const {
        Ensure();
        return flipped_;
    }
    [[nodiscard]] std::uint64_t StuckMask() const {
        Ensure();
        return stuckMask_;
    }
    [[nodiscard]] std::uint64_t StuckLevels() const {
        Ensure();
        return stuckLevels_;
    }
    void SetFaults(std::vector<FlippedBit> flipped, std::uint64_t stuckMask, std::uint64_t stuckLevels);

private:
    void StoreElsewhere(ViUInt32 address, std::uint64_t word);
    [[nodiscard]] std::uint64_t LoadElsewhere(ViUInt32 address) const;
    [[nodiscard]] const std::uint64_t* Find(ViUInt32 address) const;
    // Runs the loader once, before anything reads or changes the memory.
    void Ensure() const {
        if (loader_) RunLoader();
    }
    void RunLoader() const;

    std::vector<std::unique_ptr<std::uint64_t[]>> pages_;
    std::array<std::uint64_t, EXTRA_ADDRESSES.size()> extra_{};
    std::vector<FlippedBit> flipped_;
    std::uint64_t stuckMask_ = 0;
    std::uint64_t stuckLevels_ = 0;
    bool changed_ = false;
    mutable std::function<void(WaveformMemory&)> loader_;
};

}  // namespace vexlo::sim
