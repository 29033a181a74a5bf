// Reading an I/O trace file (trace_format.h): the header and one Call per line, strictly. A file that is not
// a trace, a malformed line or a truncated last line is an error naming the line and why.
#pragma once

#include "trace/trace_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::trace {

struct Header {
    int version = 0;
    std::uint64_t pid = 0;
    std::string program;
    std::string started;
    std::string visa;
};

struct Call {
    std::size_t line = 0;  // in the file, from 1
    std::uint64_t seq = 0;
    Fn fn = Fn::Close;
    std::int64_t status = 0;
    std::optional<std::uint32_t> vi;  // the session of the call; of an open, the one it handed back
    std::uint32_t rm = 0;             // viOpen
    std::string rsrc;                 // viOpen
    std::uint32_t mode = 0;           // viOpen
    std::uint32_t timeout = 0;        // viOpen
    std::uint16_t space = 0;          // viIn32, viOut32
    std::uint64_t offset = 0;         // viIn32, viOut32
    std::uint32_t attr = 0;           // viGetAttribute
    unsigned size = 0;                // viGetAttribute: bytes of the value, 0 when not recorded
    std::optional<std::int64_t> value;  // viIn32/viOut32 word, viGetAttribute value
    std::uint64_t thread = 0;
    std::uint64_t startNs = 0;
    std::uint64_t durationNs = 0;
};

struct TraceError {
    std::size_t line = 0;  // 0: the file itself (cannot be read)
    std::string why;
    [[nodiscard]] std::string Text(const std::string& path) const;  // "FILE:7: viIn32 without "offset""
};

struct Trace {
    Header header;
    std::vector<Call> calls;
    std::optional<TraceError> error;  // the first problem; calls holds every good line before it
};

// Reads a whole file. On an error, the calls up to the bad line are kept.
[[nodiscard]] Trace ReadTrace(const std::string& path);
// The same from text (tests, fuzzing).
[[nodiscard]] Trace ParseTrace(const std::string& text);

}  // namespace vexlo::trace
