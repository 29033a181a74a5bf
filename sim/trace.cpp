/*
 * Turns recorded VISA calls into readable lines and picks subsets of a trace. The selecting
 * methods walk Entries() and return copies in the same order; Dump passes each entry through
 * Describe.
 */
#include "vexlo_sim/trace.h"

#include <cstdio>

namespace vexlo::sim {

const char* OpName(Op op) {
    switch (op) {
        case Op::OpenDefaultRM: return "viOpenDefaultRM";
        case Op::Open: return "viOpen";
        case Op::Close: return "viClose";
        case Op::GetAttribute: return "viGetAttribute";
        case Op::In32: return "In32";
        case Op::Out32: return "Out32";
    }
    // Only a value outside the enum gets here. With no default label, a compiler can warn about an
    // Op that has no name.
    return "?";
}

std::string Describe(const Access& a) {
    char text[160];
    if (a.op == Op::In32 || a.op == Op::Out32) {
        // Text beyond 159 characters is cut off. An access without a register name shows "?", and
        // configuration space is marked with "cfg:".
        std::snprintf(text, sizeof text, "%.6f %s %s%s (0x%llX) %s 0x%08X -> 0x%08X", a.time, OpName(a.op),
                      a.space == VI_PXI_CFG_SPACE ? "cfg:" : "", a.name != nullptr ? a.name : "?",
                      static_cast<unsigned long long>(a.offset), a.op == Op::In32 ? "reads" : "=",
                      static_cast<unsigned>(a.value), static_cast<unsigned>(a.status));
    } else {
        // The argument is the offset field, which holds the resource manager for viOpen and the
        // attribute for viGetAttribute.
        std::snprintf(text, sizeof text, "%.6f %s session 0x%X arg 0x%llX -> 0x%08X", a.time, OpName(a.op),
                      static_cast<unsigned>(a.session), static_cast<unsigned long long>(a.offset),
                      static_cast<unsigned>(a.status));
    }
    return text;
}

std::vector<Access> Trace::Bar0() const {
    std::vector<Access> out;
    for (const Access& a : Entries()) {
        if ((a.op == Op::In32 || a.op == Op::Out32) && a.space == VI_PXI_BAR0_SPACE) out.push_back(a);
    }
    return out;
}

std::vector<Access> Trace::Bar0Writes() const {
    std::vector<Access> out;
    for (const Access& a : Entries()) {
        if (a.op == Op::Out32 && a.space == VI_PXI_BAR0_SPACE) out.push_back(a);
    }
    return out;
}

// Failed calls are included, and for In32 and Out32 so are accesses to configuration space, which
// Bar0 leaves out.
std::vector<Access> Trace::Calls(Op op) const {
    std::vector<Access> out;
    for (const Access& a : Entries()) {
        if (a.op == op) out.push_back(a);
    }
    return out;
}

// Gives reads and writes alike, but only those at exactly this BAR0 offset.
std::vector<Access> Trace::At(ViBusAddress offset) const {
    std::vector<Access> out;
    for (const Access& a : Entries()) {
        if ((a.op == Op::In32 || a.op == Op::Out32) && a.space == VI_PXI_BAR0_SPACE && a.offset == offset) {
            out.push_back(a);
        }
    }
    return out;
}

std::string Trace::Dump() const {
    std::string out;
    for (const Access& a : Entries()) out += Describe(a) + "\n";
    return out;
}

}  // namespace vexlo::sim
