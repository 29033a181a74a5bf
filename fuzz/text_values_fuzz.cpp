// The input as a waveform text file, read twice: with one fscanf(f, "%lf,") call after another, and with the
// driver's TextValueReader in chunks small and large, one value or many at a time. Both readings must give the same
// values, bit for bit (signs of zero and NaN payloads included), and end at the same value.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "waveform/text_value_reader.h"

namespace {

constexpr std::size_t MAX_VALUES = 4096;
// A chunk that holds any input (fuzz/run.sh and ctest pass -max_len=4096) in one read, as the reader's default chunk
// holds it, without allocating and releasing 64 KiB for every reading.
constexpr std::size_t WHOLE_INPUT = 4096;

// The bit patterns read go into vectors kept from one input to the next: the allocator under the sanitizers costs
// more than a short reading.
void ReadWithFscanf(std::string& text, std::vector<std::uint64_t>& bits) {
    bits.clear();
    std::FILE* f = fmemopen(text.data(), text.size(), "r");
    if (f == nullptr) std::abort();
    double v = 0.0;
    while (bits.size() < MAX_VALUES && std::fscanf(f, "%lf,", &v) == 1) bits.push_back(std::bit_cast<std::uint64_t>(v));
    std::fclose(f);
}

// batch 1 reads with Next, a larger batch with Read, batch values at a time.
void ReadWithReader(std::string& text, std::size_t chunk, std::size_t batch, std::vector<std::uint64_t>& bits) {
    bits.clear();
    std::FILE* f = fmemopen(text.data(), text.size(), "r");
    if (f == nullptr) std::abort();
    vexlo::TextValueReader reader(f, chunk);
    static std::vector<double> values(MAX_VALUES);  // once: zeroing 4096 values per reading costs more than it
    for (;;) {
        const std::size_t want = batch < MAX_VALUES - bits.size() ? batch : MAX_VALUES - bits.size();
        const std::size_t got = batch == 1 ? (reader.Next(values.data()) ? 1 : 0) : reader.Read(values.data(), want);
        for (std::size_t i = 0; i < got; ++i) bits.push_back(std::bit_cast<std::uint64_t>(values[i]));
        if (got < want || bits.size() == MAX_VALUES) break;
    }
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;  // fmemopen wants at least one byte
    static std::string text;
    text.assign(reinterpret_cast<const char*>(data), size);
    static std::vector<std::uint64_t> want;
    static std::vector<std::uint64_t> got;
    ReadWithFscanf(text, want);
    const struct {
        std::size_t chunk;
        std::size_t batch;
    } ways[] = {{1, 1}, {3, 5}, {WHOLE_INPUT, 1}, {WHOLE_INPUT, MAX_VALUES}};
    for (const auto& way : ways) {
        // One byte a time crosses a refill at every character; past the first kilobyte it finds nothing that
        // three bytes at a time does not, at a cost that would halve the rate.
        if (way.chunk == 1 && size > 1024) continue;
        ReadWithReader(text, way.chunk, way.batch, got);
        if (got != want) {
            std::fprintf(stderr, "chunk %zu, batch %zu: fscanf read %zu values, the reader %zu\n", way.chunk, way.batch,
                         want.size(), got.size());
            for (std::size_t i = 0; i < want.size() || i < got.size(); ++i) {
                std::fprintf(stderr, "  %zu: %016llx %016llx\n", i,
                             i < want.size() ? static_cast<unsigned long long>(want[i]) : 0ull,
                             i < got.size() ? static_cast<unsigned long long>(got[i]) : 0ull);
            }
            std::abort();
        }
    }
    return 0;
}
