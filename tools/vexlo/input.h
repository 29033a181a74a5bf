// What the tool reads besides its arguments' texts: numeric options (decimal only), sample files and standard
// input (whole, bounded, before any module is opened), and the identity texts it will let a module keep.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vexlo::cli {

// Every integer and floating-point option of app and its subcommands, however deep, takes decimal numbers only:
// "010" is ten (never octal), "0x5" and "1e3" are refused for integers, hexadecimal, inf and nan for reals.
void MakeNumbersDecimal(CLI::App& app);

// The largest sample file or standard input the tool reads: room for every value a channel holds, each written
// with 64 characters.
inline constexpr std::size_t SAMPLE_INPUT_MAX_BYTES = std::size_t{64} << 20;

// Refuses (UsageError) a name that is not a regular file: a directory, a FIFO, a device. Made before the module
// is opened, so that nothing waits on the file while the module is held.
void RequireRegularFile(const std::string& name, const char* what);

// The whole contents of a regular file, or of standard input for "-", at most maxBytes; UsageError otherwise.
[[nodiscard]] std::string ReadWholeInput(const std::string& name, std::size_t maxBytes, const char* what);

// The values of a sample file's text, read exactly as the library reads a waveform file (the same reader). All
// of them, or the first count when count is not 0; UsageError when the text holds no values, more than a
// channel holds, fewer than count, or (without count) something that is not a value before its end.
[[nodiscard]] std::vector<double> ReadSampleValues(const std::string& text, const std::string& name,
                                                   std::size_t count);

// Refuses (UsageError) a text the module's identity flash would not keep as given: more than maxLength
// characters, or a character outside printable ASCII (space to '~'). A date's length and form are the library's
// to judge (NO_LENGTH_LIMIT); a white-space character the date form lets pass is refused here.
inline constexpr std::size_t NO_LENGTH_LIMIT = static_cast<std::size_t>(-1);
void RequireIdentityText(const std::string& text, std::size_t maxLength, const char* what);

}  // namespace vexlo::cli
