/*
 * Turns a failed driver call back into its cause, given the export's name, the status it returned
 * and its arguments. Explain replays that export's checks through a Checker, which keeps the first
 * broken rule whose status matches the returned one; when none matches, Fallback uses the time-out
 * facts or the general meaning of the status. The order of rules inside a check function therefore
 * decides which explanation is given. The output mode, the running channels and the time-out facts
 * come in through CallState. The C entry points at the end convert plain structs to these types
 * and copy the texts into the caller's fixed buffers.
 */
#include "support/explain.h"

#include "support/status_table.h"

#include "access/register_table.h"
#include "access/visa.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vexlo::support {

namespace {

// Accepted ranges as the driver compares them (a hair wider than their printed bounds, so that a value typed as
// the bound passes after rounding); the printed bounds are the round figures.
constexpr double VOLTAGE_BOUND = VEXLO_VOLTAGE_MAX;
// In amperes, matching the unit that Unit() pairs with it. LevelRange spells out the printed
// figure separately, so a change here needs a change there.
constexpr double CURRENT_BOUND = VEXLO_CURRENT_MAX;
// Used for both signs: CheckConfigWaveform compares with -PHASE_BOUND and PHASE_BOUND and prints
// -360 and 360. A phase of 360.000000005 passes, 360.1 does not.
constexpr double PHASE_BOUND = 360.00000001;
constexpr double FREQUENCY_MIN = 0.99999999;
constexpr double FREQUENCY_MAX = 50000.00001;
constexpr double DUTY_MIN = 19.99999999;
constexpr double DUTY_MAX = 80.00000001;
// Used for the message alone: the driver's status is what says that the file is too short. The
// valid text in CheckExport repeats the figure as a literal, so the two have to be changed
// together.
constexpr double FPGA_IMAGE_MIN_BYTES = 716800;

// Ten significant digits hide binary rounding, so 0.1 + 0.2 prints as 0.3, while 1048576 still
// prints in full. Comparisons work on the unrounded value; this is for text.
std::string Number(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// "0 to 30 V", "1 Hz to 50 kHz": the unit once when both bounds share it.
std::string RangeText(double lo, double hi, std::string_view unit);

// A null text prints without quotes, which keeps it apart from a text that really reads (none).
std::string Quoted(const char* text) { return text == nullptr ? std::string("(none)") : "'" + std::string(text) + "'"; }

// The finite test is needed because infinity equals its own floor and would otherwise count as
// whole.
bool IsWhole(double v) { return std::isfinite(v) && v == std::floor(v); }

// The date form of board revisions and calibration dates, read as the driver reads it ("%4d%2d%2d": a year of
// at most four characters, then month and day of at most two, each optionally after white space).
bool ReadField(const char*& p, int width, int& out) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    // Counts the sign together with the digits, but not the white space skipped above. In a field
    // of four, "-1234" therefore gives -123 and leaves the 4 for the next field.
    int used = 0;
    bool negative = false;
    if ((*p == '-' || *p == '+') && used < width) {
        negative = *p == '-';
        ++p;
        ++used;
    }
    long value = 0;
    int digits = 0;
    while (used < width && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        ++p;
        ++used;
        ++digits;
    }
    // A sign without a digit ends here too. The text pointer may have moved by then, so a caller
    // has to give up on the whole text, as DateFormValid does.
    if (digits == 0) return false;
    out = static_cast<int>(negative ? -value : value);
    return true;
}

// Reads the three fields one after another from the same pointer: "20240115" gives 2024, 1 and 15,
// and "2024 1 5" is accepted as well. A text of dashes fails in the first field, where a sign is
// followed by no digit. Characters after the day are not looked at, and the day is held to 1 to 31
// whatever the month, so "20240231" passes.
bool DateFormValid(const char* text) {
    if (text == nullptr) return false;
    const char* p = text;
    int year = 0;
    int month = 0;
    int day = 0;
    if (!ReadField(p, 4, year) || !ReadField(p, 2, month) || !ReadField(p, 2, day)) return false;
    return year - 2000 >= 0 && year - 2000 <= 100 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The export's checks in its own order. Each check tests one rule against the arguments; the first broken rule
// whose status is the one the driver returned is the explanation. Rules after it are not looked at.
class Checker {
public:
    Checker(std::string_view exportName, ViStatus status, std::span<const CallArg> args, const CallState& state,
            Audience audience)
        : export_(exportName), status_(status), args_(args), state_(state), audience_(audience) {}

    [[nodiscard]] bool Done() const { return done_; }
    [[nodiscard]] Explanation& Result() { return result_; }
    [[nodiscard]] ViStatus Status() const { return status_; }
    [[nodiscard]] const CallState& State() const { return state_; }
    [[nodiscard]] Audience Who() const { return audience_; }
    // Null when the caller did not pass the argument. The range and text rules then stay silent,
    // since a value that was not given cannot be blamed.
    [[nodiscard]] const CallArg* Arg(std::string_view name) const { return FindArg(args_, name); }
    // The default of 0 keeps a missing amplitude or offset from looking negative. Where 0 is
    // itself a meaningful value, a rule has to ask Arg whether the argument was given, as
    // CheckSampleClock does.
    [[nodiscard]] double Num(std::string_view name, double otherwise = 0.0) const {
        const CallArg* a = Arg(name);
        return a != nullptr ? a->number : otherwise;
    }
    // 0 stands for a call without a channel argument; ModeContext tests for it before naming a
    // channel.
    [[nodiscard]] int Channel() const { return static_cast<int>(Num("channel", 0)); }

    // A rule with its own test: `broken` says whether the arguments break it.
    void Rule(ViStatus status, bool broken, std::string argument, std::string value, std::string valid,
              std::string reason, std::string hint = {}) {
        // A rule is taken when nothing was found before it, its status is the one the driver
        // returned, and it is broken. The status test lets many callers pass true for broken:
        // where the arguments cannot show the cause, such as a running channel, the returned
        // status is the evidence. It also means that the order of two rules matters just when they
        // share a status.
        if (done_ || status != status_ || !broken) return;
        done_ = true;
        result_.argument = std::move(argument);
        result_.value = std::move(value);
        result_.valid = std::move(valid);
        result_.reason = std::move(reason);
        result_.hint = std::move(hint);
    }

    // `name` from lo to hi (whole numbers), `label` as people say it.
    void Range(std::string_view name, std::string_view label, double lo, double hi, std::string_view unit = "",
               std::string valid = {}) {
        const CallArg* a = Arg(name);
        if (a == nullptr) return;
        const double v = a->number;
        if (valid.empty()) valid = RangeText(lo, hi, unit);
        // The negated form makes NaN count as broken, since both of its comparisons are false. A
        // fraction inside the bounds is broken too. Channel 17 gives "channel 17 is not one of 1
        // to 16".
        const bool broken = !(v >= lo && v <= hi) || !IsWhole(v);
        Rule(VI_ERROR_INV_PARAMETER, broken, std::string(name), FormatValue(v, unit), valid,
             std::string(label) + " " + FormatValue(v, unit) + " is not " + OneOf(valid));
    }

    // A real number compared as the driver compares it (lo, hi), printed with its round bounds.
    void RealRange(std::string_view name, std::string_view label, double lo, double hi, double shownLo,
                   double shownHi, std::string_view unit, std::string_view context = {}) {
        const CallArg* a = Arg(name);
        if (a == nullptr) return;
        const double v = a->number;
        const std::string valid = RangeText(shownLo, shownHi, unit);
        std::string reason = std::string(label) + " " + FormatValue(v, unit) + " is outside " + valid;
        // NaN would read oddly as lying outside a range, so it gets its own sentence.
        if (std::isnan(v)) reason = std::string(label) + " is not a number; it must lie from " + valid;
        if (!context.empty()) reason += " " + std::string(context);
        // Compares with the driver's slightly wider bounds, although the text shows the round
        // ones. A frequency of 60000 gives "frequency 60 kHz is outside 1 Hz to 50 kHz".
        Rule(VI_ERROR_INV_PARAMETER, !(v >= lo && v <= hi), std::string(name), FormatValue(v, unit), valid, reason);
    }

    // The channel argument: 1 to 16.
    void ChannelNumber() { Range("channel", "channel", 1, VEXLO_CHANNEL_COUNT); }

    // A text that must be given.
    void Present(std::string_view name, std::string_view label) {
        const CallArg* a = Arg(name);
        if (a == nullptr) return;
        // Tests for a null pointer and nothing else: an empty text counts as given and is left to
        // the rules that follow.
        Rule(VI_ERROR_INV_PARAMETER, a->text == nullptr, std::string(name), "(none)", "a text",
             std::string(label) + " is missing");
    }

    void DateForm(std::string_view name, std::string_view label, std::string hint = {}) {
        const CallArg* a = Arg(name);
        // A null text is the business of Present, which the callers run first where they need it.
        if (a == nullptr || a->text == nullptr) return;
        const std::string valid = "a date YYYYMMDD: year 2000 to 2100, month 1 to 12, day 1 to 31";
        Rule(VI_ERROR_INV_PARAMETER, !DateFormValid(a->text), std::string(name), Quoted(a->text), valid,
             std::string(label) + " " + Quoted(a->text) + " is not " + valid, std::move(hint));
    }

    // The channel's level in its mode's unit and range: DC levels, waveform samples, amplitudes and offsets.
    [[nodiscard]] bool Current() const { return state_.outputMode == VEXLO_MODE_CURRENT; }
    // While the mode is unknown, Current() is false, so Bound and Unit answer as for voltage. Code
    // that must not assume a mode has to ask this first.
    [[nodiscard]] bool ModeKnown() const { return state_.outputMode != CallState::UNKNOWN; }
    [[nodiscard]] double Bound() const { return Current() ? CURRENT_BOUND : VOLTAGE_BOUND; }
    [[nodiscard]] std::string_view Unit() const { return Current() ? "A" : "V"; }
    [[nodiscard]] std::string LevelRange() const {
        if (!ModeKnown()) return "0 to 30 V in voltage mode, 0 to 20 mA in current mode";
        return Current() ? "0 to 20 mA" : "0 to 30 V";
    }
    [[nodiscard]] std::string ModeContext() const {
        const int c = Channel();
        // With neither a mode nor a channel there is nothing to add, and the text is empty.
        if (!ModeKnown()) return c >= 1 ? "for channel " + std::to_string(c) : std::string();
        return "for channel " + std::to_string(c) + " in " + (Current() ? "current" : "voltage") + " mode";
    }
    // A level given in the other mode's unit reads as absurd: say how to switch.
    [[nodiscard]] std::string ModeHint() const {
        if (!ModeKnown()) return {};
        const int c = Channel();
        const char* other = Current() ? "voltage" : "current";
        // The Export case breaks out to the return after the switch, which names the driver
        // function instead of a command or a Python property.
        switch (audience_) {
            case Audience::Tool:
                return std::string("for ") + other + ", switch the channel first: vexlo function " +
                       std::to_string(c) + " --mode " + other;
            case Audience::Python:
                return std::string("for ") + other + ", switch the channel first: module.channels[" +
                       std::to_string(c) + "].output_mode = \"" + other + "\"";
            case Audience::Export: break;
        }
        return std::string("for ") + other + ", switch the channel first with Vexlo_ConfigOutputFunction";
    }

    // Judges a DC level against the range of the channel's mode. It needs ChannelNumber to have
    // run before it: both report VI_ERROR_INV_PARAMETER, and a wrong channel number should be
    // blamed before a level that was judged for that channel.
    void Level(std::string_view name, std::string_view label) {
        const CallArg* a = Arg(name);
        if (a == nullptr) return;
        const double v = a->number;
        // Without the mode the number has no unit, so it is printed bare and compared with the
        // wider, voltage bound. A level of 25 is not blamed, as it would be right in voltage mode;
        // 31 is wrong in both modes.
        if (!ModeKnown()) {
            // Only a level outside both ranges is certainly wrong.
            Rule(VI_ERROR_INV_PARAMETER, !(v >= 0 && v <= VOLTAGE_BOUND), std::string(name), Number(v),
                 LevelRange(), std::string(label) + " " + Number(v) + " is outside " + LevelRange() + " " +
                                   ModeContext());
            return;
        }
        const std::string value = FormatValue(v, Unit());
        // The hint to switch modes is given when the level is too high for this mode but would fit
        // as a voltage. In current mode 5 reads as "5 A" and gets the hint; -1 and 40 fit neither
        // mode and get none. In voltage mode the two bounds are equal, so the condition cannot
        // hold.
        Rule(VI_ERROR_INV_PARAMETER, !(v >= 0 && v <= Bound()), std::string(name), value, LevelRange(),
             std::string(label) + " " + value + " is outside " + LevelRange() + " " + ModeContext(),
             v > Bound() && v <= VOLTAGE_BOUND ? ModeHint() : std::string());
    }

    // The module has no waveform memory (VI_ERROR_NSUP_OPER has no other cause in this driver).
    void WaveformMemory(bool applies = true) {
        // Names no argument, because the cause lies in the module and not in the call. With
        // applies false the rule is switched off, which CheckExport uses for the dc function.
        Rule(VI_ERROR_NSUP_OPER, applies, {}, {}, {}, "this module has no waveform memory",
             "only DC levels, triggers, clocks and digital I/O work on it");
    }

    [[nodiscard]] std::string AbortHint(int c) const {
        switch (audience_) {
            case Audience::Tool: return "stop it first with vexlo trigger abort " + std::to_string(c);
            case Audience::Python: return "stop it first with module.channels[" + std::to_string(c) + "].abort()";
            case Audience::Export: break;
        }
        return "stop it first with Vexlo_AbortTrigger on channel " + std::to_string(c);
    }

    // The channel of the call runs (VI_ERROR_RSRC_BUSY).
    void Busy(std::string_view what = {}) {
        const int c = Channel();
        std::string reason = "channel " + std::to_string(c) + " is running";
        if (!what.empty()) reason += " (" + std::string(what) + ")";
        // Passed as broken without a test: the arguments do not show whether the channel runs, so
        // VI_ERROR_RSRC_BUSY itself is the proof.
        Rule(VI_ERROR_RSRC_BUSY, true, "channel", std::to_string(c), "a stopped channel", reason, AbortHint(c));
    }

    // Some channel runs (module-wide refusals).
    void AnyBusy() {
        std::vector<int> running;
        for (int c = 1; c <= VEXLO_CHANNEL_COUNT; ++c) {
            // Bit c - 1 stands for channel c. A mask of 0x5 lists channels 1 and 3 and gives
            // "channels 1,3 are running".
            if ((state_.runningMask & (1u << (c - 1))) != 0) running.push_back(c);
        }
        std::string reason = "a channel is running";
        std::string hint = "stop every channel first";
        // The mask counts when the caller says it is known. An empty list is not used either, as
        // it would contradict the status; the general wording stays in both cases.
        if (state_.runningKnown && !running.empty()) {
            std::string list;
            for (int c : running) list += (list.empty() ? "" : ",") + std::to_string(c);
            reason = (running.size() == 1 ? "channel " : "channels ") + list + (running.size() == 1 ? " is" : " are") +
                     " running";
            if (audience_ == Audience::Tool) hint = "stop them first with vexlo trigger abort " + list;
            if (audience_ == Audience::Python) hint = "stop them first with abort() on each";
            if (audience_ == Audience::Export) hint = "stop them first with Vexlo_AbortTrigger";
        }
        Rule(VI_ERROR_RSRC_BUSY, true, {}, {}, "every channel stopped", reason, hint);
    }

    // A file the driver opens: refused when it cannot be opened.
    void FileOpens(std::string_view name, std::string_view label, const char* mode) {
        // Relies on Present having dealt with a null text, and skips it here.
        const CallArg* a = Arg(name);
        if (a == nullptr || a->text == nullptr) return;
        // Tries the file now, after the call has failed, so the answer is about its present state.
        // The mode has to be a reading one, since a writing mode would create or empty the user's
        // file just to explain an error. The attempt is made whatever the status was, as Rule
        // looks at the status afterwards.
        std::FILE* f = std::fopen(a->text, mode);
        const bool opens = f != nullptr;
        if (f != nullptr) std::fclose(f);
        Rule(VI_ERROR_INV_PARAMETER, !opens, std::string(name), Quoted(a->text), "a readable file",
             std::string(label) + " " + Quoted(a->text) + " cannot be opened", "check the path and its permissions");
    }

private:
    // Makes "is not 1 to 16" read as "is not one of 1 to 16". A text that already lists its
    // choices, such as "0 or 1", stays as it is.
    static std::string OneOf(const std::string& valid) {
        return valid.find(" to ") != std::string::npos && valid.find(" or ") == std::string::npos ? "one of " + valid
                                                                                                 : valid;
    }

    std::string_view export_;
    ViStatus status_;
    // A view of the caller's arguments, as state_ below is a reference to the caller's state: a
    // Checker must not outlive either. Explain keeps it as a local for that reason.
    std::span<const CallArg> args_;
    const CallState& state_;
    Audience audience_;
    // Once set, later rules return at once and result_ stays as the first match left it. Explain
    // reads it to decide whether Fallback is needed.
    bool done_ = false;
    Explanation result_;
};

// ---- The exports' checks, each in the order the export makes them ----

void Choice(Checker& k, std::string_view name, std::string_view label, double max, std::string valid) {
    // Choices are numbered from 0, so max is the last valid number and not their count. The valid
    // text is written out by the caller because a bare range would not say what the numbers mean.
    k.Range(name, label, 0, max, "", std::move(valid));
}

void CheckConfigWaveform(Checker& k) {
    k.WaveformMemory();
    k.ChannelNumber();
    const double amplitude = k.Num("amplitude");
    const double offset = k.Num("offset");
    // The amplitude is peak to peak, so the waveform runs from offset - h to offset + h. The rules
    // below test the amplitude's sign, then the offset, then the valley and the peak, written as
    // negations so that NaN breaks them.
    const double h = amplitude * 0.5;
    const std::string_view unit = k.Unit();
    const std::string context = k.ModeContext();
    const std::string range = k.LevelRange();
    const std::string amp = FormatValue(amplitude, unit);
    const std::string off = FormatValue(offset, unit);
    k.Rule(VI_ERROR_INV_PARAMETER, !(h >= 0), "amplitude", amp, "0 or more", "amplitude " + amp + " is negative");
    // Tests the lower side alone. An offset that is too high comes out in the peak rule below,
    // since h is not negative by then.
    k.Rule(VI_ERROR_INV_PARAMETER, !(offset >= 0), "offset", off, range,
           "offset " + off + " is outside " + range + " " + context);
    // An amplitude of 10 V around an offset of 3 V has its valley at 3 - 5 = -2 V; the message
    // allows at most 2 * 3 = 6 V.
    k.Rule(VI_ERROR_INV_PARAMETER, !(offset - h >= 0), "amplitude", amp,
           "at most twice the offset (" + FormatValue(2 * offset, unit) + ")",
           "amplitude " + amp + " around offset " + off + " goes below 0 (its valley is " +
               FormatValue(offset - h, unit) + "); the waveform must stay within " + range + " " + context);
    // In voltage mode an amplitude of 10 V around 28 V peaks at 33 V, where about 2 * (30 - 28) =
    // 4 V would fit. The hint to switch modes is added when the peak would fit as a voltage, which
    // can happen just in current mode.
    k.Rule(VI_ERROR_INV_PARAMETER, !(offset + h <= k.Bound()), "amplitude", amp,
           "at most " + FormatValue(2 * (k.Bound() - offset), unit) + " around offset " + off,
           "amplitude " + amp + " around offset " + off + " goes above " + (k.Current() ? "20 mA" : "30 V") +
               " (its peak is " + FormatValue(offset + h, unit) + "); the waveform must stay within " + range + " " +
               context,
           offset + h <= VOLTAGE_BOUND ? k.ModeHint() : std::string());
    k.RealRange("phase", "phase", -PHASE_BOUND, PHASE_BOUND, -360, 360, "deg");
    k.RealRange("frequency", "frequency", FREQUENCY_MIN, FREQUENCY_MAX, 1, 50000, "Hz");
    // The duty cycle is judged for a square wave alone; with another shape a value out of range is
    // not blamed.
    if (k.Num("shape") == VEXLO_SHAPE_SQUARE) k.RealRange("dutyCycle", "duty cycle", DUTY_MIN, DUTY_MAX, 20, 80, "%");
    Choice(k, "shape", "shape", 2, "0 (sine), 1 (square) or 2 (triangle)");
    // The store that follows (Vexlo_WaveformSetData) refuses a running channel.
    k.Busy();
}

// Shared by the two exports that store samples; fromFile adds the rules about the file. Those with
// VI_ERROR_INV_PARAMETER have to come before the sample rules at the end, the last of which takes
// whatever is left with that status.
void CheckWaveformStore(Checker& k, bool fromFile) {
    if (fromFile) k.Present("fileName", "file name");
    k.Range("count", "count", 1, VEXLO_WAVEFORM_MAX_SAMPLES, "", "1 to 1048576 samples");
    k.WaveformMemory();
    k.ChannelNumber();
    k.Busy();
    if (fromFile) {
        k.Rule(VI_ERROR_ALLOC, true, "count", Number(k.Num("count")), {}, "no memory to read that many values");
        k.FileOpens("fileName", "file", "r");
        const CallArg* file = k.Arg("fileName");
        // By this point the file could be opened, so VI_ERROR_FILE_IO is put down to too few
        // readable values in it. The null test guards callers that did not pass the name.
        k.Rule(VI_ERROR_FILE_IO, true, "count", Number(k.Num("count")), "at most the values the file holds",
               "file " + Quoted(file != nullptr ? file->text : nullptr) + " holds fewer than " +
                   Number(k.Num("count")) + " readable values");
    }
    // Samples outside the channel's range: the caller may sum its samples up as "minimum" and "maximum".
    const CallArg* low = k.Arg("minimum");
    const CallArg* high = k.Arg("maximum");
    const std::string range = k.LevelRange();
    // The range was tested in this condition, so the rule gets true. The smallest sample is looked
    // at first: when both ends are outside, the low one is reported.
    if (low != nullptr && !(low->number >= 0)) {
        k.Rule(VI_ERROR_INV_PARAMETER, true, "data", FormatValue(low->number, k.Unit()), range,
               "a sample of " + FormatValue(low->number, k.Unit()) + " is outside " + range + " " + k.ModeContext());
    }
    if (high != nullptr && !(high->number <= k.Bound())) {
        k.Rule(VI_ERROR_INV_PARAMETER, true, "data", FormatValue(high->number, k.Unit()), range,
               "a sample of " + FormatValue(high->number, k.Unit()) + " is outside " + range + " " + k.ModeContext(),
               high->number <= VOLTAGE_BOUND ? k.ModeHint() : std::string());
    }
    // Reached with VI_ERROR_INV_PARAMETER when nothing above was broken, for instance because the
    // caller gave no minimum and maximum. A sample out of range is then concluded by elimination,
    // and no value can be shown.
    k.Rule(VI_ERROR_INV_PARAMETER, true, "data", {}, range, "a sample is outside " + range + " " + k.ModeContext());
}

void CheckPlayback(Checker& k) {
    Choice(k, "playbackMode", "playback mode", 1, "0 (continuous) or 1 (counted)");
    k.Range("repeatCount", "repeat count", 1, VEXLO_REPEAT_COUNT_MAX);
    k.RealRange("samplePeriod", "sample period", VEXLO_SAMPLE_PERIOD_MIN_US, VEXLO_SAMPLE_PERIOD_MAX_US, 2, 512, "us");
    k.WaveformMemory();
    k.ChannelNumber();
    // The extra words explain why a playback setting is refused at all: the running channel is
    // still using the count.
    k.Busy("its repeat count cannot change while it plays");
}

void CheckConfigTrigSource(Checker& k) {
    k.Range("triggerSource", "trigger source mask", 1, VEXLO_TRIG_ALL, "",
            "a non-empty set of sources, 0x001 to 0x7FF (software, pxi0 to pxi8, source11)");
    Choice(k, "triggerFlag", "trigger flag", 1, "0 or 1");
    k.ChannelNumber();
    // The arguments do not show the directions of the PXI lines or the clock sources, so the
    // status alone decides and the text cannot name the line at fault.
    k.Rule(VI_ERROR_INV_SETUP, true, "triggerSource", {}, "PXI lines that are inputs and no sample clock's source",
           "a PXI line in the trigger source mask is driven by the module or is a sample clock's source",
           k.Who() == Audience::Tool ? "see vexlo pxi and vexlo clock; set the line to input first" : "");
}

void CheckPxi(Checker& k) {
    // The conflict is with settings made by earlier calls, which are not among the arguments, so
    // the status is the proof. The range rule below has another status, so neither can hide the
    // other.
    k.Rule(VI_ERROR_INV_SETUP, true, "line", Number(k.Num("line")), "a line no channel or sample clock listens to",
           "PXI line " + Number(k.Num("line")) +
               " is a channel's trigger source or a sample clock's source: it cannot be driven as well",
           "remove it from the trigger sources and sample clocks first");
    k.Range("line", "PXI line", 0, VEXLO_PXI_LINE_COUNT - 1);
    Choice(k, "direction", "direction", 2, "0 (input), 1 (driven, mode 1) or 2 (driven, mode 2)");
}

void CheckSampleClock(Checker& k) {
    k.Rule(VI_ERROR_INV_SETUP, true, "source", Number(k.Num("source")), "a PXI line that is an input and no trigger",
           "the PXI line of source " + Number(k.Num("source")) + " is driven or is a channel's trigger source",
           "set the line to input and remove it from the trigger sources first");
    k.Range("sampleClock", "sample clock", 1, VEXLO_SAMPLE_CLOCK_COUNT);
    const double s = k.Num("source", 0);
    // The whole-number test is needed for the span of lines alone: 20.5 lies between the codes of
    // pxi0 and pxi7 but is no source, while the equality tests already exclude fractions.
    const bool known = s == VEXLO_SAMPLE_CLK_DEFAULT || s == VEXLO_SAMPLE_CLK_PXI_LINE8 ||
                       s == VEXLO_SAMPLE_CLK_SOURCE_11 ||
                       (s >= VEXLO_SAMPLE_CLK_PXI_LINE(0) && s <= VEXLO_SAMPLE_CLK_PXI_LINE(7) && IsWhole(s));
    // Asks whether the source was given, because Num answers 0 for a missing one.
    k.Rule(VI_ERROR_INV_PARAMETER, k.Arg("source") != nullptr && !known, "source", Number(s),
           "0 (default), 10 (pxi8), 20 to 27 (pxi0 to pxi7) or 29 (source11)",
           "source " + Number(s) + " is not 0 (default), 10 (pxi8), 20 to 27 (pxi0 to pxi7) or 29 (source11)");
}

// Picks the rules for one export by its name. Leaving without a match is normal: Explain then
// turns to Fallback, which is how time-outs and lost connections are explained. A new export with
// checks of its own needs a branch here, or it is judged by its channel alone.
void CheckExport(Checker& k, std::string_view name) {
    const ViStatus st = k.Status();
    if (name == "Vexlo_Open") {
        const CallArg* r = k.Arg("resourceName");
        const std::string res = Quoted(r != nullptr ? r->text : nullptr);
        // The three rules of this export have different statuses and no test of their own, so the
        // returned status picks one of them.
        k.Rule(VI_ERROR_INV_RSRC_NAME, true, "resourceName", res,
               "PXI0::CHASSIS1::SLOT<n>::INSTR or PXI0::<bus>-<device>.<function>::INSTR",
               res + " is not a VISA resource name", "the usual forms are PXI0::CHASSIS1::SLOT2::INSTR and "
                                                     "PXI0::2-0.0::INSTR");
        k.Rule(VI_ERROR_RSRC_NFOUND, true, "resourceName", res, "a Vexlo module's resource",
               "no Vexlo module at " + res + " (nothing there, or another maker's or model's device)");
        k.Rule(VI_ERROR_NSUP_OPER, true, {}, {}, {},
               "the module at " + res +
                   " has no waveform memory, so it cannot finish the reset of its first open after power-up "
                   "(the reset stops at its playback step and the module stays uninitialised)");
        return;
    }
    if (name == "Vexlo_Close") {
        k.Rule(VI_ERROR_INV_OBJECT, true, {}, {}, {}, "closing the VISA session failed; the session is kept");
        return;
    }
    if (name == "Vexlo_ConfigBoardInformation") {
        // Both texts are tested for presence before the date's form, because DateForm says nothing
        // about a null text.
        k.Present("serialNumber", "serial number");
        k.Present("boardRevision", "board revision");
        // The export writes both fields: a serial number alone goes with the board revision the module holds,
        // which on a module with blank identity flash reads as dashes.
        k.DateForm("boardRevision", "board revision",
                   k.Who() == Audience::Tool ? "the serial number and board revision are written together: give "
                                               "--revision YYYYMMDD with --serial"
                                             : "the serial number and board revision are written together");
        return;
    }
    if (name == "Vexlo_ConfigCalibrationDate") {
        k.Present("calibrationDate", "calibration date");
        k.DateForm("calibrationDate", "calibration date");
        return;
    }
    if (name == "Vexlo_WriteFpgaBits") {
        k.Present("path", "FPGA image file");
        k.FileOpens("path", "FPGA image file", "rb");
        const CallArg* p = k.Arg("path");
        // Stays -1 when the file cannot be opened or measured, and the message then leaves out the
        // byte count. The size is for the text; it is not compared with the minimum.
        long size = -1;
        if (p != nullptr && p->text != nullptr) {
            if (std::FILE* f = std::fopen(p->text, "rb")) {
                if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
                std::fclose(f);
            }
        }
        k.Rule(VI_ERROR_FILE_IO, true, "path", Quoted(p != nullptr ? p->text : nullptr),
               "a file of at least 716800 bytes",
               "FPGA image file " + Quoted(p != nullptr ? p->text : nullptr) +
                   (size >= 0 ? " has " + std::to_string(size) + " bytes," : "") + " fewer than the " +
                   Number(FPGA_IMAGE_MIN_BYTES) + " of an FPGA image");
        k.Rule(VI_ERROR_ALLOC, true, "path", Quoted(p != nullptr ? p->text : nullptr), {},
               "the FPGA image file read short, or there is no memory for it");
        k.Rule(VI_ERROR_IO, true, {}, {}, {}, "the FPGA flash read back differs from the image written",
               "the module keeps an image that will not load: write it again before a power cycle");
        return;
    }
    if (name == "Vexlo_WriteCalCoefficients") {
        // The arguments do not say which coefficient is wrong, so the text gives the ranges
        // together with the other possible cause, a missing array.
        k.Rule(VI_ERROR_INV_PARAMETER, true, {}, {}, "gains 0.98 to 1.02, offsets within 0.6 V and 0.4 mA",
               "a corrected coefficient is outside its range (gains 0.98 to 1.02, offsets within 0.6 V and 0.4 mA), "
               "or an array is missing");
        return;
    }
    if (name == "Vexlo_ConfigOutputFunction") {
        Choice(k, "function", "function", 1, "0 (dc) or 1 (waveform)");
        Choice(k, "outputMode", "output mode", 1, "0 (voltage) or 1 (current)");
        // A module without waveform memory can still be set to dc, so the rule applies to the
        // waveform function alone.
        k.WaveformMemory(k.Num("function") == VEXLO_FUNCTION_WAVEFORM);
        k.ChannelNumber();
        k.Busy();
        return;
    }
    if (name == "Vexlo_SingleChOutputConnect") {
        Choice(k, "state", "relay state", 1, "0 (disconnected) or 1 (connected)");
        k.ChannelNumber();
        return;
    }
    if (name == "Vexlo_MultiChOutputConnect") {
        k.Rule(VI_ERROR_INV_PARAMETER, true, "states", {}, "16 values of 0 or 1", "a relay state is not 0 or 1");
        return;
    }
    if (name == "Vexlo_ConfigureDcAmplitude") {
        k.ChannelNumber();
        k.Level("level", "level");
        return;
    }
    if (name == "Vexlo_WaveformSetData") return CheckWaveformStore(k, false);
    if (name == "Vexlo_WaveformCreateFromFile") return CheckWaveformStore(k, true);
    if (name == "Vexlo_WaveformDelete") {
        k.WaveformMemory();
        // Deleting is refused while a channel runs, whichever it is, so the rule lists the running
        // channels instead of looking at the channel argument.
        k.AnyBusy();
        k.ChannelNumber();
        return;
    }
    if (name == "Vexlo_ConfigWaveformPlayback") return CheckPlayback(k);
    if (name == "Vexlo_ConfigWaveform") return CheckConfigWaveform(k);
    if (name == "Vexlo_ConfigTrigSource") return CheckConfigTrigSource(k);
    if (name == "Vexlo_ConfigPxiTriggers") return CheckPxi(k);
    if (name == "Vexlo_QueryPxiTriggers") {
        k.Range("line", "PXI line", 0, VEXLO_PXI_LINE_COUNT - 1);
        return;
    }
    if (name == "Vexlo_ConfigSampleClockSource") return CheckSampleClock(k);
    if (name == "Vexlo_QuerySampleClockSource") {
        k.Range("sampleClock", "sample clock", 1, VEXLO_SAMPLE_CLOCK_COUNT);
        // Taken when the sample clock's number is in range and the status is still
        // VI_ERROR_INV_PARAMETER: the fault then lies in what the register holds. Before the range
        // rule it would hide a wrong number.
        k.Rule(VI_ERROR_INV_PARAMETER, true, {}, {}, {}, "the sample clock's register holds no known source");
        return;
    }
    if (name == "Vexlo_ForceTrigger") {
        k.Range("triggerMask", "software trigger mask", 1, 3, "", "1 to 3");
        return;
    }
    if (name == "Vexlo_ConfigClkSource") {
        Choice(k, "clockSource", "system clock source", VEXLO_SYSTEM_CLOCK_SOURCE_COUNT - 1, "0, 1 or 2");
        k.AnyBusy();
        return;
    }
    if (name == "Vexlo_QuerySystemClockSource") {
        k.Rule(VI_ERROR_INV_PARAMETER, true, {}, {}, {}, "MODULE_CTRL selects no known system clock source");
        return;
    }
    if (name == "Vexlo_ConfigFrontClkIO") {
        Choice(k, "frontClkState", "front clock I/O state", 1, "0 or 1");
        return;
    }
    if (name == "Vexlo_ConfigDigitalIODirection") {
        Choice(k, "direction", "direction", 1, "0 (input) or 1 (output)");
        k.Range("port", "digital I/O port", 1, VEXLO_DIO_PORT_COUNT, "", "1 or 2");
        return;
    }
    if (name == "Vexlo_QueryDigitalIODirection" || name == "Vexlo_ConfigDigitalIOLines" ||
        name == "Vexlo_QueryDigitalIOLines") {
        k.Range("port", "digital I/O port", 1, VEXLO_DIO_PORT_COUNT, "", "1 or 2");
        return;
    }
    if (name == "Vexlo_Reset") {
        // The other failures of a reset are not about arguments. A flash time-out, for instance,
        // goes on to ExplainTimeout through Fallback.
        k.WaveformMemory();
        return;
    }
    if (name == "Vexlo_PerformSelfTest" || name == "Vexlo_PerformExtendedSelfTest") {
        k.Rule(VI_ERROR_IO, true, {}, {}, {},
               "a waveform memory word read back wrong (on real hardware a bus error on the memory port gives this "
               "status too)");
        if (name == "Vexlo_PerformExtendedSelfTest") k.AnyBusy();
        return;
    }
    // Every other export with a channel checks only the channel (after its pointers).
    (void)st;
    // Without a channel argument this adds no rule, and Fallback explains the status.
    k.ChannelNumber();
}

// ---- Time-outs: what the export was waiting for ----

// The driver's only waits that run out are the flash handshakes: FLASH_BUSY already set before a request (the
// device still busy), FLASH_BUSY not rising after FLASH_START (no acknowledge: 10 reads 1 ms apart; a read goes
// on without one), FLASH_BUSY not falling (no completion: about 5 s for an erase, 50 ms for a read or program).
// Every other wait of the driver is a fixed pause, or (the self-test converter) goes on when it runs out. So a
// time-out is one of the flash operations below, in the order the export makes them, or a register access the
// VISA library gave up on.
enum class FlashOp : unsigned char { Read, Erase, Program };
// Together with FPGA_FLASH, an index into the per-flash arrays of VexloTimeoutFacts. The values
// have to agree with the order used by whoever fills those arrays.
constexpr int DATA_FLASH = 0;
constexpr int FPGA_FLASH = 1;

// The text has to read well in several sentences, such as "did not finish ..." and "while ...", so
// it starts with an -ing form and has no full stop.
struct FlashWait {
    int flash;
    FlashOp op;
    const char* what;  // "reading the identity texts (...)"
};

// The waits stand in the order in which the export makes them. ExplainTimeout blames the first one
// that a known fault would stop, so reordering them changes the explanation.
struct ExportWaits {
    std::string_view exportName;
    std::vector<FlashWait> waits;
};

// Built once, at the first call, and not changed afterwards, so ExplainTimeout may keep a pointer
// to an entry. An export missing from the table is taken to wait for no flash, and its time-outs
// are put down to a register access.
const std::vector<ExportWaits>& FlashWaits() {
    // The reset's first step reloads the calibration records (and repairs a damaged copy); the self-tests reset.
    static const std::vector<FlashWait> reload = {
        {DATA_FLASH, FlashOp::Read,
         "reading the calibration records again (data flash sector 2), the reset's first step"},
        {DATA_FLASH, FlashOp::Erase, "erasing the calibration sector (data flash sector 2) to repair a damaged record"},
        {DATA_FLASH, FlashOp::Program, "programming the repaired calibration records"},
    };
    static const std::vector<ExportWaits> table = {
        {"Vexlo_Open",
         {{DATA_FLASH, FlashOp::Read,
           "reading the identity texts (serial number, board revision, calibration date: data flash sectors 0 and 1)"},
          {DATA_FLASH, FlashOp::Read,
           "reading the calibration records (data flash sector 2; the first open after power-up reads them again "
           "in its reset)"},
          {DATA_FLASH, FlashOp::Erase,
           "erasing the calibration sector (data flash sector 2) to repair a damaged record"},
          {DATA_FLASH, FlashOp::Program, "programming the repaired calibration records"}}},
        {"Vexlo_Reset", reload},
        {"Vexlo_PerformSelfTest", reload},
        {"Vexlo_PerformExtendedSelfTest", reload},
        {"Vexlo_ConfigBoardInformation",
         {{DATA_FLASH, FlashOp::Erase, "erasing the identity sector (data flash sector 0)"},
          {DATA_FLASH, FlashOp::Program, "programming the serial number and board revision"}}},
        {"Vexlo_ConfigCalibrationDate",
         {{DATA_FLASH, FlashOp::Erase, "erasing the calibration-date sector (data flash sector 1)"},
          {DATA_FLASH, FlashOp::Program, "programming the calibration date"}}},
        {"Vexlo_WriteCalCoefficients",
         {{DATA_FLASH, FlashOp::Erase, "erasing the calibration sector (data flash sector 2)"},
          {DATA_FLASH, FlashOp::Program, "programming the 32 calibration records (two copies per channel)"}}},
        {"Vexlo_WriteFpgaBits",
         {{FPGA_FLASH, FlashOp::Erase, "erasing the FPGA image region (FPGA flash sectors 1024 to 1279)"},
          {FPGA_FLASH, FlashOp::Program, "programming the FPGA image"},
          {FPGA_FLASH, FlashOp::Read, "reading the FPGA image back to verify it"}}},
    };
    return table;
}

const char* FlashName(int flash) { return flash == FPGA_FLASH ? "the FPGA flash" : "the data flash"; }

// "a, b or c"
std::string JoinOr(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // One item stands alone, two are joined as "a or b", and an empty list gives an empty
        // text.
        if (i > 0) text += i + 1 == items.size() ? " or " : ", ";
        text += items[i];
    }
    return text;
}

// A register as people read it: its name, and what it is for where the name does not say.
std::string RegisterRole(const std::string& name) {
    auto starts = [&](std::string_view prefix) { return name.rfind(prefix, 0) == 0; };
    if (name == "PCI_ID") return "PCI_ID (the identity word every call checks first)";
    if (name == "MODULE_CTRL") return "MODULE_CTRL (the module control register)";
    if (starts("DATA_FLASH") || starts("FPGA_FLASH")) {
        const char* flash = starts("DATA") ? "the data flash's" : "the FPGA flash's";
        // A flash register whose name holds neither CTRL nor ADDR is taken for the buffer window.
        const char* part = name.find("CTRL") != std::string::npos   ? "control register"
                           : name.find("ADDR") != std::string::npos ? "address register"
                                                                   : "buffer window";
        return name + " (" + flash + " " + part + ")";
    }
    if (starts("MEM_")) return name + " (the waveform memory port, in a waveform memory transfer)";
    if (starts("SELFTEST_ADC")) return name + " (the self-test converter, in a self-test measurement)";
    if (starts("CH_")) {
        const std::size_t open = name.find('[');
        // Takes what stands between the brackets. The length assumes that the closing bracket ends
        // the name: a name of 10 characters with its bracket at position 7 leaves 10 - 7 - 2 = 1
        // character, the channel's digit.
        const std::string channel = open != std::string::npos ? name.substr(open + 1, name.size() - open - 2) : "";
        return name + " (in channel " + channel + "'s block)";
    }
    return name;
}

std::string FoundRegister(const VexloTimeoutFacts& f) {
    const reg::RegisterAt at = reg::FindRegisterAt(f.configSpace != 0 ? Space::Cfg : Space::Bar0,
                                              static_cast<ViBusAddress>(f.offset));
    // An address that the register table does not know is given as a number instead, for example
    // "BAR0 offset 0x024".
    if (at) return RegisterRole(reg::RegisterName(at));
    char text[48];
    std::snprintf(text, sizeof text, "%s offset 0x%03llX", f.configSpace != 0 ? "configuration" : "BAR0", f.offset);
    return text;
}

std::string SimulatedHint(Audience who) {
    switch (who) {
        case Audience::Tool:
            return "the simulated module has this fault injected: vexlo sim fault show lists it, vexlo sim fault "
                   "clear removes it";
        case Audience::Python:
            return "the simulated module has this fault injected: vexlo.sim.clear_faults() removes injected "
                   "register faults (vexlo sim fault clear removes every fault)";
        case Audience::Export: break;
    }
    return "the simulated module has this fault injected";
}

// Goes from the surest evidence to the weakest: a register access known to have timed out, then a
// flash known to be faulty, then a list of what the export might have been waiting for. The facts
// come from the caller; with none set, the last step gives the answer.
void ExplainTimeout(std::string_view exportName, const VexloTimeoutFacts& f, Explanation& e, Audience who) {
    const ExportWaits* waits = nullptr;
    for (const ExportWaits& w : FlashWaits()) {
        if (w.exportName == exportName) waits = &w;
    }
    // An injected bus time-out fired in this call: that access returned the status.
    if (f.accessTimedOut != 0) {
        // Returns before the flash flags are looked at, since this access is what gave the status.
        e.reason = std::string(f.write != 0 ? "writing " : "reading ") + FoundRegister(f) +
                   " timed out: the module did not answer that register access in time (the VISA library gave "
                   "up waiting), so no flash wait ran out";
        if (f.simulated != 0) e.hint = SimulatedHint(who);
        return;
    }
    // A flash known not to answer: the first of the export's operations on it that its fault stops.
    if (waits != nullptr) {
        for (const FlashWait& w : waits->waits) {
            const int d = w.flash;
            const std::string flash = FlashName(d);
            // The limit named when an operation does not finish: an erase is allowed far longer
            // than a read or a program.
            const std::string_view pause = w.op == FlashOp::Erase ? "about 5 s" : "about 50 ms";
            std::string reason;
            // Tested first because a flash that is already busy stops an operation before it is
            // requested, whatever other faults are set.
            if (f.flashStaysBusy[d] != 0) {
                reason = flash + " stayed busy before " + w.what + " could begin; FLASH_BUSY was already set";
            } else if (f.flashNoAcknowledge[d] != 0 && w.op != FlashOp::Read) {
                // Reads are left out because the driver carries on without an acknowledge for
                // them. With this fault alone, Vexlo_Open passes over its two reads and the erase
                // of the calibration sector is blamed.
                reason = flash + " did not acknowledge " + w.what + "; FLASH_BUSY did not rise within 10 ms";
            } else if (f.flashNoCompletion[d] != 0) {
                reason = flash + " did not finish " + w.what + "; FLASH_BUSY was still set after " +
                         std::string(pause);
            } else {
                // This operation would have succeeded under the known faults, so the next one is
                // looked at.
                continue;
            }
            e.reason = reason;
            if (f.simulated != 0) e.hint = SimulatedHint(who);
            return;
        }
    }
    // Nothing known: every wait of the export that can run out.
    if (waits == nullptr) {
        e.reason = "a register access timed out: the module did not answer in time (" + std::string(exportName) +
                   " waits for no flash device, and none of its own waits runs out)";
        return;
    }
    std::vector<std::string> what;
    // One name is enough for the sentence below because the operations of one export in the table
    // all use the same flash.
    int flash = DATA_FLASH;
    for (const FlashWait& w : waits->waits) {
        what.emplace_back(w.what);
        flash = w.flash;
    }
    e.reason = std::string(FlashName(flash)) + " did not answer in time (it stayed busy, or did not acknowledge or "
               "finish a request) while " + JoinOr(what) + "; or a register access timed out";
}

// What a status means when no argument is to blame, for this export.
void Fallback(std::string_view exportName, ViStatus status, Explanation& e, Audience who, const CallState& state) {
    // Fills in the reason and sometimes a hint. The argument, value and valid texts stay empty,
    // which tells the caller that no argument was blamed.
    switch (status) {
        case VI_ERROR_CONN_LOST:
            e.reason = "the module no longer answers at this resource (removed, replaced or without power)";
            e.hint = who == Audience::Tool ? "check the module in its slot; on the simulated chassis vexlo sim fault "
                                             "clear puts it back"
                                           : "check the module in its slot, then open it again";
            return;
        case VI_ERROR_INV_OBJECT:
            e.reason = "the session is not valid (closed, or opened on a module that did not answer with its identity)";
            return;
        case VI_ERROR_TMO: ExplainTimeout(exportName, state.timeout, e, who); return;
        default: break;
    }
    const StatusInfo* info = FindStatus(status);
    // A status missing from the table still gets a sentence; Explain adds its number to the text.
    e.reason = info != nullptr ? info->meaning : "the call failed";
}

std::string Hex(ViStatus status) {
    char hex[16];
    // The cast prints a negative status as its 32-bit pattern: VI_ERROR_TMO, -1073807339, becomes
    // 0xBFFF0015. That takes 10 characters and the end mark, so the buffer is large enough.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
    return hex;
}

void Copy(char* to, std::size_t size, const std::string& from) {
    // Leaves room for the end mark, so the copy is terminated even when it is cut: "frequency" in
    // a buffer of 8 becomes "frequen". The size has to be at least 1, or the subtraction wraps
    // around.
    const std::size_t n = std::min(size - 1, from.size());
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

}  // namespace

// Returns the first argument of that name, or null. The pointer leads into the caller's array and
// is valid as long as that array is.
const CallArg* FindArg(std::span<const CallArg> args, std::string_view name) {
    for (const CallArg& a : args) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

std::string FormatValue(double value, std::string_view unit) {
    // NaN and the infinities are printed without a unit, before the scaling below could touch
    // them.
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "infinity" : "-infinity");
    if (unit.empty()) return Number(value);
    if (unit == "A") {
        // Currents below 1 A are given in milliamperes, as the module's range is: 0.005 gives "5
        // mA" and 5 gives "5 A". Zero becomes "0 mA".
        return std::fabs(value) < 1.0 ? Number(value * 1e3) + " mA" : Number(value) + " A";
    }
    // Small voltages change to millivolts, so 0.05 gives "50 mV". Zero is excepted and stays "0
    // V".
    if (unit == "V" && value != 0 && std::fabs(value) < 0.1) return Number(value * 1e3) + " mV";
    if (unit == "Hz") {
        if (std::fabs(value) >= 1e6) return Number(value / 1e6) + " MHz";
        if (std::fabs(value) >= 1e3) return Number(value / 1e3) + " kHz";
        return Number(value) + " Hz";
    }
    if (unit == "us") return Number(value) + " \xC2\xB5s";
    if (unit == "%") return Number(value) + " %";
    // The degree sign, written as its UTF-8 bytes, follows without a space. RangeText looks for a
    // space to find the unit, so a range of angles keeps the sign on both bounds: "-360° to 360°".
    if (unit == "deg") return Number(value) + "\xC2\xB0";
    return Number(value) + " " + std::string(unit);
}

namespace {

std::string RangeText(double lo, double hi, std::string_view unit) {
    std::string low = FormatValue(lo, unit);
    const std::string high = FormatValue(hi, unit);
    const std::size_t space = high.find(' ');
    // Drops the lower bound's unit when it ends like the upper one: "20 %" and "80 %" give "20 to
    // 80 %". With "1 Hz" and "50 kHz" the units differ and both stay. The length test comes first
    // because the subtraction in the comparison would wrap around for a shorter text.
    if (space != std::string::npos && low.size() > high.size() - space &&
        low.compare(low.size() - (high.size() - space), std::string::npos, high, space) == 0) {
        low.resize(low.size() - (high.size() - space));
    }
    return low + " to " + high;
}

}  // namespace

Explanation Explain(std::string_view exportName, ViStatus status, std::span<const CallArg> args,
                    const CallState& state, Audience audience) {
    Checker k(exportName, status, args, state, audience);
    // Replays the checks for errors alone, which are negative; successes and warnings go straight
    // to Fallback. A lost connection skips them too, since it says nothing about the arguments.
    if (status < VI_SUCCESS && status != VI_ERROR_CONN_LOST) CheckExport(k, exportName);
    Explanation e = k.Result();
    if (!k.Done()) Fallback(exportName, status, e, audience, state);
    const StatusInfo* info = FindStatus(status);
    const std::string name = info != nullptr ? info->name : "unknown status";
    // The text has the form "export: reason: hint (name, 0x...)", with the hint left out when
    // there is none. The parts stay available on their own in the other fields.
    e.text = std::string(exportName) + ": " + e.reason;
    if (!e.hint.empty()) e.text += ": " + e.hint;
    e.text += " (" + name + ", " + Hex(status) + ")";
    return e;
}

}  // namespace vexlo::support

