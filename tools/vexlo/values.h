// Reading values from the command line and naming the library's encodings in output.
#pragma once

#include <vexlo/vexlo.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::cli {

// "3", "1-4", "1,3,5-8" or "all": channel numbers 1..16 in the order given. Throws UsageError.
[[nodiscard]] std::vector<ViUInt16> ParseChannels(const std::string& text);

// The length of the decimal number at the start of text: an optional sign, digits with an optional point (a
// digit before or after it), an optional exponent; 0 when there is none. No hexadecimal, no inf or nan.
[[nodiscard]] std::size_t DecimalNumberLength(std::string_view text);
// The whole text as such a number, finite; nullopt otherwise.
[[nodiscard]] std::optional<double> ReadDecimalNumber(const std::string& text);

// A number with an optional SI prefix and unit: "1k", "1kHz", "5ms", "2us", "2µs", "20mA", "-0.5". The unit, if
// any, must be the expected one ("Hz", "s", "V", "A", or "" for none), in any case and after optional spaces
// ("5v", "5 V", "1khz"); micro is u, µ (U+00B5) or μ (U+03BC). Throws UsageError.
[[nodiscard]] double ParseQuantity(const std::string& text, const std::string& unit);

// The same with a choice of units: the value in the base unit and the unit given ("" when none).
struct Quantity {
    double value;
    std::string unit;
};
[[nodiscard]] Quantity ParseQuantityOf(const std::string& text, std::initializer_list<std::string_view> units);

// A level, amplitude or offset of a channel in `mode`: a plain number in the mode's unit, or with V or A, which
// must be the mode's ("10mA" on a voltage channel is refused, never read as 0.010 V). Throws UsageError.
[[nodiscard]] double ParseLevelIn(const std::string& text, ViUInt16 mode, ViUInt16 channel, const std::string& what);

// An unsigned number of at most max: decimal digits, or hexadecimal after 0x where hexadecimal is true (a
// leading 0 is no octal: "010" is ten). nullopt for anything else, a value beyond max included.
[[nodiscard]] std::optional<unsigned long> ReadUnsigned(const std::string& text, unsigned long max, bool hexadecimal);
// Decimal or 0x hexadecimal, for register offsets, values, masks and codes. Throws UsageError.
[[nodiscard]] unsigned long ParseUnsigned(const std::string& text, unsigned long max);
// Decimal only, for channels, counts and other numbers. Throws UsageError.
[[nodiscard]] unsigned long ParseDecimal(const std::string& text, unsigned long max);

// Names of encodings.
[[nodiscard]] const char* FunctionName(ViUInt16 function);  // "dc", "waveform"
[[nodiscard]] const char* ModeName(ViUInt16 mode);          // "voltage", "current"
[[nodiscard]] const char* RelayName(ViUInt16 state);        // "connected", "disconnected"
[[nodiscard]] const char* PlaybackName(ViUInt16 mode);      // "continuous", "counted"
[[nodiscard]] const char* PxiDirectionName(ViUInt16 direction);  // "input", "mode1", "mode2"
[[nodiscard]] std::string SampleClockSourceName(ViUInt16 source);  // "default", "pxi8", "pxi3", "source11"
[[nodiscard]] const char* SystemClockSourceName(ViUInt16 source);  // "source0", "source1", "source2"
[[nodiscard]] const char* FrontClockStateName(ViUInt16 state);     // "state0", "state1"
[[nodiscard]] ViUInt16 ParseSampleClockSource(const std::string& text);
// Trigger source mask: "software,pxi0,pxi8,source11", "all" or a number.
[[nodiscard]] ViUInt16 ParseTriggerSources(const std::string& text);
[[nodiscard]] std::vector<std::string> TriggerSourceNames(ViUInt16 mask);
[[nodiscard]] std::string JoinNames(const std::vector<std::string>& names);  // "software+pxi0" or "none"

// A level as the channel's mode measures it: "5.000000 V" or "12.000000 mA".
[[nodiscard]] std::string FormatLevel(double level, ViUInt16 mode);
[[nodiscard]] std::string Hex(unsigned long value, int digits = 8);

}  // namespace vexlo::cli
