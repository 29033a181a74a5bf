/*
 * Turns a call named by the page, with its JSON arguments, into one driver call on the module's
 * session, and turns the module's settings into JSON. RunPanelCall finds the name in Table, whose
 * entry reads its arguments through Args, and either refuses before the driver is reached or makes
 * the call and wraps its status in a CallResult. ModuleState goes the other way, querying the
 * driver setting by setting and marking what could not be read instead of giving up. The table is
 * constant once built and nothing here takes a lock, so callers must see to it that calls on one
 * session don't overlap.
 */
#include "panel_calls.h"

#include "access/visa.h"
#include "context.h"
#include "json_reader.h"
#include "output_preview.h"
#include "progress.h"
#include "sim_access.h"
#include "register_names.h"
#include "support/explain.h"
#include "values.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>

namespace vexlo::cli {

using panel::JsonValue;

namespace {

// Reads the named arguments of one call; the first that is missing or does not fit its C type refuses the call.
class Args {
public:
    // Keeps a reference, not a copy: the JSON object must outlive this reader. RunPanelCall meets
    // this by creating the reader on its stack for the length of one call.
    explicit Args(const JsonValue& args) : args_(args) {}

    // Leaves *out untouched on refusal, so the caller's initial value stays.
    bool U16(const char* name, ViUInt16* out) {
        const double v = Number(name);
        // Number gives 0.0 on failure, which is also a legal argument, so ok_ is what tells a
        // missing number from a real zero.
        if (!ok_) return false;
        // The range must be checked before the cast, because converting a double that does not fit
        // an integer type is undefined. Comparing with floor refuses fractions and also NaN, which
        // passes both range tests but is unequal to itself: 65535 is taken, 65536, -1 and 2.5 are
        // refused.
        if (v < 0 || v > std::numeric_limits<ViUInt16>::max() || v != std::floor(v)) {
            return Fail(std::string(name) + " " + Format(v) + " is not a whole number from 0 to 65535");
        }
        *out = static_cast<ViUInt16>(v);
        return true;
    }
    bool U32(const char* name, ViUInt32* out) {
        const double v = Number(name);
        if (!ok_) return false;
        // The same test as U16 with the 32-bit limit. A double holds whole numbers exactly up to
        // 2^53, so 4294967295 is compared without rounding.
        if (v < 0 || v > std::numeric_limits<ViUInt32>::max() || v != std::floor(v)) {
            return Fail(std::string(name) + " " + Format(v) + " is not a whole number from 0 to 4294967295");
        }
        *out = static_cast<ViUInt32>(v);
        return true;
    }
    // Checks only that the argument is a number. No range is applied here, so a level or frequency
    // out of bounds goes on to the driver call, whose status has to report it.
    bool Real(const char* name, ViReal64* out) {
        const double v = Number(name);
        if (!ok_) return false;
        *out = v;
        return true;
    }
    bool Text(const char* name, std::string* out) {
        const JsonValue* v = args_.Find(name);
        if (v == nullptr || !v->IsString()) return Fail(std::string("the text argument ") + name + " is missing");
        *out = v->String();
        return true;
    }
    // Takes exactly count items, neither fewer nor more, so out must have room for count values.
    // The items are stored as they are checked: if the third is bad, the first two have already
    // been written, and the caller must not use the array after a refusal.
    bool U16Array(const char* name, ViUInt16* out, std::size_t count) {
        const JsonValue* v = args_.Find(name);
        if (v == nullptr || !v->IsArray() || v->Items().size() != count) {
            return Fail(std::string(name) + " must be a list of " + std::to_string(count) + " numbers");
        }
        for (std::size_t i = 0; i < count; ++i) {
            const JsonValue& item = v->Items()[i];
            if (!item.IsNumber() || item.Number() < 0 || item.Number() > 65535 ||
                item.Number() != std::floor(item.Number())) {
                return Fail(std::string(name) + " must hold whole numbers from 0 to 65535");
            }
            out[i] = static_cast<ViUInt16>(item.Number());
        }
        return true;
    }
    [[nodiscard]] bool Ok() const { return ok_; }
    [[nodiscard]] const std::string& Why() const { return why_; }

private:
    // Once any argument has failed, later reads return at once without a lookup, so a chain of
    // reads can't replace the first reason with a later one.
    double Number(const char* name) {
        if (!ok_) return 0.0;
        const JsonValue* v = args_.Find(name);
        if (v == nullptr || !v->IsNumber()) {
            Fail(std::string("the number argument ") + name + " is missing");
            return 0.0;
        }
        return v->Number();
    }
    // Records the first reason only and returns false in every case, so that a reader can refuse
    // with a single return statement.
    bool Fail(std::string why) {
        if (ok_) why_ = std::move(why);
        ok_ = false;
        return false;
    }
    // 17 significant digits are enough to tell any two doubles apart, so a refused value just off
    // a whole number does not print as that whole number. The longest result, with sign, point and
    // a three-digit exponent, is 24 characters and fits the buffer.
    static std::string Format(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", v);
        return text;
    }