extern "C" int vexlo_explain(const char* exportName, ViStatus status, const VexloCallArg* args, int argCount,
                             int outputMode, unsigned runningMask, int runningKnown, int audience,
                             VexloExplanation* out) {
    // A null time-out means that no facts are known, so a time-out is explained by listing the
    // export's possible waits.
    return vexlo_explain_with_timeout(exportName, status, args, argCount, outputMode, runningMask, runningKnown,
                                      audience, nullptr, out);
}

extern "C" int vexlo_explain_with_timeout(const char* exportName, ViStatus status, const VexloCallArg* args,
                                          int argCount, int outputMode, unsigned runningMask, int runningKnown,
                                          int audience, const VexloTimeoutFacts* timeout, VexloExplanation* out) {
    using namespace vexlo::support;
    // The one failure reported by return value, as there is nowhere to write a text. Other missing
    // input is replaced by defaults below.
    if (out == nullptr) return -1;
    std::vector<CallArg> list;
    // A null array counts as empty whatever argCount says, and a negative count gives no round of
    // the loop.
    for (int i = 0; args != nullptr && i < argCount; ++i) {
        // Entries without a name are dropped, since no rule could look them up.
        if (args[i].name != nullptr) list.push_back({args[i].name, args[i].number, args[i].text});
    }
    CallState state;
    // A number that is neither mode becomes UNKNOWN, so that level rules allow for both ranges
    // instead of assuming voltage.
    state.outputMode = outputMode == VEXLO_MODE_VOLTAGE || outputMode == VEXLO_MODE_CURRENT ? outputMode
                                                                                         : CallState::UNKNOWN;
    state.runningMask = runningMask;
    state.runningKnown = runningKnown != 0;
    if (timeout != nullptr) state.timeout = *timeout;
    // 1 is Python and 2 the plain driver interface; other numbers get the wording of the
    // command-line tool.
    const Audience who = audience == 1 ? Audience::Python : audience == 2 ? Audience::Export : Audience::Tool;
    // A null name becomes empty and matches no branch in CheckExport, which leaves the channel
    // rule and Fallback.
    const Explanation e = Explain(exportName != nullptr ? exportName : "", status, list, state, who);
    // The sizes are taken with sizeof, so the members of VexloExplanation have to stay arrays; for
    // a pointer it would give the pointer's own size. Texts that are too long are cut, not
    // refused.
    Copy(out->text, sizeof out->text, e.text);
    Copy(out->reason, sizeof out->reason, e.reason);
    Copy(out->argument, sizeof out->argument, e.argument);
    Copy(out->value, sizeof out->value, e.value);
    Copy(out->valid, sizeof out->valid, e.valid);
    Copy(out->hint, sizeof out->hint, e.hint);
    return 0;
}
