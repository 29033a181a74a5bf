// The C face of the simulated chassis's control API, for bindings that cannot call C++ (Python's ctypes).
// No C++ exception leaves a function: an unknown slot or a failed allocation becomes -1.
#include "vexlo_simctl.h"

#include "support/simulated_facts.h"
#include "vexlo_sim/chassis.h"
#include "vexlo_sim/flash_presets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

// C linkage keeps the names unmangled, so a binding can look them up by the name written here, and
// default visibility keeps them exported even when the library is built with hidden symbols. The
// exported functions share one convention: the return value is only OK or FAILED, and results go
// out through pointers.
#define SIMCTL_API extern "C" __attribute__((visibility("default")))

namespace {

using vexlo::sim::Chassis;
using vexlo::sim::Module;

constexpr int OK = 0;
constexpr int FAILED = -1;

// Every exported function reaches the simulator through this accessor, so a fault set by one call
// and a trace read by another concern the same chassis.
Chassis& TheChassis() { return Chassis::Default(); }

// Runs the body and hands its int back as the result, so a body can also return FAILED itself. An
// exception not derived from std::exception is not caught here; noexcept then ends the process
// rather than letting it unwind into a C caller.
template <class F>
int Guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::exception&) {
        return FAILED;
    }
}

// Channels count from 1, so 0 is refused. Callers test this before they index by channel or
// compute channel - 1.
bool ValidChannel(uint16_t channel) { return channel >= 1 && channel <= vexlo::sim::ChannelBlocks::CHANNELS; }

// Channel c's waveform region in the module's memory.
constexpr uint32_t REGION_BYTES = 0x40'0000u;

}  // namespace

