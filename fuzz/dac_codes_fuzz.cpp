// The store's block conversion of samples to DAC codes beside the one rule, value by value: over coefficients of
// the ranges a calibration may hold, values taken as raw bits, as points of the accepted range, as its bounds a few
// ulps off or as special values, and every lane width. Each width must refuse at the same first value and give
// every code before it exactly as ValueToDacCode does.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "analog/dac_code.h"

namespace {

using namespace vexlo;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::size_t MAX_VALUES = 600;  // more than two blocks of the store

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    [[nodiscard]] bool Empty() const { return pos_ >= size_; }
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint64_t Bits() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | Byte();
        return v;
    }
    double Fraction() { return static_cast<double>(Bits() >> 11) / 9007199254740992.0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

double Sample(Input& in, double max, double scale) {
    const std::uint8_t how = in.Byte();
    switch (how % 5) {
        case 0: {
            const std::uint64_t bits = in.Bits();
            double v = 0.0;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        case 1: return max * in.Fraction();
        case 2: {
            double v = (how & 0x80) != 0 ? max : 0.0;
            const int ulps = static_cast<int>(in.Byte() % 9) - 4;
            for (int i = 0; i < std::abs(ulps); ++i) v = std::nextafter(v, ulps > 0 ? INF : -INF);
            return v;
        }
        case 3: return static_cast<double>(in.Bits() % static_cast<std::uint64_t>(max * scale)) / scale;
        default: {
            const double specials[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                                       INF, -INF, std::numeric_limits<double>::denorm_min(),
                                       max, 15.0};
            return specials[in.Byte() % std::size(specials)];
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const bool current = (in.Byte() & 1) != 0;
    const double max = current ? CURRENT_MAX : VOLTAGE_MAX;
    const double scale = current ? CODES_PER_AMPERE : CODES_PER_VOLT;
    // The ranges a calibration record may hold, and a little beyond.
    const double gain = 0.97 + 0.06 * in.Fraction();
    const double offset = (in.Fraction() - 0.5) * (current ? 0.001 : 1.4);
    std::vector<double> values;
    while (!in.Empty() && values.size() < MAX_VALUES) values.push_back(Sample(in, max, scale));
    if (values.empty()) return 0;

    const auto count = static_cast<ViUInt32>(values.size());
    ViUInt32 want = count;
    std::vector<ViUInt32> codes(count);
    for (ViUInt32 i = 0; i < count; ++i) {
        if (!(values[i] >= 0.0 && values[i] <= max)) {
            want = i;
            break;
        }
        codes[i] = ValueToDacCode(values[i], gain, offset, scale);
    }
    const DacCodeRule rule = MakeDacCodeRule(max, gain, offset, scale);
    for (const DacCodeLanes lanes : {DacCodeLanes::One, DacCodeLanes::Two, DacCodeLanes::Four}) {
        std::vector<ViUInt32> got(count, 0xDEAD'BEEFu);
        const ViUInt32 accepted = ValuesToDacCodesIn(lanes, values.data(), count, rule, got.data());
        if (accepted != want) {
            std::fprintf(stderr, "lanes %d: %u values accepted, the rule accepts %u\n", static_cast<int>(lanes),
                         accepted, want);
            std::abort();
        }
        for (ViUInt32 i = 0; i < want; ++i) {
            if (got[i] != codes[i]) {
                std::fprintf(stderr, "lanes %d: value %u (%a, gain %a, offset %a): code %u, the rule gives %u\n",
                             static_cast<int>(lanes), i, values[i], gain, offset, got[i], codes[i]);
                std::abort();
            }
        }
    }
    return 0;
}