    const JsonValue& args_;
    bool ok_ = true;
    std::string why_;
};

using Runner = std::function<CallResult(ModuleSession*, Args&)>;

// Wraps the status of a call that reached the driver or VISA. The changes flag comes from the
// caller and not from the status, so a setting call that failed is still marked as changing the
// module; a pure read such as Peek passes false.
CallResult Sent(ViStatus status, bool changes = true) {
    CallResult r;
    r.sent = true;
    r.status = status;
    r.changes = changes;
    return r;
}

// A call made, with the explanation of its status from the support library's table when it was not a plain
// success: the arguments under their names in the public header, in the export's units.
CallResult Done(ModuleSession* s, std::string_view name, ViStatus status,
                std::initializer_list<support::CallArg> args = {}) {
    CallResult r = Sent(status);
    // Compares for inequality rather than for an error, so warnings, which are positive in VISA,
    // get an explanation too.
    if (status != VI_SUCCESS) {
        // The timeout facts are fetched only for a timeout; every other status passes an empty
        // set. The driver call was an argument of Done and has therefore finished by now, so the
        // session is asked about its state after the call.
        const VexloTimeoutFacts timeout = status == VI_ERROR_TMO ? SimulatedTimeoutFacts(s) : VexloTimeoutFacts{};
        r.explanation =
            support::ExplainCall(s, name, status, {args.begin(), args.size()}, support::Audience::Export, timeout)
                .reason;
    }
    return r;
}

// Answers with the reason held by the reader, so it belongs after a read that returned false;
// before that the reason is empty.
CallResult NotSent(const Args& a) {
    CallResult r;
    r.refusal = a.Why();
    return r;
}

// Values separated by commas and/or white space, as waveform text files hold them.
bool ReadWaveformText(const std::string& text, std::vector<double>* values, std::string* why) {
    // Each pass skips a run of separators and then takes one word up to the next separator. A run
    // counts as one, so "1,,2" and "1, 2" both give two values and an empty field is not read as
    // zero. On a refusal the values read so far stay in *values, and the caller has to drop them.
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ',' || std::isspace(static_cast<unsigned char>(text[i])) != 0)) ++i;
        // Text that ends in a comma or a line break arrives here with nothing left. Without this
        // exit the empty remainder would be taken as a word and refused as not a number.
        if (i >= n) break;
        const std::size_t start = i;
        while (i < n && text[i] != ',' && std::isspace(static_cast<unsigned char>(text[i])) == 0) ++i;
        const std::string word = text.substr(start, i - start);
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        // The whole word must be consumed, so "1.5V" is refused and not read as 1.5. The finite
        // test refuses "nan" and "inf", which strtod accepts, and a number too large for a double
        // such as 1e999, which it returns as infinity.
        if (end == word.c_str() || *end != '\0' || !std::isfinite(v)) {
            *why = "value " + std::to_string(values->size() + 1) + " of the file (\"" + word.substr(0, 24) +
                   "\") is not a number";
            return false;
        }
        // Tested before the value is added, so a file with exactly the largest count passes and
        // the first value beyond it stops the reading, without the rest of a huge file being
        // stored.
        if (values->size() >= VEXLO_WAVEFORM_MAX_SAMPLES) {
            *why = "the file holds more than " + std::to_string(VEXLO_WAVEFORM_MAX_SAMPLES) +
                   " values, the largest waveform";
            return false;
        }
        values->push_back(v);
    }
    // Refusing an empty result here is what lets the waveform entry dereference the minimum and
    // maximum of the values without a test of its own.
    if (values->empty()) {
        *why = "the file holds no values";
        return false;
    }
    return true;
}

