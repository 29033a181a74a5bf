// The output relays. A disconnect stops the channel first and opens its relay 1 ms later, so a relay never
// opens under a running output; a connect closes the relay and writes the same word again after the pause.
#include "access/bus.h"
#include "core/channel_block.h"
#include "core/delay.h"
#include "core/entry_checks.h"

#include <algorithm>

using namespace vexlo;
using namespace vexlo::reg;

namespace {

inline constexpr double RELAY_SETTLING_SECONDS = 0.001;  // between the two writes of a connect or disconnect

[[nodiscard]] constexpr bool IsValidState(ViUInt16 state) {
    return state == VEXLO_DISCONNECTED || state == VEXLO_CONNECTED;
}

// One channel's connect (state 1) or disconnect (state 0), by read-modify-write of CH_CONTROL.
[[nodiscard]] ViStatus ConnectSequence(ViSession vi, ViBusAddress block, ViUInt16 state) {
    const Reg32 control = CH_CONTROL.In(block);
    ViUInt32 v = 0;
    if (ViStatus st = In32(vi, control, &v); st != VI_SUCCESS) return st;
    v = state == VEXLO_CONNECTED ? ch_control::OUTPUT_RELAY.Set(v) : ch_control::RUN.Clear(v);
    if (ViStatus st = Out32(vi, control, v); st != VI_SUCCESS) return st;
    vx_Delay(RELAY_SETTLING_SECONDS);
    if (state == VEXLO_DISCONNECTED) v = ch_control::OUTPUT_RELAY.Clear(v);
    return Out32(vi, control, v);
}

[[nodiscard]] ViStatus ReadRelay(ViSession vi, ViBusAddress block, ViUInt16* state) {
    ViUInt32 v = 0;
    if (ViStatus st = In32(vi, CH_CONTROL.In(block), &v); st != VI_SUCCESS) return st;
    *state = static_cast<ViUInt16>(ch_control::OUTPUT_RELAY.Get(v));
    return VI_SUCCESS;
}

}  // namespace

extern "C" {

VEXLO_API ViStatus VEXLO_CALL Vexlo_SingleChOutputConnect(ModuleSession* session, ViUInt16 channel, ViUInt16 state) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (!IsValidState(state)) return VI_ERROR_INV_PARAMETER;
    ViBusAddress block = 0;
    if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;
    return ConnectSequence(session->vi, block, state);
}

VEXLO_API ViStatus VEXLO_CALL Vexlo_QuerySingleChOutputConnect(ModuleSession* session, ViUInt16 channel,
                                                               ViUInt16* state) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (state == nullptr) return VI_ERROR_INV_PARAMETER;
    ViBusAddress block = 0;
    if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;
    return ReadRelay(session->vi, block, state);
}

// All 16 elements are checked before any channel is touched; then channels 1 to 16 in turn, each with its own
// element. A failure ends the call, and the channels before it keep their new state.
VEXLO_API ViStatus VEXLO_CALL Vexlo_MultiChOutputConnect(ModuleSession* session, const ViUInt16* states) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (states == nullptr) return VI_ERROR_INV_PARAMETER;
    if (!std::all_of(states, states + VEXLO_CHANNEL_COUNT, IsValidState)) return VI_ERROR_INV_PARAMETER;
    for (ViUInt16 channel = 1; channel <= VEXLO_CHANNEL_COUNT; ++channel) {
        ViBusAddress block = 0;
        if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;
        if (ViStatus st = ConnectSequence(session->vi, block, states[channel - 1]); st != VI_SUCCESS) return st;
    }
    return VI_SUCCESS;
}

// A failed read ends the call; the elements of the later channels are left as they were.
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryMultiChOutputConnect(ModuleSession* session, ViUInt16* states) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (states == nullptr) return VI_ERROR_INV_PARAMETER;
    for (ViUInt16 channel = 1; channel <= VEXLO_CHANNEL_COUNT; ++channel) {
        ViBusAddress block = 0;
        if (ViStatus st = GetChannelBlockOffset(channel, &block); st != VI_SUCCESS) return st;
        if (ViStatus st = ReadRelay(session->vi, block, &states[channel - 1]); st != VI_SUCCESS) return st;
    }
    return VI_SUCCESS;
}

}  // extern "C"
