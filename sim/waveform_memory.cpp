/*
 * Keeps a sparse store of 64-bit words in pages that are allocated on first need, plus a few extra
 * words at fixed addresses beyond the paged range. Methods that touch the contents call Ensure()
 * first, and those that alter them also set changed_. Faults are held apart from the stored words
 * and applied only on the load path, so clearing the faults brings the stored data back unaltered.
 */
#include "vexlo_sim/waveform_memory.h"

#include <algorithm>

namespace vexlo::sim {

WaveformMemory::WaveformMemory() : pages_(PAGES) {}

void WaveformMemory::RunLoader() const {
    // Moved out and cleared before the call, so methods the loader calls on this object find
    // loader_ already empty instead of starting it again.
    const std::function<void(WaveformMemory&)> loader = std::move(loader_);
    loader_ = nullptr;
    // The memory is logically unchanged by being brought in: const for its users.
    loader(const_cast<WaveformMemory&>(*this));
}

const std::uint64_t* WaveformMemory::Find(ViUInt32 address) const {
    Ensure();
    if (address >= BYTES) {
        for (std::size_t i = 0; i < EXTRA_ADDRESSES.size(); ++i) {
            if (EXTRA_ADDRESSES[i] == address) return &extra_[i];
        }
        return nullptr;
    }
    // The division rounds down, so an address inside a word finds that whole word.
    const ViUInt32 word = address / WORD_BYTES;
    const std::uint64_t* page = pages_[word / PAGE_WORDS].get();
    return page != nullptr ? page + word % PAGE_WORDS : nullptr;
}

void WaveformMemory::StoreElsewhere(ViUInt32 address, std::uint64_t word) {
    Ensure();
    changed_ = true;
    if (address >= BYTES) {
        for (std::size_t i = 0; i < EXTRA_ADDRESSES.size(); ++i) {
            if (EXTRA_ADDRESSES[i] == address) extra_[i] = word;
        }
        return;
    }
    const ViUInt32 index = address / WORD_BYTES;
    std::unique_ptr<std::uint64_t[]>& page = pages_[index / PAGE_WORDS];
    if (!page) {
        if (word == 0) return;  // an untouched page already reads 0
        page = std::make_unique<std::uint64_t[]>(PAGE_WORDS);
    }
    page[index % PAGE_WORDS] = word;
}

std::uint64_t WaveformMemory::Word(ViUInt32 address) const {
    const std::uint64_t* slot = Find(address);
    return slot != nullptr ? *slot : 0u;
}

std::uint64_t WaveformMemory::LoadElsewhere(ViUInt32 address) const {
    Ensure();
    std::uint64_t word = Word(address);
    for (const FlippedBit& f : flipped_) {
        if (f.address == address) word ^= f.mask;
    }
    // Stuck lines are applied last and override both stored data and flips. Two flips of the same
    // bit at one address cancel out.
    return (word & ~stuckMask_) | (stuckLevels_ & stuckMask_);
}

ViUInt32 WaveformMemory::Sample(ViUInt32 base, ViUInt32 index) const {
    // With four samples per word, index 5 lies in the second word, shifted by 16: bits 16 to 31.
    const ViUInt32 address = base + index / reg::SAMPLES_PER_WORD * WORD_BYTES;
    const unsigned shift = 16u * (index % reg::SAMPLES_PER_WORD);
    return static_cast<ViUInt32>((Load(address) >> shift) & 0xFFFFu);
}

std::size_t WaveformMemory::AllocatedBytes() const {
    Ensure();
    std::size_t pages = 0;
    for (const auto& p : pages_) pages += p ? 1 : 0;
    return pages * PAGE_WORDS * sizeof(std::uint64_t);
}

void WaveformMemory::Clear() {
    Ensure();
    changed_ = true;
    // Dropped pages read as 0 again; faults stay in force.
    for (auto& p : pages_) p.reset();
    extra_.fill(0);
}

void WaveformMemory::FlipBit(ViUInt32 address, unsigned bit) {
    Ensure();
    changed_ = true;
    flipped_.push_back(FlippedBit{address, std::uint64_t{1} << (bit % 64)});
}

void WaveformMemory::StickDataLine(unsigned bit, bool level) {
    Ensure();
    changed_ = true;
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    stuckMask_ |= mask;
    stuckLevels_ = level ? stuckLevels_ | mask : stuckLevels_ & ~mask;
}

void WaveformMemory::PutPage(ViUInt32 page, const std::uint64_t* words) {
    Ensure();
    changed_ = true;
    // at() throws for a page number out of range; words must supply PAGE_WORDS entries, which are
    // copied.
    std::unique_ptr<std::uint64_t[]>& p = pages_.at(page);
    if (!p) p = std::make_unique<std::uint64_t[]>(PAGE_WORDS);
    std::copy(words, words + PAGE_WORDS, p.get());
}

void WaveformMemory::SetFaults(std::vector<FlippedBit> flipped, std::uint64_t stuckMask, std::uint64_t stuckLevels) {
    Ensure();
    changed_ = true;
    flipped_ = std::move(flipped);
    stuckMask_ = stuckMask;
    stuckLevels_ = stuckLevels;
}

void WaveformMemory::ClearFaults() {
    Ensure();
    changed_ = true;
    flipped_.clear();
    stuckMask_ = 0;
    stuckLevels_ = 0;
}

}  // namespace vexlo::sim
