/*
 * Writes each simulated VISA call to a file as a JSON object on its own line, after a header line
 * with the format version. The constructor opens the file, Write appends to it, and the destructor
 * closes it. When the file cannot be opened, file_ stays null and Write does nothing, so the
 * simulation runs on without a trace.
 */
#include "vexlo_sim/trace_file.h"

#include "trace/trace_format.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace vexlo::sim {

namespace {

trace::Fn TraceFn(Op op) {
    switch (op) {
        case Op::OpenDefaultRM: return trace::Fn::OpenDefaultRM;
        case Op::Open: return trace::Fn::Open;
        case Op::Close: return trace::Fn::Close;
        case Op::GetAttribute: return trace::Fn::GetAttribute;
        case Op::In32: return trace::Fn::In32;
        case Op::Out32: return trace::Fn::Out32;
    }
    return trace::Fn::Close;
}

}  // namespace

// Mode "w" empties an existing file, so a path holds the trace of one TraceFile at a time.
TraceFile::TraceFile(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
    if (file_ == nullptr) {
        std::fprintf(stderr, "vexlo-sim: cannot write the simulated VISA's trace to %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return;
    }
    std::fprintf(file_, "{\"%s\":%d,\"program\":\"\",\"visa\":\"simulated VISA\"}\n",
                 std::string(trace::HEADER_KEY).c_str(), trace::FORMAT_VERSION);
}

TraceFile::~TraceFile() {
    if (file_ != nullptr) std::fclose(file_);
}

// The chassis records an open's resource manager in offset, and an attribute's id in offset and its value in
// value (see Chassis).
void TraceFile::Write(const Access& a) {
    if (file_ == nullptr) return;
    const std::string fn(trace::FnName(TraceFn(a.op)));
    // The object is opened here, extended with the fields of the call and closed by the last
    // fprintf; each path between must leave it open.
    std::fprintf(file_, "{\"seq\":%" PRIu64 ",\"fn\":\"%s\"", seq_++, fn.c_str());
    switch (a.op) {
        case Op::OpenDefaultRM: std::fprintf(file_, ",\"vi\":%u", static_cast<unsigned>(a.session)); break;
        case Op::Open:
            std::fprintf(file_, ",\"rm\":%llu,\"vi\":%u", static_cast<unsigned long long>(a.offset),
                         static_cast<unsigned>(a.session));
            break;
        case Op::Close: std::fprintf(file_, ",\"vi\":%u", static_cast<unsigned>(a.session)); break;
        case Op::GetAttribute:
            std::fprintf(file_, ",\"vi\":%u,\"attr\":%llu", static_cast<unsigned>(a.session),
                         static_cast<unsigned long long>(a.offset));
            // An attribute that the table does not know is written without size and value.
            if (const trace::AttributeInfo* info = trace::FindAttribute(static_cast<std::uint32_t>(a.offset))) {
                // The value is stored unsigned, so a signed attribute is read back from its low 16
                // bits: 0xFFFFFFFF becomes -1.
                const long long v = info->isSigned ? static_cast<long long>(static_cast<std::int16_t>(a.value))
                                                   : static_cast<long long>(a.value);
                std::fprintf(file_, ",\"size\":%u,\"value\":%lld", info->size, v);
            }
            break;
        case Op::In32:
        case Op::Out32:
            std::fprintf(file_, ",\"vi\":%u,\"space\":%u,\"offset\":%llu,\"value\":%u", static_cast<unsigned>(a.session),
                         static_cast<unsigned>(a.space), static_cast<unsigned long long>(a.offset),
                         static_cast<unsigned>(a.value));
            break;
    }
    // Seconds become whole nanoseconds, with any fraction dropped: 1.5 gives 1500000000. Thread
    // and duration are fixed at 0.
    std::fprintf(file_, ",\"status\":%ld,\"thread\":0,\"t_ns\":%llu,\"dur_ns\":0}\n", static_cast<long>(a.status),
                 static_cast<unsigned long long>(a.time * 1e9));
}

}  // namespace vexlo::sim
