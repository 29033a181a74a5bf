// The I/O trace file: JSON Lines, one object a line. The first line is the header, every further line one VISA
// call as the program made it and as the VISA library answered it. Written by the interposer (libvexlo_visatrace,
// visa64.dll proxy) and by the simulated VISA; read by `vexlo trace` and by the replay VISA.
//
//   {"vexlo_trace":1,"pid":4711,"program":"/usr/bin/vexlo","started":"2026-12-25T01:30:00.123456Z","visa":"/usr/lib/libvisa.so"}
//   {"seq":0,"fn":"viOpenDefaultRM","vi":4096,"status":0,"thread":4711,"t_ns":81234,"dur_ns":950}
//   {"seq":1,"fn":"viOpen","rm":4096,"rsrc":"PXI0::CHASSIS1::SLOT2::INSTR","mode":0,"timeout":0,"vi":4097,...}
//   {"seq":2,"fn":"viGetAttribute","vi":4097,"attr":1073676505,"size":2,"value":6989,"status":0,...}
//   {"seq":3,"fn":"viIn32","vi":4097,"space":10,"offset":0,"value":1234567,"status":0,...}
//   {"seq":4,"fn":"viOut32","vi":4097,"space":11,"offset":392,"value":4660,"status":0,...}
//   {"seq":5,"fn":"viClose","vi":4097,"status":0,...}
//
// "vi" is the session the call was made on, or for viOpenDefaultRM and viOpen the session it handed back. Out
// values ("vi" of the opens, "value" of viIn32 and viGetAttribute) are recorded as the program received them,
// also after a failing status, and left out where the program passed no place for them. "t_ns" is the call's
// start in nanoseconds since the trace began, "dur_ns" its duration; "thread" the calling thread's id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexlo::trace {

inline constexpr int FORMAT_VERSION = 1;
inline constexpr std::string_view HEADER_KEY = "vexlo_trace";

// Where the interposer writes, and where the replay VISA reads and reports.
inline constexpr const char* TRACE_FILE_VARIABLE = "VEXLO_TRACE_FILE";
inline constexpr const char* TRACE_VISA_VARIABLE = "VEXLO_TRACE_VISA";  // full path of the VISA to forward to
inline constexpr const char* REPLAY_FILE_VARIABLE = "VEXLO_REPLAY_FILE";
inline constexpr const char* REPLAY_REPORT_VARIABLE = "VEXLO_REPLAY_REPORT";

enum class Fn : unsigned char { OpenDefaultRM, Open, Close, GetAttribute, In32, Out32 };
inline constexpr std::size_t FN_COUNT = 6;

[[nodiscard]] constexpr std::string_view FnName(Fn fn) {
    switch (fn) {
        case Fn::OpenDefaultRM: return "viOpenDefaultRM";
        case Fn::Open: return "viOpen";
        case Fn::Close: return "viClose";
        case Fn::GetAttribute: return "viGetAttribute";
        case Fn::In32: return "viIn32";
        case Fn::Out32: return "viOut32";
    }
    return "?";
}

// The size of an attribute's value in bytes, for the attributes whose type is known here (the ones this
// driver reads); 0 for any other, whose value is then not recorded.
struct AttributeInfo {
    std::uint32_t id;
    const char* name;
    unsigned size;
    bool isSigned;
};
inline constexpr AttributeInfo ATTRIBUTES[] = {
    {0x3FFF00D9u, "VI_ATTR_MANF_ID", 2, false},
    {0x3FFF00DFu, "VI_ATTR_MODEL_CODE", 2, false},
    {0x3FFF00E8u, "VI_ATTR_SLOT", 2, true},
};

[[nodiscard]] constexpr const AttributeInfo* FindAttribute(std::uint32_t id) {
    for (const AttributeInfo& a : ATTRIBUTES) {
        if (a.id == id) return &a;
    }
    return nullptr;
}

}  // namespace vexlo::trace