SIMCTL_API int vexlo_simctl_reset_chassis(void) {
    return Guarded([] {
        TheChassis().Reset();
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_power_cycle(int16_t slot) {
    return Guarded([&] {
        TheChassis().ModuleInSlot(slot).PowerCycle();
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_mark_initialised(int16_t slot) {
    using namespace vexlo::reg;
    return Guarded([&] {
        Module& m = TheChassis().ModuleInSlot(slot);
        // Read from the inside out: the current register value loses its startup bits, then gains
        // INITIALISED, and all other bits are written back as they were. Clearing before setting
        // means the clear cannot remove the new bit.
        m.Poke(MODULE_CTRL, module_ctrl::INITIALISED.Set(module_ctrl::STARTUP_BITS.Clear(m.Peek(MODULE_CTRL))));
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_peek(int16_t slot, uint32_t offset, uint32_t* value) {
    // The output is written only once Peek has returned, so a failed call leaves *value untouched.
    if (value == nullptr) return FAILED;
    return Guarded([&] {
        *value = TheChassis().ModuleInSlot(slot).Peek(offset);
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_poke(int16_t slot, uint32_t offset, uint32_t value) {
    return Guarded([&] {
        TheChassis().ModuleInSlot(slot).Poke(offset, value);
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_fail_call(uint64_t k, int32_t status) {
    return Guarded([&] {
        TheChassis().FailCall(k, status);
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_add_fault(int scope, int op, int has_offset, uint64_t offset, uint64_t skip,
                                      int32_t status, int persistent) {
    using vexlo::sim::FaultScope;
    using vexlo::sim::Op;
    // The casts below are valid only for values inside the enums, so these bounds rely on Op and
    // Out32 being the last enumerators of their types. An enumerator added after either one is
    // refused until its bound moves. The op is checked whatever the scope, so callers must always
    // pass one in range.
    if (scope < 0 || scope > static_cast<int>(FaultScope::Op)) return FAILED;
    if (op < 0 || op > static_cast<int>(Op::Out32)) return FAILED;
    return Guarded([&] {
        vexlo::sim::Fault fault;
        fault.scope = static_cast<FaultScope>(scope);
        fault.op = static_cast<Op>(op);
        // A separate flag says whether an offset was given, because 0 is itself a possible offset.
        // Without the flag the field keeps the default that Fault gives it.
        if (has_offset != 0) fault.offset = offset;
        fault.skip = skip;
        fault.status = status;
        fault.persistent = persistent != 0;
        TheChassis().AddFault(fault);
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_clear_faults(void) {
    return Guarded([] {
        TheChassis().ClearFaults();
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_timeout_facts(const char* resource, VexloTimeoutFacts* facts) {
    return Guarded([&] {
        if (facts == nullptr) return FAILED;
        *facts = vexlo::support::SimulatedTimeoutFacts(TheChassis(), resource);
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_override_pci_id(int16_t slot, int restore, uint32_t word) {
    return Guarded([&] {
        Module& m = TheChassis().ModuleInSlot(slot);
        // With restore set, word is ignored. The flag is needed because no value of word is
        // reserved to mean "no override".
        if (restore != 0) {
            m.OverridePciId(std::nullopt);
        } else {
            m.OverridePciId(word);
        }
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_set_output_error(int16_t slot, uint16_t channel, double error) {
    if (!ValidChannel(channel) || !std::isfinite(error)) return FAILED;  // the analog model computes with it
    return Guarded([&] {
        TheChassis().ModuleInSlot(slot).Channels().Hardware(channel).extraError = error;
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_stick_memory_data_line(int16_t slot, unsigned bit, int level) {
    // Bits run from 0 to 63. As the parameter is unsigned, a caller's -1 arrives as a huge number
    // and is refused here too.
    if (bit >= 64) return FAILED;
    return Guarded([&] {
        TheChassis().ModuleInSlot(slot).Memory().Storage().StickDataLine(bit, level != 0);
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_flip_memory_bit(int16_t slot, uint32_t address, unsigned bit) {
    if (bit >= 64) return FAILED;
    return Guarded([&] {
        TheChassis().ModuleInSlot(slot).Memory().Storage().FlipBit(address, bit);
        return OK;
    });
}

// This goes to one module's memory storage, where the stuck lines and flipped bits are applied.
// Faults from vexlo_simctl_add_fault are held by the chassis and have their own clearing call.
SIMCTL_API int vexlo_simctl_clear_memory_faults(int16_t slot) {
    return Guarded([&] {
        TheChassis().ModuleInSlot(slot).Memory().Storage().ClearFaults();
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_erase_data_flash(int16_t slot) {
    return Guarded([&] {
        vexlo::sim::EraseDataFlash(TheChassis().ModuleInSlot(slot));
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_erase_identity_flash(int16_t slot) {
    return Guarded([&] {
        vexlo::sim::EraseIdentityFlash(TheChassis().ModuleInSlot(slot));
        return OK;
    });
}

// Tracing must be on before the size or an entry can be read; both calls fail while it is off.
SIMCTL_API int vexlo_simctl_trace_enable(int on) {
    TheChassis().GetTrace().Enable(on != 0);
    return OK;
}

SIMCTL_API int vexlo_simctl_trace_clear(void) {
    TheChassis().GetTrace().Clear();
    return OK;
}

SIMCTL_API int vexlo_simctl_trace_size(uint64_t* size) {
    if (size == nullptr || !TheChassis().GetTrace().Enabled()) return FAILED;  // off: nothing to read, not "none"
    *size = TheChassis().GetTrace().Entries().size();
    return OK;
}

SIMCTL_API int vexlo_simctl_trace_entry(uint64_t i, int* op, uint64_t* offset, uint32_t* value, int32_t* status,
                                        double* time) {
    // All five outputs are required, even if the caller wants only one, since they are all written
    // below.
    if (op == nullptr || offset == nullptr || value == nullptr || status == nullptr || time == nullptr ||
        !TheChassis().GetTrace().Enabled()) {
        return FAILED;
    }
    const auto& entries = TheChassis().GetTrace().Entries();
    // With 3 entries, i may be 0 to 2, and 3 fails without touching the outputs.
    if (i >= entries.size()) return FAILED;
    const vexlo::sim::Access& a = entries[i];
    *op = static_cast<int>(a.op);
    *offset = a.offset;
    *value = a.value;
    *status = a.status;
    *time = a.time;
    return OK;
}

SIMCTL_API int vexlo_simctl_violation_count(int16_t slot, uint64_t* count) {
    if (count == nullptr) return FAILED;
    return Guarded([&] {
        *count = TheChassis().ModuleInSlot(slot).Violations().size();
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_violation(int16_t slot, uint64_t i, char* text, uint64_t size) {
    if (text == nullptr || size == 0) return FAILED;
    return Guarded([&] {
        const auto& all = TheChassis().ModuleInSlot(slot).Violations();
        if (i >= all.size()) return FAILED;
        // One byte is kept for the terminator, and size is at least 1 here, so size - 1 cannot
        // wrap. A 10-character text with size 4 gives 3 characters and the terminator. The call
        // still returns OK, so a cut text is not reported.
        const std::size_t n = std::min<std::size_t>(all[i].size(), size - 1);
        std::memcpy(text, all[i].data(), n);
        text[n] = '\0';
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_clear_violations(int16_t slot) {
    return Guarded([&] {
        TheChassis().ModuleInSlot(slot).ClearViolations();
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_state_error(char* text, uint64_t size) {
    if (text == nullptr || size == 0) return FAILED;
    // OK means the text was delivered, not that the chassis state is good; the caller has to look
    // at the text itself. It is cut to fit as in vexlo_simctl_violation.
    const std::string why = TheChassis().StateError();
    const std::size_t n = std::min<std::size_t>(why.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(text, why.data(), n);
    text[n] = '\0';
    return OK;
}

SIMCTL_API int vexlo_simctl_open_session_count(uint64_t* count) {
    if (count == nullptr) return FAILED;
    *count = TheChassis().OpenSessionCount();
    return OK;
}

SIMCTL_API int vexlo_simctl_now(double* seconds) {
    if (seconds == nullptr) return FAILED;
    *seconds = TheChassis().Now();
    return OK;
}

SIMCTL_API int vexlo_simctl_dc_output(int16_t slot, uint16_t channel, double* level) {
    if (level == nullptr || !ValidChannel(channel)) return FAILED;
    return Guarded([&] {
        *level = TheChassis().ModuleInSlot(slot).Channels().DcOutput(channel);
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_last_trigger(int16_t slot, uint16_t channel, int* triggered, double* time) {
    if (triggered == nullptr || time == nullptr || !ValidChannel(channel)) return FAILED;
    return Guarded([&] {
        // Having no trigger yet is a normal answer, not a failure: triggered becomes 0 and time
        // 0.0. Read triggered first, as time alone cannot tell this from a trigger at 0.0.
        const std::optional<double> last = TheChassis().ModuleInSlot(slot).Channels().Playback(channel).LastTrigger();
        *triggered = last.has_value() ? 1 : 0;
        *time = last.value_or(0.0);
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_sample_output(int16_t slot, uint16_t channel, double start, double interval,
                                          uint64_t count, double* levels) {
    // A null buffer is accepted when count is 0, but the slot is still looked up, so an unknown
    // slot fails even then.
    if ((levels == nullptr && count != 0) || !ValidChannel(channel)) return FAILED;
    return Guarded([&] {
        Module& m = TheChassis().ModuleInSlot(slot);
        // An open output relay leaves the terminal undriven: the scope sees 0 there, as the CLI's scope does.
        const bool connected = vexlo::reg::ch_control::OUTPUT_RELAY.IsSet(m.Channels().Channel(channel).control);
        // The relay is read once, so one state holds for the whole sweep. Each time is computed
        // from start instead of by repeated adding, which would build up rounding error: start 1.0
        // and interval 0.5 put sample 2 at 2.0.
        for (uint64_t k = 0; k < count; ++k) {
            levels[k] = connected ? m.Channels().OutputAt(channel, start + interval * static_cast<double>(k)) : 0.0;
        }
        return OK;
    });
}

SIMCTL_API int vexlo_simctl_read_samples(int16_t slot, uint16_t channel, uint32_t first, uint32_t count,
                                         uint16_t* codes) {
    if ((codes == nullptr && count != 0) || !ValidChannel(channel)) return FAILED;
    // A region holds 0x200000 samples. Testing first on its own keeps the subtraction from
    // wrapping, and subtracting avoids first + count, which could overflow 32 bits. With first
    // 0x1FFFFF one sample is left, so count 2 is refused.
    if (first > REGION_BYTES / 2 || count > REGION_BYTES / 2 - first) return FAILED;  // two bytes a sample
    return Guarded([&] {
        const vexlo::sim::WaveformMemory& memory = TheChassis().ModuleInSlot(slot).Memory().Storage();
        // Regions lie back to back in channel order: channel 1 starts at 0, channel 2 at 0x400000.
        // The base is in bytes, while first + k counts samples.
        const uint32_t base = REGION_BYTES * (channel - 1u);
        for (uint32_t k = 0; k < count; ++k) codes[k] = static_cast<uint16_t>(memory.Sample(base, first + k));
        return OK;
    });
}
