/*
 * Checks and normalises what the user supplies. Option texts are rewritten in place by validators
 * during CLI11's parse, while sample data passes from a file or standard input through a bounded
 * byte loop and is then parsed by the library's own reader. Input that is refused ends in
 * UsageError, and a failure to read or buffer it in ToolError, so callers can tell the two apart.
 * MakeNumbersDecimal has to run after the options are defined, since it walks those present at the
 * call.
 */
#include "input.h"

#include "context.h"
#include "values.h"
#include "waveform/text_value_reader.h"

#include <CLI/CLI.hpp>

#if defined(_WIN32)
#include <filesystem>
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vexlo::cli {

namespace {

// What the identity flash keeps of a text: the printable ASCII characters.
constexpr unsigned char FIRST_PRINTABLE = 0x20;  // space
// DEL (0x7F) lies just above and is refused, as are bytes from 0x80 up, so UTF-8 text beyond ASCII
// fails the check.
constexpr unsigned char LAST_PRINTABLE = 0x7E;   // '~'

[[nodiscard]] bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "0010" as "10", "-007" as "-7": the digits as a decimal number, for CLI11's own conversion (which would take a
// leading 0 as octal and 0x as hexadecimal).
std::string DecimalInteger(std::string& text, bool signedType) {
    // A minus is skipped only for signed types; for an unsigned one it is refused below as a
    // non-digit.
    std::size_t i = signedType && !text.empty() && text[0] == '-' ? 1 : 0;
    // The size test catches an empty text and a lone minus, which the digit search alone would let
    // through.
    if (i == text.size() || text.find_first_not_of("0123456789", i) != std::string::npos) {
        return "'" + text + "' is not a decimal whole number";
    }
    // One zero is put back when nothing else remains: "000" leaves first at npos and becomes "0",
    // while "-050" has i = 1 and first = 2 and becomes "-50".
    const std::size_t first = text.find_first_not_of('0', i);
    text = text.substr(0, i) + (first == std::string::npos ? std::string("0") : text.substr(first));
    // An empty result means success to a CLI11 validator; a non-empty one is the error message.
    return {};
}

std::string DecimalReal(std::string& text) {
    if (!ReadDecimalNumber(text)) return "'" + text + "' is not a finite decimal number (such as 5, 0.25 or 1e-3)";
    return {};
}

void Decimalise(CLI::App& app) {
    for (CLI::Option* option : app.get_options()) {
        // CLI11 appends validator descriptions to the type name, so only its beginning is
        // compared.
        const std::string type = option->get_type_name();
        if (StartsWith(type, "UINT") || StartsWith(type, "INT")) {
            const bool signedType = StartsWith(type, "INT");
            // transform puts this validator ahead of those already attached, so range checks see
            // the normalised digits. The empty description leaves the type shown in the help as it
            // was.
            option->transform(CLI::Validator([signedType](std::string& v) { return DecimalInteger(v, signedType); },
                                             "", "decimal"));
        } else if (StartsWith(type, "FLOAT")) {
            option->transform(CLI::Validator([](std::string& v) { return DecimalReal(v); }, "", "decimal"));
        }
    }
    // The filter makes CLI11 list the defined subcommands; without one it would list only those
    // already parsed.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) Decimalise(*sub);
}

std::string Quoted(const std::string& name) { return name == "-" ? std::string("standard input") : name; }

// Works from the right so that positions still to come stay valid: 1234567 gets a comma at 4, then
// at 1, giving 1,234,567.
std::string WithThousands(std::size_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// Reads fd (or the stream) to its end, refusing more than maxBytes.
template <class ReadSome>
std::string ReadBounded(ReadSome&& readSome, std::size_t maxBytes, const std::string& name, const char* what) {
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        // readSome returns the bytes stored, 0 at the end, or a negative value with the cause in
        // errno. A short read is not taken for the end.
        const long n = readSome(chunk, sizeof chunk);
        if (n < 0) throw ToolError("cannot read " + Quoted(name) + ": " + std::strerror(errno));
        if (n == 0) return bytes;
        // Tested before the append, so bytes never grows past maxBytes; input of exactly maxBytes
        // is accepted.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            throw UsageError(Quoted(name) + " holds more than " + WithThousands(maxBytes) + " bytes, more than " +
                             what + " can be");
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

struct FileCloser {
    void operator()(std::FILE* f) const { static_cast<void>(std::fclose(f)); }
};

// The values of text as the library's reader reads them from a file, until it stops or has limit of them.
std::vector<double> ReadValues(const std::string& text, std::size_t limit) {
    std::vector<double> values;
    // fmemopen may refuse a size of zero, and an empty text has no values anyway.
    if (text.empty() || limit == 0) return values;
#if defined(_WIN32)
    const std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
    // C requires a seek between writing and reading the same stream; this one also puts the reader
    // at the first value.
    if (!file || std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() ||
        std::fseek(file.get(), 0, SEEK_SET) != 0) {
        throw ToolError("cannot buffer the sample values: " + std::string(std::strerror(errno)));
    }
#else
    std::string copy = text;  // fmemopen reads the bytes in place
    // copy is declared before file, so it outlives the stream that reads from it.
    const std::unique_ptr<std::FILE, FileCloser> file(fmemopen(copy.data(), copy.size(), "r"));
    if (!file) throw ToolError("cannot read the sample values: " + std::string(std::strerror(errno)));
#endif
    TextValueReader reader(file.get());
    double value = 0.0;
    while (values.size() < limit && reader.Next(&value)) values.push_back(value);
    return values;
}

}  // namespace

void MakeNumbersDecimal(CLI::App& app) { Decimalise(app); }

// A name of "-" is looked up as a file called that, so callers that accept standard input must
// handle it first.
void RequireRegularFile(const std::string& name, const char* what) {
#if defined(_WIN32)
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(name, ec);
    if (ec) throw UsageError("file '" + name + "' cannot be opened: " + ec.message());
    if (status.type() == std::filesystem::file_type::directory) {
        throw UsageError(name + " is a directory, not " + std::string(what));
    }
    if (status.type() != std::filesystem::file_type::regular) {
        throw UsageError(name + " is not a regular file, so it cannot be " + std::string(what));
    }
#else
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes. It opens nothing, so a FIFO
    // cannot block here.
    if (::stat(name.c_str(), &st) != 0) {
        throw UsageError("file '" + name + "' cannot be opened: " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) throw UsageError(name + " is a directory, not " + std::string(what));
    if (!S_ISREG(st.st_mode)) {
        throw UsageError(name + " is not a regular file (a pipe, FIFO or device), so it cannot be " +
                         std::string(what) + "; for standard input give -");
    }
#endif
}

std::string ReadWholeInput(const std::string& name, std::size_t maxBytes, const char* what) {
    if (name == "-") {
        return ReadBounded([](char* into, std::size_t size) -> long {
            // fread returns 0 both at the end and on an error, and ferror tells them apart. Bytes
            // that arrived before an error are passed on first.
            const std::size_t n = std::fread(into, 1, size, stdin);
            if (n == 0 && std::ferror(stdin) != 0) return -1;
            return static_cast<long>(n);
        }, maxBytes, name, what);
    }
#if defined(_WIN32)
    RequireRegularFile(name, what);
    std::ifstream in(name, std::ios::binary);
    if (!in) throw UsageError("file '" + name + "' cannot be opened");
    return ReadBounded([&in](char* into, std::size_t size) -> long {
        // A read that meets the end sets the fail bit even though bytes arrived, so only bad()
        // counts as an error and gcount gives the amount.
        in.read(into, static_cast<std::streamsize>(size));
        if (in.bad()) return -1;
        return static_cast<long>(in.gcount());
    }, maxBytes, name, what);
#else
    // Opened without waiting (a FIFO with no writer would block the open itself), then judged by what was opened.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw UsageError("file '" + name + "' cannot be opened: " + std::strerror(errno));
    // Closes fd on every way out below, the throws included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw ToolError("cannot read " + name + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw UsageError(name + " is a directory, not " + std::string(what));
    if (!S_ISREG(st.st_mode)) {
        throw UsageError(name + " is not a regular file (a pipe, FIFO or device), so it cannot be " +
                         std::string(what) + "; for standard input give -");
    }
    // Refuses an oversized file unread and with its exact size. ReadBounded still applies the
    // limit, as the file can grow after fstat.
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        throw UsageError(name + " holds " + WithThousands(static_cast<std::size_t>(st.st_size)) +
                         " bytes, more than " + std::string(what) + " can be (at most " + WithThousands(maxBytes) +
                         ")");
    }
    // Only the open needed the non-blocking flag.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) static_cast<void>(::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK));
    return ReadBounded([fd](char* into, std::size_t size) -> long {
        for (;;) {
            // A signal that interrupts the read is no failure, so the call is repeated; other
            // errors leave errno for ReadBounded's message.
            const ssize_t n = ::read(fd, into, size);
            if (n >= 0 || errno != EINTR) return static_cast<long>(n);
        }
    }, maxBytes, name, what);
#endif
}

std::vector<double> ReadSampleValues(const std::string& text, const std::string& name, std::size_t count) {
    const std::size_t most = VEXLO_WAVEFORM_MAX_SAMPLES;
    const std::string shown = Quoted(name);
    if (count > most) {
        throw UsageError("--count " + std::to_string(count) + " is more than a channel holds (at most " +
                         WithThousands(most) + " values)");
    }
    // One value beyond the most is enough to tell an overfull text from a full one without parsing
    // the rest.
    std::vector<double> values = ReadValues(text, count != 0 ? count : most + 1);
    if (values.empty()) {
        throw UsageError(shown + " holds no values (numbers separated by commas or white space)");
    }
    if (count != 0) {
        if (values.size() < count) {
            throw UsageError(shown + " holds " + WithThousands(values.size()) + " values before its end or the "
                             "first text that is not one, fewer than the " + WithThousands(count) + " asked for");
        }
        // Text behind the first count values is not examined.
        return values;
    }
    if (values.size() > most) {
        throw UsageError(shown + " holds more than " + WithThousands(most) +
                         " values, the most a channel's waveform memory holds");
    }
    // The reader stops at the end and at the first text that is no value: the same reading with one more value
    // behind the text tells the two apart (it reads that value only when the text ended cleanly).
    if (ReadValues(text + " 0", most + 2).size() == values.size()) {
        // For "1,2,x" both readings stop at x with 2 values, so it is refused; "1,2" gives 2 and
        // then 3, and passes. The limit of most + 2 leaves room for the added value even when the
        // text holds exactly most.
        throw UsageError(shown + ": what follows value " + WithThousands(values.size()) +
                         " is not a number (numbers separated by commas or white space)");
    }
    return values;
}

void RequireIdentityText(const std::string& text, std::size_t maxLength, const char* what) {
    const std::string rule = maxLength == NO_LENGTH_LIMIT
                                 ? std::string(" (printable ASCII characters, space to ~)")
                                 : " (at most " + std::to_string(maxLength) + " printable ASCII characters, space to ~)";
    // NO_LENGTH_LIMIT is the largest size_t, so no text exceeds it. The size counts bytes, and an
    // empty text passes both tests.
    if (text.size() > maxLength) {
        throw UsageError(std::string(what) + " '" + text + "' has " + std::to_string(text.size()) +
                         " characters, more than the module keeps" + rule);
    }
    for (const char ch : text) {
        // char may be signed: as unsigned, 0xE9 is 233, fails the upper bound and prints as two
        // hex digits.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < FIRST_PRINTABLE || byte > LAST_PRINTABLE) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", byte);
            throw UsageError(std::string(what) + " holds the byte " + code + ", which the module does not keep" +
                             rule);
        }
    }
}

}  // namespace vexlo::cli