// Reads one register straight through the VISA session that the driver hands out, not through a
// driver setting. Both results that carry a status are marked as not changing the module, and they
// go through Sent and not Done, so they have no explanation.
CallResult Peek(ModuleSession* s, Args& a) {
    std::string name;
    if (!a.Text("register", &name)) return NotSent(a);
    const std::optional<NamedRegister> r = FindRegister(name);
    if (!r) {
        CallResult bad;
        bad.refusal = "no register is called " + name + " (a name from the list, or an offset such as 0x20)";
        return bad;
    }
    ViSession vi = 0;
    if (ViStatus st = Vexlo_QueryVisaInstrHandler(s, &vi); st != VI_SUCCESS) return Sent(st, false);
    ViUInt32 word = 0;
    CallResult res = Sent(viIn32(vi, static_cast<ViUInt16>(r->reg.space), r->reg.offset, &word), false);
    res.outputs["register"] = r->name;
    res.outputs["value"] = Hex(word);
    return res;
}

// The single list of what the page may call: IsPanelCall and RunPanelCall both look here, so a
// driver function without an entry is refused. The entries share one pattern: the reads are joined
// by ||, so the first bad argument ends the chain and NotSent returns before the driver is
// touched. The argument names read from the page and those given to Done for the explanation are
// separate sets and may differ, as with "mode" and "outputMode". The map is built on first use,
// which C++ makes safe between threads.
const std::map<std::string, Runner>& Table() {
    static const std::map<std::string, Runner> table = {
        {"Vexlo_ConfigureDcAmplitude",
         [](ModuleSession* s, Args& a) {
             ViUInt16 c = 0;
             ViReal64 level = 0;
             if (!a.U16("channel", &c) || !a.Real("level", &level)) return NotSent(a);
             return Done(s, "Vexlo_ConfigureDcAmplitude", Vexlo_ConfigureDcAmplitude(s, c, level),
                         {{"channel", c}, {"level", level}});
         }},
        {"Vexlo_ConfigOutputFunction",
         [](ModuleSession* s, Args& a) {
             ViUInt16 c = 0, f = 0, m = 0;
             if (!a.U16("channel", &c) || !a.U16("function", &f) || !a.U16("mode", &m)) return NotSent(a);
             return Done(s, "Vexlo_ConfigOutputFunction", Vexlo_ConfigOutputFunction(s, c, f, m),
                         {{"channel", c}, {"function", f}, {"outputMode", m}});
         }},
        {"Vexlo_SingleChOutputConnect",
         [](ModuleSession* s, Args& a) {
             ViUInt16 c = 0, state = 0;
             if (!a.U16("channel", &c) || !a.U16("state", &state)) return NotSent(a);
             return Done(s, "Vexlo_SingleChOutputConnect", Vexlo_SingleChOutputConnect(s, c, state),
                         {{"channel", c}, {"state", state}});
         }},
        {"Vexlo_ConfigWaveform",
         [](ModuleSession* s, Args& a) {
             ViUInt16 c = 0, shape = 0;
             ViReal64 f = 0, amp = 0, off = 0, ph = 0, duty = 0;
             if (!a.U16("channel", &c) || !a.U16("shape", &shape) || !a.Real("frequency", &f) ||
                 !a.Real("amplitude", &amp) || !a.Real("offset", &off) || !a.Real("phase", &ph) ||
                 !a.Real("duty_cycle", &duty)) {
                 return NotSent(a);
             }
             const ViStatus st = Vexlo_ConfigWaveform(s, c, shape, f, amp, off, ph, duty);
             CallResult r = Done(s, "Vexlo_ConfigWaveform", st,
                                 {{"channel", c}, {"shape", shape}, {"frequency", f}, {"amplitude", amp},
                                  {"offset", off}, {"phase", ph}, {"dutyCycle", duty}});
             r.waveformChannel = c;
             // A warning still counts as a waveform that was set, so its sample count is reported;
             // after an error the count is 0, while the channel is named in both cases.
             r.waveformSamples = st >= VI_SUCCESS ? StandardWaveformSamples(shape, f) : 0;
             return r;
         }},
        {"Vexlo_WaveformSetData",
         [](ModuleSession* s, Args& a) {
             ViUInt16 c = 0;
             std::string content;
             if (!a.U16("channel", &c) || !a.Text("content", &content)) return NotSent(a);
             std::vector<double> values;
             CallResult bad;
             // The reader writes its reason directly into the refusal of the result, so a bad file
             // is returned without a driver call.
             if (!ReadWaveformText(content, &values, &bad.refusal)) return bad;
             // These are iterators into values, so the vector must not be altered until Done has
             // used them. The explanation gets the count and the two extremes in place of the
             // samples, enough to speak of a value out of range.
             const auto [low, high] = std::minmax_element(values.begin(), values.end());
             const ViUInt32 count = static_cast<ViUInt32>(values.size());
             const ViStatus st = Vexlo_WaveformSetData(s, c, count, values.data());
             CallResult r = Done(s, "Vexlo_WaveformSetData", st,
                                 {{"channel", c}, {"count", count}, {"minimum", *low}, {"maximum", *high}});
             r.outputs["samples"] = static_cast<unsigned long long>(values.size());
             r.waveformChannel = c;
             r.waveformSamples = st >= VI_SUCCESS ? count : 0;
             return r;
         }},
        {"Vexlo_WaveformDelete",
         [](ModuleSession* s, Args& a) {
             ViUInt16 c = 0;
             if (!a.U16("channel", &c)) return NotSent(a);
             return Done(s, "Vexlo_WaveformDelete", Vexlo_WaveformDelete(s, c), {{"channel", c}});
         }},
        {"Vexlo_ConfigWaveformPlayback",
         [](ModuleSession* s, Args& a) {
             ViUInt16 c = 0, mode = 0;
             ViUInt32 count = 0;
             ViReal64 period = 0;
             if (!a.U16("channel", &c) || !a.U16("mode", &mode) || !a.U32("count", &count) ||
                 !a.Real("period_us", &period)) {
                 return NotSent(a);
             }
             return Done(s, "Vexlo_ConfigWaveformPlayback", Vexlo_ConfigWaveformPlayback(s, c, mode, count, period),
                         {{"channel", c}, {"playbackMode", mode}, {"repeatCount", count}, {"samplePeriod", period}});
         }},
        {"Vexlo_ConfigTrigSource",
         [](ModuleSession* s, Args& a) {
             ViUInt16 c = 0, source = 0, flag = 0;
             if (!a.U16("channel", &c) || !a.U16("source", &source) || !a.U16("flag", &flag)) return NotSent(a);
             return Done(s, "Vexlo_ConfigTrigSource", Vexlo_ConfigTrigSource(s, c, source, flag),
                         {{"channel", c}, {"triggerSource", source}, {"triggerFlag", flag}});
         }},
        {"Vexlo_InitiateTrigger",
         [](ModuleSession* s, Args& a) {
             ViUInt16 c = 0;
             if (!a.U16("channel", &c)) return NotSent(a);
             return Done(s, "Vexlo_InitiateTrigger", Vexlo_InitiateTrigger(s, c), {{"channel", c}});
         }},
        {"Vexlo_AbortTrigger",
         [](ModuleSession* s, Args& a) {
             ViUInt16 c = 0;
             if (!a.U16("channel", &c)) return NotSent(a);
             return Done(s, "Vexlo_AbortTrigger", Vexlo_AbortTrigger(s, c), {{"channel", c}});
         }},
        {"Vexlo_ForceTrigger",
         [](ModuleSession* s, Args& a) {
             ViUInt16 mask = 0;
             if (!a.U16("mask", &mask)) return NotSent(a);
             return Done(s, "Vexlo_ForceTrigger", Vexlo_ForceTrigger(s, mask), {{"triggerMask", mask}});
         }},
        {"Vexlo_ConfigPxiTriggers",
         [](ModuleSession* s, Args& a) {
             ViUInt16 line = 0, d = 0;
             if (!a.U16("line", &line) || !a.U16("direction", &d)) return NotSent(a);
             return Done(s, "Vexlo_ConfigPxiTriggers", Vexlo_ConfigPxiTriggers(s, line, d),
                         {{"line", line}, {"direction", d}});
         }},
        {"Vexlo_ConfigSampleClockSource",
         [](ModuleSession* s, Args& a) {
             ViUInt16 k = 0, source = 0;
             if (!a.U16("clock", &k) || !a.U16("source", &source)) return NotSent(a);
             return Done(s, "Vexlo_ConfigSampleClockSource", Vexlo_ConfigSampleClockSource(s, k, source),
                         {{"sampleClock", k}, {"source", source}});
         }},
        {"Vexlo_ConfigClkSource",
         [](ModuleSession* s, Args& a) {
             ViUInt16 source = 0;
             if (!a.U16("source", &source)) return NotSent(a);
             return Done(s, "Vexlo_ConfigClkSource", Vexlo_ConfigClkSource(s, source), {{"clockSource", source}});
         }},
        {"Vexlo_ConfigFrontClkIO",
         [](ModuleSession* s, Args& a) {
             ViUInt16 state = 0;
             if (!a.U16("state", &state)) return NotSent(a);
             return Done(s, "Vexlo_ConfigFrontClkIO", Vexlo_ConfigFrontClkIO(s, state), {{"frontClkState", state}});
         }},
        {"Vexlo_ConfigDigitalIODirection",
         [](ModuleSession* s, Args& a) {
             ViUInt16 port = 0, d = 0;
             if (!a.U16("port", &port) || !a.U16("direction", &d)) return NotSent(a);
             return Done(s, "Vexlo_ConfigDigitalIODirection", Vexlo_ConfigDigitalIODirection(s, port, d),
                         {{"port", port}, {"direction", d}});
         }},
        {"Vexlo_ConfigDigitalIOLines",
         [](ModuleSession* s, Args& a) {
             ViUInt16 port = 0;
             ViUInt16 lines[VEXLO_DIO_LINES_PER_PORT] = {};
             // The array size and the count passed to the reader must be the same constant, as the
             // driver is given a bare pointer. The explanation below names only the port, not the
             // line states.
             if (!a.U16("port", &port) || !a.U16Array("lines", lines, VEXLO_DIO_LINES_PER_PORT)) return NotSent(a);
             return Done(s, "Vexlo_ConfigDigitalIOLines", Vexlo_ConfigDigitalIOLines(s, port, lines), {{"port", port}});
         }},
        {"Vexlo_Reset", [](ModuleSession* s, Args&) { return Done(s, "Vexlo_Reset", Vexlo_Reset(s)); }},
        {"Vexlo_PerformSelfTest",
         [](ModuleSession* s, Args&) {
             // Starts as failed, so a call that returns an error without writing a result is
             // reported as "failed" and never as "passed". The extended test below relies on the
             // same start value.
             ViInt16 result = VEXLO_SELFTEST_FAILED;
             CallResult r = Done(s, "Vexlo_PerformSelfTest", Vexlo_PerformSelfTest(s, &result));
             r.outputs["result"] = result == VEXLO_SELFTEST_PASSED ? "passed" : "failed";
             return r;
         }},
        {"Vexlo_PerformExtendedSelfTest",
         [](ModuleSession* s, Args&) {
             ViInt16 result = VEXLO_SELFTEST_FAILED;
             CallResult r = Done(s, "Vexlo_PerformExtendedSelfTest", Vexlo_PerformExtendedSelfTest(s, &result));
             r.outputs["result"] = result == VEXLO_SELFTEST_PASSED ? "passed" : "failed";
             return r;
         }},
        {"Vexlo_ConfigCalibrationDate",
         [](ModuleSession* s, Args& a) {
             std::string date;
             if (!a.Text("date", &date)) return NotSent(a);
             return Done(s, "Vexlo_ConfigCalibrationDate", Vexlo_ConfigCalibrationDate(s, date.c_str()),
                         {{"calibrationDate", date.c_str()}});
         }},
        {"Vexlo_ConfigBoardInformation",
         [](ModuleSession* s, Args& a) {
             std::string serial, revision;
             if (!a.Text("serial", &serial) || !a.Text("revision", &revision)) return NotSent(a);
             return Done(s, "Vexlo_ConfigBoardInformation",
                         Vexlo_ConfigBoardInformation(s, serial.c_str(), revision.c_str()),
                         {{"serialNumber", serial.c_str()}, {"boardRevision", revision.c_str()}});
         }},
        {"panel.peek", Peek},
    };
    return table;
}

