// Why a call was refused, for people: the export, the argument to blame, its value with its unit, the valid range
// or set, and what usually helps. The driver's status stays the authority: the explanation is worked out after
// the driver refused, from the arguments the caller gave and the documented ranges, taken in the order the export
// checks them, and only among the checks that give the status the driver returned. It never replaces the call.
//
// The tool, the Python package and the module server all explain through this one table:
//
//     const vexlo::support::CallArg args[] = {{"channel", 1}, {"level", 31.0}};
//     const auto why = vexlo::support::ExplainCall(session, "Vexlo_ConfigureDcAmplitude", status, args);
//     // why.text: "Vexlo_ConfigureDcAmplitude: level 31 V is outside 0 to 30 V for channel 1 in voltage mode
//     //            (VI_ERROR_INV_PARAMETER, 0xBFFF0078)"
//     // why.argument "level", why.value "31 V", why.valid "0 to 30 V"
#pragma once

#include <vexlo/vexlo.h>

#include <span>
#include <string>
#include <string_view>
#include <type_traits>

extern "C" {
// Where a time-out came from, as far as the caller can tell; all zero when it cannot (a real module says no
// more than its status). The simulated module's fault controls tell (support/simulated_facts.h): the register
// access an injected fault failed, and the flash devices made not to answer. Plain C, so that the Python
// package passes it through ctypes as it is.
struct VexloTimeoutFacts {
    int accessTimedOut;          // a register access itself returned the time-out (the bus gave up on the module)
    int write;                   // that access was a write (else a read)
    int configSpace;             // in PCI configuration space (else BAR0)
    unsigned long long offset;   // its offset
    int flashStaysBusy[2];       // [0] the data flash, [1] the FPGA flash: FLASH_BUSY never falls
    int flashNoAcknowledge[2];   // the flash ignores requests: FLASH_BUSY never rises after FLASH_START
    int flashNoCompletion[2];    // the flash accepts requests and never finishes one
    int simulated;               // the facts come from the simulated module's fault controls
};
}

namespace vexlo::support {

// One argument of a call as the caller passed it, under its name in the public header ("level", "channel",
// "samplePeriod"). Numbers in the export's own units (volts or amperes, hertz, microseconds, percent, degrees);
// texts (file names, dates, resource names) through `text`. Pointers and arrays are left out, or given as
// numbers that sum them up (for the samples of a waveform: "minimum" and "maximum").
struct CallArg {
    std::string_view name;
    double number = 0.0;
    const char* text = nullptr;  // non-null for a text argument

