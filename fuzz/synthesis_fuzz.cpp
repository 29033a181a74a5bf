// Standard waveform synthesis over arbitrary real arguments, through Vexlo_ConfigWaveform on the simulated module
// (nominal calibration, channel 3 in the voltage or the current range). Each argument is taken from the input as
// raw bits, as a point of its accepted range, as one of its bounds a few ulps off, or as a special value. The
// accepted ranges decide: a call inside them succeeds, its N samples (as the synthesis makes them) lie within
// offset +- h, and the module holds N samples whose codes lie between those of offset - h and offset + h; a call
// outside them is refused with VI_ERROR_INV_PARAMETER and writes nothing.
#include "analog/dac_code.h"
#include "module_bench.h"
#include "waveform/synthesis.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace vexlo;

constexpr unsigned CHANNEL = 3;
constexpr ViBusAddress BLOCK = reg::CHANNEL_BLOCK_BASE + reg::CHANNEL_BLOCK_STRIDE * (CHANNEL - 1);
constexpr CalibrationRecord NOMINAL{1.0, 0.0, 1.0, 0.0, 0, 0};
constexpr double INF = std::numeric_limits<double>::infinity();

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint64_t Bits() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | Byte();
        return v;
    }
    // A value for a parameter whose accepted range is lo..hi.
    double Real(double lo, double hi) {
        const std::uint8_t how = Byte();
        const std::uint64_t bits = Bits();
        switch (how % 4) {
            case 0: {
                double v = 0.0;
                std::memcpy(&v, &bits, sizeof v);
                return v;
            }
            case 1: return lo + (hi - lo) * (static_cast<double>(bits >> 11) / 9007199254740992.0);
            case 2: {
                double v = (bits & 1) != 0 ? hi : lo;
                const int ulps = static_cast<int>((bits >> 1) % 9) - 4;
                for (int i = 0; i < std::abs(ulps); ++i) v = std::nextafter(v, ulps > 0 ? INF : -INF);
                return v;
            }
            default: {
                const double specials[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), INF, -INF,
                                           std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
                                           std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
                return specials[bits % std::size(specials)];
            }
        }
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The documented ranges, written out again here.
bool Accepted(ViUInt16 shape, double f, double amplitude, double offset, double phase, double duty, double bound) {
    const double h = amplitude * 0.5;
    if (!(h >= 0) || !(offset >= 0) || !(offset - h >= 0) || !(offset + h <= bound)) return false;
    if (!(phase >= -360.00000001 && phase <= 360.00000001)) return false;
    if (!(f >= 0.99999999 && f <= 50000.00001)) return false;
    if (shape == VEXLO_SHAPE_SQUARE && !(duty >= 19.99999999 && duty <= 80.00000001)) return false;
    return shape <= VEXLO_SHAPE_TRIANGLE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ModuleBench bench;
    Input in(data, size);
    const bool current = (in.Byte() & 1) != 0;
    const auto shape = static_cast<ViUInt16>(in.Byte() % 4);
    const double bound = current ? CURRENT_MAX : VOLTAGE_MAX;
    const double f = in.Real(0.99999999, 50000.00001);
    const double amplitude = in.Real(0.0, bound);
    const double offset = in.Real(0.0, bound);
    const double phase = in.Real(-360.00000001, 360.00000001);
    const double duty = in.Real(19.99999999, 80.00000001);

    sim::Module& m = bench.Module();
    const Reg32 control = reg::CH_CONTROL.In(BLOCK);
    m.Poke(control, current ? reg::ch_control::CURRENT_OUTPUT.mask : 0u);
    m.Poke(reg::CH_WAVE_LENGTH.In(BLOCK), 0xFFFF'FFFFu);
    ModuleSession& s = bench.Session();
    s.calRecords.fill(NOMINAL);
    const std::uint64_t callsBefore = sim::Chassis::Default().CallCount();

    const ViStatus st = Vexlo_ConfigWaveform(&s, CHANNEL, shape, f, amplitude, offset, phase, duty);
    const bool accepted = Accepted(shape, f, amplitude, offset, phase, duty, bound);
    char args[256];
    std::snprintf(args, sizeof args, "shape %u f %a amplitude %a offset %a phase %a duty %a %s", shape, f, amplitude,
                  offset, phase, duty, current ? "A" : "V");
    if (!accepted) {
        // Refused after the entry check and the read of CH_CONTROL: nothing written.
        if (st != VI_ERROR_INV_PARAMETER) fuzz::Fail("refused arguments gave " + std::to_string(st) + ": " + std::string(args));
        if (sim::Chassis::Default().CallCount() - callsBefore != 2) fuzz::Fail("a refused call went on: " + std::string(args));
        if (m.Peek(reg::CH_WAVE_LENGTH.In(BLOCK)) != 0xFFFF'FFFFu) fuzz::Fail("a refused call wrote: " + std::string(args));
        return 0;
    }
    if (st != VI_SUCCESS) fuzz::Fail("accepted arguments gave " + std::to_string(st) + ": " + std::string(args));

    const double h = amplitude * 0.5;
    SynthesizedWaveform wave;
    if (SynthesizeWaveform(shape, f, h, offset, phase, duty, &wave) != VI_SUCCESS) fuzz::Fail("synthesis: " + std::string(args));
    for (ViUInt32 i = 0; i < wave.count; ++i) {
        const double v = wave.samples[i];
        if (!(v >= offset - h && v <= offset + h)) {
            char value[64];
            std::snprintf(value, sizeof value, "sample %u of %u is %a, outside: ", i, wave.count, v);
            fuzz::Fail(value + std::string(args));
        }
    }
    const ViUInt32 n = m.Peek(reg::CH_WAVE_LENGTH.In(BLOCK)) + 1;
    if (n != wave.count || n == 0) fuzz::Fail("the module holds " + std::to_string(n) + " samples: " + std::string(args));
    const double scale = current ? CODES_PER_AMPERE : CODES_PER_VOLT;
    const ViUInt32 low = ValueToDacCode(offset - h, 1.0, 0.0, scale);
    const ViUInt32 high = ValueToDacCode(offset + h, 1.0, 0.0, scale);
    const sim::WaveformMemory& memory = m.Memory().Storage();
    for (ViUInt32 i = 0; i < n; ++i) {
        const ViUInt32 code = memory.Sample(reg::WAVEFORM_REGION_BYTES * (CHANNEL - 1), i);
        if (code < low || code > high) fuzz::Fail("code " + std::to_string(code) + " at " + std::to_string(i) + ": " + std::string(args));
    }
    bench.ExpectNoViolations();
    return 0;
}
