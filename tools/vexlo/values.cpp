/*
 * Translates between the text of the command line and the numbers the driver takes, in both
 * directions. Decimal quantities are measured by DecimalNumberLength before strtod converts them,
 * and whole numbers go through ReadUnsigned, so both accept a narrower syntax than the C library
 * would. The Read functions return nothing on bad text, while the Parse functions throw a
 * UsageError that quotes it. The name functions turn codes and masks back into words for output.
 * The functions share no changing state and can be called in any order.
 */
#include "values.h"

#include "context.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vexlo::cli {

namespace {

[[nodiscard]] constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Lower(std::string s) {
    // The cast matters for bytes above 127, such as those of a micro sign: where char is signed
    // they are negative, and std::tolower is not defined for them.
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// text is one number of the list, which is passed along only for the error message. ReadUnsigned
// refuses anything above the channel count as well as hexadecimal; 0 passes it and is refused
// here.
ViUInt16 ParseChannel(const std::string& text, const std::string& list) {
    if (text.empty()) throw UsageError("channels '" + list + "': a channel number is missing (channels are 1 to 16)");
    const std::optional<unsigned long> c = ReadUnsigned(text, VEXLO_CHANNEL_COUNT, false);
    if (!c || *c < 1) throw UsageError("channel " + text + " is not one of 1 to 16 (decimal numbers)");
    return static_cast<ViUInt16>(*c);
}

// The text is compared exactly, with its case, and the factor scales the number to the bare unit.
struct Prefix {
    std::string_view text;
    double factor;
};
// Micro as u, as the micro sign U+00B5 and as the Greek small letter mu U+03BC (both in UTF-8); kilo also as K.
constexpr Prefix PREFIXES[] = {{"G", 1e9},  {"M", 1e6},  {"k", 1e3},          {"K", 1e3},          {"m", 1e-3},
                               {"u", 1e-6}, {"n", 1e-9}, {"\xC2\xB5", 1e-6}, {"\xCE\xBC", 1e-6}};

}  // namespace

// The channels keep the order in which they were written, and repeats stay: "3,1-2,3" gives 3, 1,
// 2, 3.
std::vector<ViUInt16> ParseChannels(const std::string& text) {
    std::vector<ViUInt16> channels;
    if (Lower(text) == "all") {
        for (ViUInt16 c = 1; c <= VEXLO_CHANNEL_COUNT; ++c) channels.push_back(c);
        return channels;
    }
    std::size_t start = 0;
    // The comparison includes the end of the text, so that an empty text or a trailing comma
    // yields one more, empty part, which ParseChannel refuses: "1," is an error and not just
    // channel 1.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t dash = part.find('-');
        if (dash == std::string::npos) {
            channels.push_back(ParseChannel(part, text));
        } else {
            // The split is at the first dash. "-3" leaves an empty first number, and "1-2-3"
            // leaves "2-3" as the second; both are refused.
            const ViUInt16 from = ParseChannel(part.substr(0, dash), text);
            const ViUInt16 to = ParseChannel(part.substr(dash + 1), text);
            if (to < from) throw UsageError("channel range " + part + " runs backwards");
            for (ViUInt16 c = from; c <= to; ++c) channels.push_back(c);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return channels;
}

// Returns how many characters at the start form a decimal number, 0 if none do; what follows is
// left to the caller. "1e-3V" gives 4, ".5" and "5." give 2.
std::size_t DecimalNumberLength(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    // A sign or a point alone is no number; at least one digit is needed on either side of the
    // point.
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is looked at ahead with j and taken only if a digit follows. In "2e" or
        // "2e+" the number is just "2", and the rest is left over as a unit.
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

// The whole text has to be the number: "5V" and "5 " give nothing. A number too large for a
// double, such as 1e999, gives nothing either.
std::optional<double> ReadDecimalNumber(const std::string& text) {
    const std::size_t length = DecimalNumberLength(text);
    if (length == 0 || length != text.size()) return std::nullopt;
    const double value = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Takes a number, then optional spaces, a prefix and a unit: "250 mV" is split into 250, "m" and
// "V" and gives 0.25 with unit "V". The unit comes back empty when none was written, so that the
// caller can decide what a bare number means.
Quantity ParseQuantityOf(const std::string& text, std::initializer_list<std::string_view> units) {
    // A decimal number only: no hexadecimal ("0x10" is not 16), no inf or nan, as strtod alone would take them.
    const std::size_t length = DecimalNumberLength(text);
    if (length == 0) {
        throw UsageError("'" + text + "' is not a number (a finite decimal number, such as 5, 0.25 or 1e-3)");
    }
    // strtod gets only the measured part; given all of "0x10" it would read hexadecimal 16.
    const double number = std::strtod(text.substr(0, length).c_str(), nullptr);
    if (!std::isfinite(number)) throw UsageError("'" + text + "' is too large a number");
    std::string rest = text.substr(length);
    // In "0x10" the measured number is just the "0". This case gets its own message, as "unknown
    // unit" would mislead; a length of up to 2 covers a sign, as in "-0x10".
    if (!rest.empty() && (rest[0] == 'x' || rest[0] == 'X') && number == 0.0 && length <= 2) {
        throw UsageError("'" + text + "': hexadecimal is not taken here, only decimal numbers");
    }
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);  // "5 V" as well as "5V"
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    // The unit, in any case ("5v", "1khz"); the prefix before it keeps its case (m milli, M mega).
    std::string found;
    for (const std::string_view u : units) {
        // The unit is cut from the end, so what remains must be exactly one prefix or nothing. The
        // first unit in the list that fits is taken.
        if (rest.size() >= u.size() && Lower(rest.substr(rest.size() - u.size())) == Lower(std::string(u))) {
            found = u;
            rest.resize(rest.size() - u.size());
            break;
        }
    }
    if (rest.empty()) return {number, found};
    for (const Prefix& p : PREFIXES) {
        // A prefix does not need a unit after it: "5m" gives 0.005 with an empty unit.
        if (rest == p.text) return {number * p.factor, found};
    }
    std::string expected;
    for (const std::string_view u : units) expected += (expected.empty() ? "" : ", ") + std::string(u);
    throw UsageError("'" + text + "': unknown unit" + (expected.empty() ? "" : " (expected " + expected + ")"));
}

double ParseQuantity(const std::string& text, const std::string& unit) {
    // Without a unit, a prefix is still taken: "4k" gives 4000, but "4kHz" is an error.
    if (unit.empty()) return ParseQuantityOf(text, {}).value;
    return ParseQuantityOf(text, {unit}).value;
}

// The result is in volts or amperes, after any prefix. A number without a unit is taken in the
// unit of the channel's mode, so "0.005" in current mode means 5 mA; a unit of the other kind is
// refused and not converted.
double ParseLevelIn(const std::string& text, ViUInt16 mode, ViUInt16 channel, const std::string& what) {
    const Quantity q = ParseQuantityOf(text, {"V", "A"});
    const bool current = mode == VEXLO_MODE_CURRENT;
    if (!q.unit.empty() && (q.unit == "A") != current) {
        const char* wanted = current ? "amperes (mA or A)" : "volts (V or mV)";
        throw UsageError(what + " '" + text + "' is in " + (current ? "volts" : "amperes") + ", but channel " +
                         std::to_string(channel) + " is in " + ModeName(mode) + " mode: give " + wanted +
                         ", or switch it with vexlo function " + std::to_string(channel) + " --mode " +
                         ModeName(current ? VEXLO_MODE_VOLTAGE : VEXLO_MODE_CURRENT));
    }
    return q.value;
}

// Reads digits only, with no sign or spaces, up to and including max. A leading zero does not mean
// octal: "010" is 10.
std::optional<unsigned long> ReadUnsigned(const std::string& text, unsigned long max, bool hexadecimal) {
    std::size_t i = 0;
    unsigned base = 10;
    // At least one character has to follow the 0x. A bare "0x" is read as decimal and refused at
    // the x.
    if (hexadecimal && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    if (i >= text.size()) return std::nullopt;
    unsigned long value = 0;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        unsigned digit = 0;
        if (IsDigit(ch)) {
            digit = static_cast<unsigned>(ch - '0');
        } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(ch)) != 0) {
            digit = static_cast<unsigned>(std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        // Checked before multiplying. With max 16, "17" has value 1 and digit 7: (16 - 7) / 10 is
        // 0, and 1 is above it, so it is refused; for "16", (16 - 6) / 10 is 1 and it passes. The
        // test of digit against max comes first because max - digit would wrap.
        if (digit > max || value > (max - digit) / base) return std::nullopt;  // beyond max: no saturation, no wrap
        value = value * base + digit;
    }
    return value;
}

unsigned long ParseUnsigned(const std::string& text, unsigned long max) {
    const std::optional<unsigned long> value = ReadUnsigned(text, max, true);
    if (!value) {
        throw UsageError("'" + text + "' is not a number from 0 to " + std::to_string(max) +
                         " (decimal, or hexadecimal after 0x)");
    }
    return *value;
}

// For values where hexadecimal would be a mistake: "0x10" is refused here, while ParseUnsigned
// reads it as 16.
unsigned long ParseDecimal(const std::string& text, unsigned long max) {
    const std::optional<unsigned long> value = ReadUnsigned(text, max, false);
    if (!value) throw UsageError("'" + text + "' is not a decimal number from 0 to " + std::to_string(max));
    return *value;
}

// These four names know two values each: any code other than the one tested gets the second name,
// whereas the functions after them answer "unknown" to a code they do not know.
const char* FunctionName(ViUInt16 function) { return function == VEXLO_FUNCTION_WAVEFORM ? "waveform" : "dc"; }
const char* ModeName(ViUInt16 mode) { return mode == VEXLO_MODE_CURRENT ? "current" : "voltage"; }
const char* RelayName(ViUInt16 state) { return state == VEXLO_CONNECTED ? "connected" : "disconnected"; }
const char* PlaybackName(ViUInt16 mode) { return mode == VEXLO_PLAYBACK_COUNTED ? "counted" : "continuous"; }

const char* PxiDirectionName(ViUInt16 direction) {
    switch (direction) {
        case VEXLO_PXI_INPUT: return "input";
        case VEXLO_PXI_DRIVEN_MODE1: return "mode1";
        case VEXLO_PXI_DRIVEN_MODE2: return "mode2";
        default: return "unknown";
    }
}

// The module's documentation numbers the system clock sources and the front clock states and names them no
// further (what they select inside the module is its own affair): the names say the number, in the style of
// the other names.
constexpr const char* SYSTEM_CLOCK_SOURCE_NAMES[VEXLO_SYSTEM_CLOCK_SOURCE_COUNT] = {"source0", "source1", "source2"};

const char* SystemClockSourceName(ViUInt16 source) {
    // The bound is tested before the table is indexed, so a code read from a device may be any
    // number.
    return source < VEXLO_SYSTEM_CLOCK_SOURCE_COUNT ? SYSTEM_CLOCK_SOURCE_NAMES[source] : "unknown";
}
const char* FrontClockStateName(ViUInt16 state) {
    return state == VEXLO_FRONT_CLK_STATE1 ? "state1" : state == VEXLO_FRONT_CLK_STATE0 ? "state0" : "unknown";
}

// The counterpart of ParseSampleClockSource. A code without a name is written as a decimal number,
// which that function reads back to the same code.
std::string SampleClockSourceName(ViUInt16 source) {
    if (source == VEXLO_SAMPLE_CLK_DEFAULT) return "default";
    if (source == VEXLO_SAMPLE_CLK_PXI_LINE8) return "pxi8";
    if (source == VEXLO_SAMPLE_CLK_SOURCE_11) return "source11";
    if (source >= VEXLO_SAMPLE_CLK_PXI_LINE(0) && source <= VEXLO_SAMPLE_CLK_PXI_LINE(7)) {
        return "pxi" + std::to_string(source - VEXLO_SAMPLE_CLK_PXI_LINE(0));
    }
    return std::to_string(source);
}

ViUInt16 ParseSampleClockSource(const std::string& text) {
    const std::string t = Lower(text);
    if (t == "default") return VEXLO_SAMPLE_CLK_DEFAULT;
    if (t == "pxi8") return VEXLO_SAMPLE_CLK_PXI_LINE8;
    if (t == "source11") return VEXLO_SAMPLE_CLK_SOURCE_11;
    if (t.size() == 4 && t.rfind("pxi", 0) == 0 && t[3] >= '0' && t[3] <= '7') {
        return static_cast<ViUInt16>(VEXLO_SAMPLE_CLK_PXI_LINE(t[3] - '0'));
    }
    return static_cast<ViUInt16>(ParseUnsigned(text, 0xFFFF));  // a raw code: the library judges it
}

// Names are joined with commas or plus signs, and their bits are combined, so order and repeats do
// not matter. A text that begins with a digit is taken whole as a raw mask, as in 0x5; an empty
// mask is written 0.
ViUInt16 ParseTriggerSources(const std::string& text) {
    const std::string t = Lower(text);
    if (t == "all") return VEXLO_TRIG_ALL;
    if (!t.empty() && std::isdigit(static_cast<unsigned char>(t[0])) != 0) {
        return static_cast<ViUInt16>(ParseUnsigned(text, 0xFFFF));
    }
    unsigned mask = 0;
    std::size_t start = 0;
    // As in ParseChannels, the end is included, so a trailing separator gives an empty name and an
    // error.
    while (start <= t.size()) {
        const std::size_t comma = t.find_first_of(",+", start);
        const std::string name = t.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name == "software") {
            mask |= VEXLO_TRIG_SOFTWARE;
        } else if (name == "pxi8") {
            mask |= VEXLO_TRIG_PXI_LINE8;
        } else if (name == "source11") {
            mask |= VEXLO_TRIG_SOURCE_11;
        } else if (name.size() == 4 && name.rfind("pxi", 0) == 0 && name[3] >= '0' && name[3] <= '7') {
            mask |= VEXLO_TRIG_PXI_LINE(name[3] - '0');
        } else {
            throw UsageError("unknown trigger source '" + name + "' (software, pxi0 to pxi8, source11, all)");
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return static_cast<ViUInt16>(mask);
}

std::vector<std::string> TriggerSourceNames(ViUInt16 mask) {
    std::vector<std::string> names;
    if ((mask & VEXLO_TRIG_SOFTWARE) != 0) names.emplace_back("software");
    for (int n = 0; n < 8; ++n) {
        if ((mask & VEXLO_TRIG_PXI_LINE(n)) != 0) names.push_back("pxi" + std::to_string(n));
    }
    if ((mask & VEXLO_TRIG_PXI_LINE8) != 0) names.emplace_back("pxi8");
    if ((mask & VEXLO_TRIG_SOURCE_11) != 0) names.emplace_back("source11");
    // Bits that have no name are shown together as one hexadecimal entry, so that a mask with
    // unknown bits does not look like one without them.
    if ((mask & ~VEXLO_TRIG_ALL) != 0) names.push_back(Hex(mask & ~VEXLO_TRIG_ALL, 4));
    return names;
}

std::string JoinNames(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string out;
    // The plus sign is a separator that ParseTriggerSources accepts, so a line of source names
    // such as "software+pxi2" can be given back to it.
    for (const std::string& n : names) out += (out.empty() ? "" : "+") + n;
    return out;
}

// level is in amperes or volts. Currents are scaled to milliamperes for reading: 0.005 gives
// "5.000000 mA".
std::string FormatLevel(double level, ViUInt16 mode) {
    char text[48];
    if (mode == VEXLO_MODE_CURRENT) {
        std::snprintf(text, sizeof text, "%.6f mA", level * 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.6f V", level);
    }
    return text;
}

// digits is the least number of digits, filled with zeros: 0x1F with 4 gives "0x001F". A larger
// value is written in full.
std::string Hex(unsigned long value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*lX", digits, value);
    return text;
}

}  // namespace vexlo::cli
