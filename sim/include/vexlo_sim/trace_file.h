// The simulated VISA's own record of the calls it served, written to a file in the I/O trace's format
// (tools/trace/trace_format.h) when VEXLO_SIM_TRACE_FILE names one: the reference a trace recorded by the
// interposer in the same process is compared with. Times are on the simulation clock; durations are not known.
#pragma once

#include "vexlo_sim/trace.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace vexlo::sim {

inline constexpr const char* TRACE_FILE_ENVIRONMENT_VARIABLE = "VEXLO_SIM_TRACE_FILE";

class TraceFile {
public:
    // A file that cannot be created is said once on standard error; nothing is written then.
    explicit TraceFile(const std::string& path);
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;
    ~TraceFile();

    void Write(const Access& a);

private:
    std::FILE* file_ = nullptr;
    std::uint64_t seq_ = 0;
};

}  // namespace vexlo::sim