constexpr ViBusAddress FPGA_REVISION_OFFSET = 0x00;  // a read-only register whose read has no side effect
constexpr int TIMED_READS = 2000;

}  // namespace

bool IsPanelCall(const std::string& call) { return Table().count(call) != 0; }

// Estimates how long a call will take, from the speed of register access measured on this session.
// Every call but the extended self-test returns 0 without touching the module, as does a session
// that gives no VISA handle.
double ExpectedSeconds(ModuleSession* session, const std::string& call) {
    if (call != "Vexlo_PerformExtendedSelfTest") return 0.0;
    ViSession vi = 0;
    if (Vexlo_QueryVisaInstrHandler(session, &vi) != VI_SUCCESS) return 0.0;
    ViUInt32 word = 0;
    // A single read is too short to time well, so many are timed together on a clock that does not
    // jump when the system time is set. If the 2000 reads take 4 ms, one access is 0.004 / 2000 =
    // 2 microseconds, and ExtendedSelfTestSeconds turns that into the length of the test.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < TIMED_READS; ++i) {
        if (viIn32(vi, VI_PXI_BAR0_SPACE, FPGA_REVISION_OFFSET, &word) != VI_SUCCESS) break;
    }
    const double perAccess =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / TIMED_READS;
    return ExtendedSelfTestSeconds(perAccess);
}

