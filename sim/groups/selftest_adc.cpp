/*
 * Models a converter that measures the connected channel output. A rising ADC_START begins a
 * conversion, and no timer ends it: Settle, called first by Read and Write, completes it once the
 * time has passed and the start bit is low. Peek shows the same word without moving the conversion
 * on.
 */
#include "vexlo_sim/groups/selftest_adc.h"

#include "vexlo_sim/module.h"
#include "vexlo_sim/state_codec.h"

#include <algorithm>
#include <cmath>

namespace vexlo::sim {

using namespace vexlo::reg::selftest_adc;

namespace {
// Of the bits the module does not own, only these are stored; the rest read as 0.
constexpr ViUInt32 WRITABLE = ADC_START.mask | ADC_INPUT_ENABLE.mask;
static_assert((WRITABLE & vexlo::reg::RowOf("SELFTEST_ADC").moduleOwned) == 0);
}

void SelfTestAdc::Map(RegisterTable& table) {
    table.Attach("SELFTEST_ADC", this);
}

void SelfTestAdc::Settle() {
    // While ADC_START stays set the conversion never completes, however long ago it began.
    if (converting_ && !ADC_START.IsSet(control_) && module_.Now() >= startedAt_ + CONVERSION_TIME) {
        converting_ = false;
        // The level is taken when the conversion settles, not when it was started.
        result_ = Measure();
        ++conversions;
    }
}

ViUInt32 SelfTestAdc::Measure() const {
    if (!ADC_INPUT_ENABLE.IsSet(control_)) return 0;
    double level = 0.0;
    Range range = Range::Voltage;
    if (!module_.Channels().ConnectedOutput(&level, &range)) return 0;
    const double volts = range == Range::Voltage ? level / DIVIDER : level * SENSE_OHMS;
    // Half of FULL_SCALE_VOLTS gives 32768 before the clamp. Negative levels become 0, as
    // converting a negative double to unsigned is undefined.
    const double units = std::clamp(std::round(volts * 65536.0 / FULL_SCALE_VOLTS), 0.0,
                                    static_cast<double>(ADC_RESULT.max));
    return ADC_RESULT.Put(0, static_cast<ViUInt32>(units));
}

ViUInt32 SelfTestAdc::Peek(ViBusAddress) const {
    const bool busy = converting_ && !faults.neverBusy;
    return control_ | result_ | (busy ? ADC_BUSY.mask : 0u);
}

ViUInt32 SelfTestAdc::Read(ViBusAddress offset) {
    Settle();
    return Peek(offset);
}

void SelfTestAdc::Write(ViBusAddress, ViUInt32 value) {
    // Settles under the old control word, so a finished conversion is completed before a new
    // request is judged; otherwise converting_ would still be set and the request ignored.
    Settle();
    const bool request = ADC_START.IsSet(value) && !ADC_START.IsSet(control_);
    control_ = value & WRITABLE;
    if (request && !converting_) {
        converting_ = true;
        startedAt_ = module_.Now();
        if (faults.neverBusy) {
            // Converts all the same, without ever showing it.
            converting_ = false;
            result_ = Measure();
            ++conversions;
        }
    }
}

void SelfTestAdc::Poke(ViBusAddress, ViUInt32 value) {
    control_ = value & WRITABLE;
    result_ = value & ADC_RESULT.mask;
}

// The fault switch and the conversion count survive a power-up.
void SelfTestAdc::PowerUp() {
    control_ = 0;
    result_ = 0;
    converting_ = false;
}

void SelfTestAdc::SaveState(StateWriter& w) const { w.Put(static_cast<std::uint8_t>(faults.neverBusy)); }

bool SelfTestAdc::LoadState(std::string_view bytes, std::string* error) {
    StateReader b(bytes);
    std::uint8_t neverBusy = 0;
    // Truncated input leaves the fault switch unchanged; error must not be null.
    if (!b.Get(&neverBusy)) return *error = "truncated", false;
    faults.neverBusy = neverBusy != 0;
    return true;
}

}  // namespace vexlo::sim
