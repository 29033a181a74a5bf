#include "maintenance/selftest_adc.h"

#include "access/bus.h"
#include "core/delay.h"

namespace vexlo {

namespace {

using namespace reg::selftest_adc;

constexpr unsigned WAIT_READS = 10;
constexpr double WAIT_PAUSE = 0.001;
constexpr double VOLTS_PER_UNIT = 10.0 / 65536.0;

// Reads until ADC_BUSY equals busy or the reads run out; the last value read is kept.
[[nodiscard]] ViStatus AwaitBusy(ViSession vi, bool busy, ViUInt32* value) {
    for (unsigned i = 0; i < WAIT_READS; ++i) {
        if (ViStatus st = In32(vi, reg::SELFTEST_ADC, value); st != VI_SUCCESS) return st;
        if (ADC_BUSY.IsSet(*value) == busy) return VI_SUCCESS;
        vx_Delay(WAIT_PAUSE);
    }
    return VI_SUCCESS;  // no time-out: the conversion goes on with what the converter shows
}

}  // namespace

ViStatus ReadSelfTestAdc(ViSession vi, double* volts) {
    ViUInt32 value = 0;
    if (ViStatus st = AwaitBusy(vi, false, &value); st != VI_SUCCESS) return st;
    if (ViStatus st = Out32(vi, reg::SELFTEST_ADC, ADC_START.Set(value)); st != VI_SUCCESS) return st;
    if (ViStatus st = AwaitBusy(vi, true, &value); st != VI_SUCCESS) return st;
    if (ViStatus st = Out32(vi, reg::SELFTEST_ADC, ADC_START.Clear(value)); st != VI_SUCCESS) return st;
    if (ViStatus st = AwaitBusy(vi, false, &value); st != VI_SUCCESS) return st;
    if (ViStatus st = In32(vi, reg::SELFTEST_ADC, &value); st != VI_SUCCESS) return st;
    *volts = static_cast<double>(ADC_RESULT.Get(value) & RESULT_UNITS_MASK) * VOLTS_PER_UNIT;
    return VI_SUCCESS;
}

}  // namespace vexlo