// Refuses an unknown name first and arguments that are not an object second, both without using
// the session. Arguments are looked up by name, so their order does not matter and an extra one is
// ignored.
CallResult RunPanelCall(ModuleSession* session, const std::string& call, const JsonValue& args) {
    const auto it = Table().find(call);
    if (it == Table().end()) {
        CallResult r;
        r.refusal = "the panel knows no call " + call;
        return r;
    }
    if (!args.IsObject()) {
        CallResult r;
        r.refusal = "the arguments must be an object";
        return r;
    }
    Args a(args);
    return it->second(session, a);
}

// Adds to the common status JSON the number in two forms. The status is a signed 32-bit value, and
// the cast to unsigned keeps its bits: VI_ERROR_TMO is -1073807339 as code and 0xBFFF0015 as bits.
// The explanation key is left out altogether when there is no text.
Json StatusForPage(ViStatus status, const std::string& explanation) {
    Json j = StatusJson(status);
    if (!explanation.empty()) j["explanation"] = explanation;
    j["code"] = static_cast<long long>(status);
    j["hex"] = Hex(static_cast<ViUInt32>(status));
    return j;
}

// Builds the picture from many separate queries, so it is consistent only if no other call changes
// the module in between. A failed query does not end it: the field becomes null, "?" or a message,
// and the rest is still read.
Json ModuleState(ModuleSession* s) {
    Json state = Json::MakeObject();
    Json id = Json::MakeObject();
    ViInt16 slot = 0;
    char serial[VEXLO_SERIAL_NUMBER_SIZE] = {};
    char text[VEXLO_REVISION_SIZE] = {};
    // The identity fields accept only VI_SUCCESS, so a warning also shows as unknown. The channel
    // queries below are more lenient and treat only errors as faults.
    id["slot"] = Vexlo_QuerySlotNumber(s, &slot) == VI_SUCCESS ? Json(static_cast<int>(slot)) : Json();
    id["serial_number"] = Vexlo_QuerySerialNumber(s, serial) == VI_SUCCESS ? serial : "?";
    id["board_revision"] = Vexlo_QueryBoardRevision(s, text) == VI_SUCCESS ? text : "?";
    id["calibration_date"] = Vexlo_QueryCalibrationDate(s, text) == VI_SUCCESS ? text : "?";
    id["fpga_revision"] = Vexlo_QueryFPGARevision(s, text) == VI_SUCCESS ? text : "?";
    id["driver_revision"] = Vexlo_QueryDriverRevision(s, text) == VI_SUCCESS ? text : "?";
    state["identity"] = std::move(id);
    ViUInt32 moduleStatus = 0;
    const ViStatus ms = Vexlo_QueryModuleStatus(s, &moduleStatus);
    state["module_status"] = ms == VI_SUCCESS ? Hex(moduleStatus) : "unreadable: " + StatusText(ms);

    Json channels = Json::MakeArray();
    for (ViUInt16 c = 1; c <= VEXLO_CHANNEL_COUNT; ++c) {
        Json ch = Json::MakeObject();
        ViUInt16 function = 0, mode = 0, relay = 0, mask = 0, flag = 0, pmode = 0;
        ViInt32 run = 0;
        ViReal64 level = 0, period = 0;
        ViUInt32 count = 0;
        // The first query that fails is the channel's fault, shown on its tile.
        std::string fault;
        // Keeps the first error and lets later queries run, so one failure does not blank the
        // tile. Fields of a query that failed without writing its outputs show the zeros they were
        // declared with; the page has to look at "fault" before it trusts them.
        auto check = [&](const char* name, ViStatus st) {
            if (st < VI_SUCCESS && fault.empty()) fault = std::string(name) + ": " + StatusText(st);
        };
        check("Vexlo_QueryOutputFunction", Vexlo_QueryOutputFunction(s, c, &function, &mode));
        check("Vexlo_QuerySingleChOutputConnect", Vexlo_QuerySingleChOutputConnect(s, c, &relay));
        check("Vexlo_QueryChannelStatus", Vexlo_QueryChannelStatus(s, static_cast<ViInt16>(c), &run));
        check("Vexlo_QueryDcAmplitude", Vexlo_QueryDcAmplitude(s, c, &level));
        check("Vexlo_QueryTrigSource", Vexlo_QueryTrigSource(s, c, &mask, &flag));
        const ViStatus pst = Vexlo_QueryWaveformPlayback(s, c, &pmode, &count, &period);
        // A module that does not support the playback query answers with this status, which is no
        // fault of the channel: "playback" is then null and "fault" stays free for real errors.
        if (pst != VI_ERROR_NSUP_OPER) check("Vexlo_QueryWaveformPlayback", pst);
        ch["channel"] = static_cast<int>(c);
        ch["function"] = FunctionName(function);
        ch["mode"] = ModeName(mode);
        ch["relay"] = relay == VEXLO_CONNECTED;
        ch["run"] = static_cast<int>(run);
        ch["dc_level"] = level;
        ch["trigger_source"] = static_cast<unsigned>(mask);
        ch["trigger_flag"] = static_cast<unsigned>(flag);
        if (pst == VI_SUCCESS) {
            Json p = Json::MakeObject();
            p["mode"] = PlaybackName(pmode);
            p["repeat_count"] = static_cast<unsigned long>(count);
            p["sample_period_us"] = period;
            ch["playback"] = std::move(p);
        } else {
            ch["playback"] = nullptr;
        }
        ch["fault"] = fault.empty() ? Json() : Json(fault);
        channels.Push(std::move(ch));
    }
    state["channels"] = std::move(channels);

    Json pxi = Json::MakeArray();
    for (ViUInt16 n = 0; n < VEXLO_PXI_LINE_COUNT; ++n) {
        ViUInt16 d = 0;
        // A line that can't be read pushes a null rather than being skipped, so the position in
        // the list remains the line number. PXI lines count from 0, while channels, sample clocks
        // and ports count from 1: the first clock in its list is clock 1.
        pxi.Push(Vexlo_QueryPxiTriggers(s, n, &d) == VI_SUCCESS ? Json(static_cast<unsigned>(d)) : Json());
    }
    state["pxi_lines"] = std::move(pxi);
    Json clocks = Json::MakeArray();
    for (ViUInt16 k = 1; k <= VEXLO_SAMPLE_CLOCK_COUNT; ++k) {
        ViUInt16 source = 0;
        clocks.Push(Vexlo_QuerySampleClockSource(s, k, &source) == VI_SUCCESS ? Json(static_cast<unsigned>(source))
                                                                               : Json());
    }
    state["sample_clocks"] = std::move(clocks);
    ViUInt16 system = 0, front = 0;
    state["system_clock"] =
        Vexlo_QuerySystemClockSource(s, &system) == VI_SUCCESS ? Json(static_cast<unsigned>(system)) : Json();
    state["front_clock"] = Vexlo_QueryFrontClkIO(s, &front) == VI_SUCCESS ? Json(static_cast<unsigned>(front)) : Json();
    Json dio = Json::MakeArray();
    for (ViUInt16 port = 1; port <= VEXLO_DIO_PORT_COUNT; ++port) {
        Json p = Json::MakeObject();
        ViUInt16 direction = 0;
        ViUInt16 lines[VEXLO_DIO_LINES_PER_PORT] = {};
        p["direction"] = Vexlo_QueryDigitalIODirection(s, port, &direction) == VI_SUCCESS
                             ? Json(static_cast<unsigned>(direction))
                             : Json();
        Json l = Json::MakeArray();
        const bool linesOk = Vexlo_QueryDigitalIOLines(s, port, lines) == VI_SUCCESS;
        // One query covers all lines of the port, so they are known or unknown together. On
        // failure the list keeps its full length, filled with nulls, and not the zeros of the
        // array, which would read as real line states.
        for (const ViUInt16 v : lines) l.Push(linesOk ? Json(static_cast<unsigned>(v)) : Json());
        p["lines"] = std::move(l);
        dio.Push(std::move(p));
    }
    state["dio"] = std::move(dio);
    return state;
}

// Gives the names the page can offer for Peek. Leaving a name out only shortens the list: Peek
// looks names up with FindRegister and does not consult this one.
Json RegisterList() {
    Json list = Json::MakeArray();
    for (const NamedRegister& r : RegisterNames()) {
        // The flash buffers are 2 x 64 words of little interest one by one: the first of each is listed.
        if (r.name.find("FLASH_BUFFER[") != std::string::npos && r.name.find("[0]") == std::string::npos) continue;
        // The filter above matches the brackets as well, so "[10]" is not mistaken for "[0]", and
        // of the 128 buffer words two names get this far.
        list.Push(r.name);
    }
    return list;
}

}  // namespace vexlo::cli
