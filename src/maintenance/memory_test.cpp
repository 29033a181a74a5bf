#include "maintenance/memory_test.h"

#include "maintenance/pattern_generator.h"
#include "waveform/memory_word.h"

namespace vexlo {

namespace {

constexpr ViUInt32 MEMORY_BYTES = 0x400'0000;        // 64 MiB of waveform memory
constexpr ViUInt32 LAST_WORD = MEMORY_BYTES - 8;     // 0x3FFFFF8
constexpr ViUInt32 WORD_BYTES = 8;
constexpr ViUInt32 ALL_ONES = 0xFFFF'FFFFu;
constexpr unsigned DATA_LINE_STEPS = 8;
constexpr ViUInt32 FIRST_POWER_ADDRESS = 8;

// A walking bit in both halves at address 0, with all ones written at the far end in between, so that a data
// line stuck to its neighbour or held by the last bus value shows at address 0.
[[nodiscard]] ViStatus DataLinePass(ViSession vi) {
    for (unsigned k = 0; k < DATA_LINE_STEPS; ++k) {
        const ViUInt32 low = 1u << k;
        const ViUInt32 high = 2u << k;
        if (ViStatus st = WriteMemoryWord(vi, 0, low, high); st != VI_SUCCESS) return st;
        if (ViStatus st = WriteMemoryWord(vi, LAST_WORD, ALL_ONES, ALL_ONES); st != VI_SUCCESS) return st;
        ViUInt32 readLow = 0;
        ViUInt32 readHigh = 0;
        if (ViStatus st = ReadMemoryWord(vi, 0, &readLow, &readHigh); st != VI_SUCCESS) return st;
        if (readLow != low || readHigh != high) return VI_ERROR_IO;
    }
    return VI_SUCCESS;
}

// Writes a pseudo-random word at every address the walk visits, then regenerates the sequence from the same
// seed and compares.
template <class Walk>
[[nodiscard]] ViStatus PatternPass(ViSession vi, Walk walk) {
    PatternGenerator writer(1);
    if (ViStatus st = walk([&](ViUInt32 address) {
            const ViUInt32 low = writer.Next();
            const ViUInt32 high = writer.Next();
            return WriteMemoryWord(vi, address, low, high);
        });
        st != VI_SUCCESS) {
        return st;
    }
    PatternGenerator reader(1);
    return walk([&](ViUInt32 address) -> ViStatus {
        const ViUInt32 low = reader.Next();
        const ViUInt32 high = reader.Next();
        ViUInt32 readLow = 0;
        ViUInt32 readHigh = 0;
        if (ViStatus st = ReadMemoryWord(vi, address, &readLow, &readHigh); st != VI_SUCCESS) return st;
        return readLow == low && readHigh == high ? VI_SUCCESS : VI_ERROR_IO;
    });
}

// Byte addresses 8, 16, 32, ... doubling after each word, up to and including the first above the 64 MiB
// (2^27): one word per address line.
template <class Step>
[[nodiscard]] ViStatus EveryAddressLine(Step step) {
    for (ViUInt32 address = FIRST_POWER_ADDRESS;; address *= 2) {
        if (ViStatus st = step(address); st != VI_SUCCESS) return st;
        if (address > MEMORY_BYTES) return VI_SUCCESS;
    }
}

template <class Step>
[[nodiscard]] ViStatus EveryWord(Step step) {
    for (ViUInt32 address = 0; address <= LAST_WORD; address += WORD_BYTES) {
        if (ViStatus st = step(address); st != VI_SUCCESS) return st;
    }
    return VI_SUCCESS;
}

}  // namespace

ViStatus QuickMemoryTest(ViSession vi) {
    if (ViStatus st = DataLinePass(vi); st != VI_SUCCESS) return st;
    return PatternPass(vi, [](auto step) { return EveryAddressLine(step); });
}

ViStatus FullMemoryTest(ViSession vi) {
    if (ViStatus st = DataLinePass(vi); st != VI_SUCCESS) return st;
    return PatternPass(vi, [](auto step) { return EveryWord(step); });
}

}  // namespace vexlo