    CallArg() = default;
    template <class T>
        requires std::is_arithmetic_v<T>
    constexpr CallArg(std::string_view n, T value) : name(n), number(static_cast<double>(value)) {}
    constexpr CallArg(std::string_view n, const char* value) : name(n), text(value) {}
    constexpr CallArg(std::string_view n, double value, const char* t) : name(n), number(value), text(t) {}
};

// What is known about the module when the call was refused, learned after the refusal (ReadCallState below
// asks the module through the exports). Unknown fields keep their defaults and the text says less.
struct CallState {
    static constexpr int UNKNOWN = -1;
    int outputMode = UNKNOWN;       // the channel's VEXLO_MODE_VOLTAGE or VEXLO_MODE_CURRENT
    unsigned runningMask = 0;       // bit c - 1: channel c runs (or its status is not idle)
    bool runningKnown = false;
    VexloTimeoutFacts timeout{};    // where a VI_ERROR_TMO came from, when the caller can tell
};

// Who reads the hint: it names the tool's command, the Python call, or the export (for the module server and
// any other client of the C interface).
enum class Audience { Tool = 0, Python = 1, Export = 2 };

struct Explanation {
    std::string text;      // the whole line, as printed
    std::string reason;    // the line without the export name and status: "level 31 V is outside 0 to 30 V ..."
    std::string argument;  // the argument to blame ("level"), empty when no argument is
    std::string value;     // its value with its unit ("31 V")
    std::string valid;     // the valid range or set ("0 to 30 V")
    std::string hint;      // what usually helps, may be empty
};

// The explanation of a status an export returned. Success and warnings are explained too (the status' meaning).
[[nodiscard]] Explanation Explain(std::string_view exportName, ViStatus status, std::span<const CallArg> args,
                                  const CallState& state, Audience audience = Audience::Tool);

// The value of a named argument, or nullptr.
[[nodiscard]] const CallArg* FindArg(std::span<const CallArg> args, std::string_view name);

// Reads what Explain can use through the exports: the mode of `channel` (when 1..16) and which channels run.
// Inline so that it binds to whichever driver its caller links (the shared library, or the tests' archive).
// Failing queries leave their fields unknown; they never change the module.
[[nodiscard]] inline CallState ReadCallState(ModuleSession* session, int channel) {
    CallState state;
    if (session == nullptr) return state;
    if (channel >= 1 && channel <= VEXLO_CHANNEL_COUNT) {
        ViUInt16 function = 0;
        ViUInt16 mode = 0;
        if (Vexlo_QueryOutputFunction(session, static_cast<ViUInt16>(channel), &function, &mode) == VI_SUCCESS) {
            state.outputMode = mode;
        }
    }
    state.runningKnown = true;
    for (ViInt16 c = 1; c <= VEXLO_CHANNEL_COUNT; ++c) {
        ViInt32 status = 0;
        if (Vexlo_QueryChannelStatus(session, c, &status) != VI_SUCCESS) {
            state.runningKnown = false;
            break;
        }
        if (status != 0) state.runningMask |= 1u << (c - 1);
    }
    return state;
}

// Explain after reading the state of the channel the call names (its "channel" argument). `timeout` is what the
// caller learned of a time-out's cause, gathered before anything else is asked of the module.
[[nodiscard]] inline Explanation ExplainCall(ModuleSession* session, std::string_view exportName, ViStatus status,
                                             std::span<const CallArg> args, Audience audience = Audience::Tool,
                                             const VexloTimeoutFacts& timeout = {}) {
    const CallArg* channel = FindArg(args, "channel");
    CallState state =
        status < VI_SUCCESS && status != VI_ERROR_CONN_LOST && status != VI_ERROR_INV_OBJECT
            ? ReadCallState(session, channel != nullptr ? static_cast<int>(channel->number) : 0)
            : CallState{};
    state.timeout = timeout;
    return Explain(exportName, status, args, state, audience);
}

// "31 V", "10 mA", "1 kHz", "3 µs": a value with its unit, as the explanations print it. Units: "V", "A" (shown
// in mA below 1 A), "Hz", "us", "%", "deg", "" (none).
[[nodiscard]] std::string FormatValue(double value, std::string_view unit);

}  // namespace vexlo::support

extern "C" {
// For bindings (Python, ctypes): the same explanation in fixed buffers, always NUL-terminated (a longer text is
// cut). `args` may be null when `argCount` is 0. `audience` is 0 tool, 1 Python, 2 export. Returns 0.
struct VexloCallArg {
    const char* name;
    double number;
    const char* text;
};
struct VexloExplanation {
    char text[1024];
    char reason[768];
    char argument[64];
    char value[128];
    char valid[256];
    char hint[256];
};
int vexlo_explain(const char* exportName, ViStatus status, const struct VexloCallArg* args, int argCount,
                  int outputMode, unsigned runningMask, int runningKnown, int audience, struct VexloExplanation* out);
// The same with what is known of a time-out's cause (`timeout` may be null: nothing is).
int vexlo_explain_with_timeout(const char* exportName, ViStatus status, const struct VexloCallArg* args,
                               int argCount, int outputMode, unsigned runningMask, int runningKnown, int audience,
                               const struct VexloTimeoutFacts* timeout, struct VexloExplanation* out);
}
