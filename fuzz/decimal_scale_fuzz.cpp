// The rounding of w x 10^q from a power of five, fed directly: a 64-bit w and a power q across the table and a
// little beyond it, from the input's bytes. Where the rounding answers, its double must be the one strtod gives for
// the same decimal, bit for bit; where it declines, the reader converts with the library, which is always right.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "waveform/decimal_scale.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t RECORD = 10;  // w in 8 bytes, q in 2
    for (std::size_t at = 0; at + RECORD <= size; at += RECORD) {
        std::uint64_t w = 0;
        std::uint16_t raw = 0;
        std::memcpy(&w, data + at, sizeof w);
        std::memcpy(&raw, data + at + sizeof w, sizeof raw);
        const int q = static_cast<int>(raw % 700) - 360;  // the table's -342 to 308, and some way past both ends
        const std::uint64_t bits = vexlo::decimal::ScaleToDouble(w, q);
        if (bits == 0) continue;
        char text[48];
        std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(w), q);
        const double want = std::strtod(text, nullptr);
        if (std::bit_cast<std::uint64_t>(want) != bits) {
            std::fprintf(stderr, "%s: strtod %a, the rounding %a\n", text, want, std::bit_cast<double>(bits));
            std::abort();
        }
    }
    return 0;
}
